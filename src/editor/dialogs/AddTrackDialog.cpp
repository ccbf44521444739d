// The "Choose Instrument" dialog of the new-track command: a plug-in track, a built-in synth
// track, or a track from a saved instrument preset. Message thread.

#include "editor/MainComponentParts.h"
#include "model/InstrumentNormalise.h"
#include "editor/dialogs/InstrumentDialogs.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"

void MainComponent::showAddTrackDialog()
{
    class AddTrackDialogContent final : public juce::Component, public AddTrackDialogProbe
    {
    public:
        struct DialogLookAndFeel final : DialogButtonLookAndFeel
        {
            DialogLookAndFeel() : DialogButtonLookAndFeel (Variant::addTrack) {}
        };

        class PresetGrid final : public juce::Component
        {
        public:
            std::vector<InstrumentTemplate> templates;
            std::function<void (int)> onPresetClicked;
            int hovered = -1;

            int itemAt (juce::Point<int> p) const { return ::PresetGrid::itemAt (p, getWidth(), (int) templates.size()); }

            void paint (juce::Graphics& g) override
            {
                const int c = (getWidth() - ::PresetGrid::columnGap) / 2;
                const int t = juce::jmax (0, c - 24);
                for (int i = 0; i < (int) templates.size(); ++i)
                {
                    const auto& preset = templates[(size_t) i];
                    const auto tile = ::PresetGrid::tileBounds (i, getWidth()).toFloat();
                    const bool isHovered = i == hovered;
                    g.setColour (isHovered ? juce::Colour (0xff232326).brighter (0.08f) : juce::Colour (0xff1a1a1c));
                    g.fillRoundedRectangle (tile, 6.0f);
                    g.setColour (isHovered ? juce::Colour (0xffe2a55e).withAlpha (0.9f) : juce::Colour (0xff2b2b2f));
                    g.drawRoundedRectangle (tile.reduced (0.5f), 6.0f, 1.0f);

                    const int x = (int) tile.getX(), y = (int) tile.getY();
                    g.setColour (juce::Colour (0xfff5f5f7));
                    g.setFont (themeFont (16.0f, juce::Font::bold));
                    g.drawText (preset.name, juce::Rectangle<int> (x + 16, y + 6, t, 25), juce::Justification::centredLeft, true);

                    const bool builtIn = preset.pluginFormat.isEmpty() || preset.pluginFormat == "builtin_synth";
                    g.setColour (juce::Colour (0xffc8c8d0));
                    g.setFont (themeFont (13.0f));
                    g.drawText (instrumentCategoryLabel (preset.category) + " · "
                                    + (builtIn ? uiText ("Built-in", "内蔵") : preset.pluginFormat.toUpperCase()),
                                juce::Rectangle<int> (x + 16, y + 31, t, 25), juce::Justification::topLeft, true);
                }
            }

            void setHovered (int index)
            {
                if (index == hovered)
                    return;
                hovered = index;
                repaint();
            }

            void mouseMove (const juce::MouseEvent& e) override
            {
                const int index = itemAt (e.getPosition());
                setHovered (index);
                setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            }

            void mouseExit (const juce::MouseEvent&) override { setHovered (-1); }

            void mouseUp (const juce::MouseEvent& e) override
            {
                if (e.mouseWasDraggedSinceMouseDown())
                    return;
                const int index = itemAt (e.getPosition());
                if (index >= 0 && onPresetClicked)
                    onPresetClicked (index);
            }
        };

        explicit AddTrackDialogContent (MainComponent& ownerIn) : owner (&ownerIn)
        {
            setLookAndFeel (&lookAndFeel);

            title.setText (uiText ("Choose Instrument", "音源を選択"), juce::dontSendNotification);
            title.setFont (themeFont (22.0f, juce::Font::bold));
            title.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0));
            addAndMakeVisible (title);
            subtitle.setText (uiText ("Choose the sound source for the new track.", "新しいトラックの音源を選択してください。"),
                              juce::dontSendNotification);
            subtitle.setFont (themeFont (15.0f));
            subtitle.setColour (juce::Label::textColourId, juce::Colour (0xffd0d0d6));
            addAndMakeVisible (subtitle);

            auto primary = [this] (juce::TextButton& b, const juce::String& text, const juce::String& badge,
                                   const juce::String& sub, juce::uint32 colour)
            {
                b.setButtonText (text);
                b.getProperties().set ("dialogBtnStyle", "primary");
                b.getProperties().set ("badge", badge);
                b.getProperties().set ("subtitle", sub);
                b.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
                b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f2f3));
                b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff2f2f3));
                addAndMakeVisible (b);
            };
            primary (vstButton, uiText ("VST / Plugin", "VST / プラグイン"), "VST",
                     uiText ("Choose a plugin instrument and add a track", "プラグイン音源を選択してトラックを追加します"), 0xff27272b);
            primary (builtInButton, uiText ("Built-in Synth", "内蔵シンセ"), uiText ("Built-in", "内蔵"),
                     uiText ("Add a track with the built-in synth", "内蔵シンセでトラックを追加します"), 0xff232326);
            // Both pills as wide as the wider one, so the two titles line up.
            const int badgeWidth = juce::jmax (DialogButtonLookAndFeel::badgeWidthFor (vstButton.getProperties()["badge"]),
                                               DialogButtonLookAndFeel::badgeWidthFor (builtInButton.getProperties()["badge"]));
            for (auto* b : { &vstButton, &builtInButton })
                b->getProperties().set ("badgeWidth", badgeWidth);
            vstButton.onClick = [this] { addTrackWithInstrument (true); };
            builtInButton.onClick = [this] { addTrackWithInstrument (false); };

            // Plug-in presets first, then the built-in ones, each in the store's order.
            presets = ownerIn.instrumentTemplates->templates;
            std::stable_partition (presets.begin(), presets.end(), [] (const InstrumentTemplate& t)
            {
                return t.pluginFormat.isNotEmpty() && t.pluginFormat != "builtin_synth";
            });
            hasPresets = ! presets.empty();

            header.setText (uiText ("Instrument Presets", "音源プリセット") + uiText ("   Click to add a track", "   クリックでトラックを追加"),
                            juce::dontSendNotification);
            header.setFont (themeFont (16.0f, juce::Font::bold));
            header.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0));
            addAndMakeVisible (header);

            if (hasPresets)
            {
                grid.templates = presets;
                grid.onPresetClicked = [this] (int index) { addTrackFromPreset (index); };
                viewport.setViewedComponent (&grid, false);
                viewport.setScrollBarsShown (true, false);
                viewport.setScrollBarThickness (8);
                addAndMakeVisible (viewport);
            }
            else
            {
                emptyHint.setText (uiText ("No presets yet. Right-click a track and choose \"Save as Instrument Preset\".",
                                           "プリセットはまだありません。トラックを右クリック →「音源プリセットに保存」で追加できます。"),
                                   juce::dontSendNotification);
                emptyHint.setFont (themeFont (14.0f));
                emptyHint.setColour (juce::Label::textColourId, juce::Colour (0xffd0d0d6));
                emptyHint.setJustificationType (juce::Justification::centredLeft);
                addAndMakeVisible (emptyHint);
            }

            for (auto* b : { &editPresetsButton, &cancelButton })
            {
                b->getProperties().set ("dialogBtnStyle", "neutral");
                b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1c));
                b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
                b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff0f0f0));
                addAndMakeVisible (*b);
            }
            editPresetsButton.setButtonText (uiText ("Edit Presets", "プリセットを編集"));
            cancelButton.setButtonText (uiText ("Cancel", "キャンセル"));
            cancelButton.onClick = [this] { closeDialog (0); };
            editPresetsButton.onClick = [this]
            {
                closeDialog (0);
                juce::WeakReference<MainComponent> weak (owner.get());
                juce::MessageManager::callAsync ([weak]
                {
                    if (auto* editor = weak.get())
                        editor->showTemplateManagementDialog();
                });
            };

            designedBounds = { 620, hasPresets ? 356 + 64 * juce::jmin (rows(), 3) : 404 };
            setSize (designedBounds.getWidth(), designedBounds.getHeight());
        }

        ~AddTrackDialogContent() override
        {
            viewport.setViewedComponent (nullptr, false);
            setLookAndFeel (nullptr);
        }

        int rows() const { return ((int) presets.size() + 1) / 2; }

        int newTrackNumber() const { return (int) owner->song->getActiveTabTrackIndices().size() + 1; }

        void addTrackWithInstrument (bool plugin) override
        {
            auto* o = owner.get();
            if (o == nullptr)
                return;
            try
            {
                const int n = newTrackNumber();
                const auto name = plugin ? uiText ("Instrument ", "音源 ") + juce::String (n)
                                         : uiText ("Synth ", "シンセ ") + juce::String (n);
                o->addNewTrack (name, "melody", "Built-in Synth");
                const int count = (int) o->song->tracks.size();
                if (count > 0)
                    o->selectTrack (count - 1);
                const auto newTrack = count - 1;
                closeDialog (1);
                if (plugin && count > 0)
                {
                    juce::WeakReference<MainComponent> weak (o);
                    juce::MessageManager::callAsync ([weak, newTrack]
                    {
                        if (auto* editor = weak.get())
                            editor->showChangeInstrumentDialog (newTrack, true);
                    });
                }
            }
            catch (const std::exception& e)
            {
                o->alert (uiText ("Track Add Error", "トラック追加エラー"),
                          uiText ("Could not add the track.\n\n", "トラックを追加できませんでした。\n\n") + juce::String (e.what()));
            }
            catch (...)
            {
                o->alert (uiText ("Track Add Error", "トラック追加エラー"),
                          uiText ("An unexpected error prevented adding the track.", "予期しないエラーにより、トラックを追加できませんでした。"));
            }
        }

        void addTrackFromPreset (int index) override
        {
            auto* o = owner.get();
            if (o == nullptr || ! juce::isPositiveAndBelow (index, (int) presets.size()))
                return;
            try
            {
                const auto& preset = presets[(size_t) index];
                const int n = newTrackNumber();
                const auto name = preset.name.isNotEmpty() ? preset.name : uiText ("Track ", "トラック ") + juce::String (n);
                o->addNewTrack (name, "melody", "Built-in Synth");
                const int last = (int) o->song->tracks.size() - 1;
                if (last >= 0)
                {
                    // Covered by the snapshot addNewTrack took: the preset track is one undo step.
                    auto& track = o->song->tracks[(size_t) last];
                    track.instrument = preset.toInstrumentSettings();
                    giveDrumChannelTheDrumsRole (track);
                    track.name = name;
                    o->selectTrack (last);
                    if (track.instrument.kind != "builtin_synth" && ! o->pluginHostingEnabled)
                        o->setPluginHostingEnabled (true);
                    o->projectChanged (true);
                }
                closeDialog (1);
            }
            catch (const std::exception& e)
            {
                o->alert (uiText ("Track Add Error", "トラック追加エラー"),
                          uiText ("Could not add the track from the template.\n\n", "テンプレートからトラックを追加できませんでした。\n\n")
                              + juce::String (e.what()));
            }
            catch (...)
            {
                o->alert (uiText ("Track Add Error", "トラック追加エラー"),
                          uiText ("An unexpected error prevented adding the track from the template.",
                                  "予期しないエラーにより、テンプレートからトラックを追加できませんでした。"));
            }
        }

        void closeDialog (int result)
        {
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (result);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff151517));
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (10.0f), 8.0f, 1.0f);
        }

        void resized() override
        {
            const int left = 20;
            const int w = juce::jmax (0, getWidth() - 40);
            int y = 16;
            int remaining = juce::jmax (0, getHeight() - 32);
            auto take = [&] (int size) { const int h = juce::jmin (size, remaining); const int top = y; y += h; remaining -= h; return juce::Rectangle<int> (left, top, w, h); };

            title.setBounds (take (34));
            take (5);
            subtitle.setBounds (take (24));
            take (16);
            vstButton.setBounds (take (68));
            take (10);
            builtInButton.setBounds (take (62));
            take (14);

            const int bottomHeight = juce::jmin (40, remaining);
            const auto bottom = juce::Rectangle<int> (left, y + remaining - bottomHeight, w, bottomHeight);
            remaining -= bottomHeight;
            cancelButton.setBounds (bottom.withTrimmedLeft (w - juce::jmin (w, 126)));

            const auto headerRow = take (28);
            header.setBounds (headerRow.withWidth (juce::jmax (0, w - 150)));
            editPresetsButton.setBounds (headerRow.withTrimmedLeft (juce::jmax (0, w - 150)));
            take (6);
            if (hasPresets)
            {
                viewport.setBounds (take (juce::jmin (rows(), 3) * 64 - 8));
                const int gridHeight = rows() * 64 - 8;
                const int gridWidth = gridHeight > viewport.getHeight() ? viewport.getWidth() - viewport.getScrollBarThickness() - 4
                                                                        : viewport.getWidth();
                grid.setSize (juce::jmax (0, gridWidth), gridHeight);
            }
            else
            {
                emptyHint.setBounds (take (40));
            }
        }

        juce::StringArray getPresetNames() const override
        {
            juce::StringArray names;
            for (const auto& t : presets)
                names.add (t.name);
            return names;
        }

        juce::Rectangle<int> getDesignedBounds() const override { return designedBounds; }
        bool isHintShown() const override { return emptyHint.isVisible() && emptyHint.getParentComponent() == this; }
        bool canScrollPresets() const override { return hasPresets && viewport.canScrollVertically(); }
        void setHoveredPreset (int index) override { grid.setHovered (index); }

    private:
        juce::WeakReference<MainComponent> owner;
        DialogLookAndFeel lookAndFeel;
        juce::Label title, subtitle;
        juce::TextButton vstButton, builtInButton, cancelButton;
        PresetGrid grid;
        juce::Viewport viewport;
        juce::Label header, emptyHint;
        juce::TextButton editPresetsButton;
        std::vector<InstrumentTemplate> presets;
        bool hasPresets = false;
        juce::Rectangle<int> designedBounds;
    };

    auto content = std::make_unique<AddTrackDialogContent> (*this);
    const int contentHeight = content->getHeight();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = uiText ("Choose Instrument", "音源を選択");
    options.dialogBackgroundColour = juce::Colour (0xff151517);
    options.content.setOwned (content.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    if (auto* window = options.launchAsync())
    {
        window->setResizeLimits (440, 250, 640, contentHeight + 40);
        // The frame is known only once the window is on screen; keep the content's own size.
        window->setContentComponentSize (620, contentHeight);
        WindowPlacement::placeOverRequester (*window, this);
    }
}
