// Instrument presets: saving a track's instrument as a preset, the "Instrument Presets" dialog,
// and adding a track's instrument to a collection. Message thread.

#include "editor/MainComponentParts.h"
#include "editor/MainWindowUtilities.h"
#include "editor/dialogs/InstrumentDialogs.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"

namespace
{
juce::String storeFailureTitle() { return uiText ("Not Stored", "保存できませんでした"); }

// A store that could not be written: which file, the system's reason, and what became of the change.
juce::String storeFailureText (bool presets, const juce::File& file, const juce::String& reason, bool changeKept)
{
    return (presets ? uiText ("The instrument presets file could not be written:", "音源プリセットのファイルに書き込めませんでした:")
                    : uiText ("The collections file could not be written:", "コレクションのファイルに書き込めませんでした:"))
           + "\n" + file.getFullPathName() + "\n(" + reason + ")\n\n"
           + (changeKept ? uiText ("Your change stays in the list until Velmora closes. Try again once the file can be written.",
                                   "変更は Velmora を閉じるまで一覧に残ります。ファイルに書き込めるようになったら、もう一度お試しください。")
                         : uiText ("The preset stays in the list. Try again once the file can be written.",
                                   "プリセットは一覧に残っています。ファイルに書き込めるようになったら、もう一度お試しください。"));
}
} // namespace

void MainComponent::saveTrackInstrumentAsPreset (int trackIndex)
{
    if (! juce::isPositiveAndBelow (trackIndex, (int) song->tracks.size()))
        return;

    const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
    const auto& i = track.instrument;
    const bool builtIn = i.kind == "builtin_synth" || i.kind.isEmpty();

    InstrumentTemplate preset;
    preset.pluginFormat = builtIn ? juce::String ("builtin_synth") : i.kind;
    preset.pluginId = builtIn ? juce::String() : i.pluginId;
    preset.pluginProgramName = builtIn ? juce::String ("Built-in Synth") : i.pluginProgramName;
    preset.pluginProgramIndex = builtIn ? i.gmProgram : i.pluginProgramIndex;

    juce::String name;
    if (i.pluginProgramName.isNotEmpty() && ! builtIn)
        name = i.pluginProgramName;
    else if (i.preset.isNotEmpty())
        name = i.preset;
    else
        name = track.name;
    if (builtIn && i.preset.isEmpty() && i.gmProgram >= 0)
    {
        const auto* gmName = i.gmProgram <= 127 ? juce::MidiMessage::getGMInstrumentName (i.gmProgram) : nullptr;
        name = gmName != nullptr ? juce::String (gmName) : juce::String ("Built-in Synth");
    }
    name = name.trim();
    if (name.isEmpty())
        name = uiText ("Instrument", "音源");

    preset.name = name;
    preset.category = guessInstrumentCategory (i, track.role, name);

    auto& templates = instrumentTemplates->templates;
    auto same = std::find_if (templates.begin(), templates.end(), [&] (const InstrumentTemplate& t) { return t.name.equalsIgnoreCase (name); });
    if (same != templates.end())
        instrumentTemplates->replaceTemplate ((int) std::distance (templates.begin(), same), preset);
    else
        instrumentTemplates->addTemplate (preset);
    // Kept in the list either way: pressed again, the same name replaces it and the write is tried again.
    if (juce::String reason; ! instrumentTemplates->save (InstrumentTemplateStore::defaultFile(), &reason))
    {
        alert (storeFailureTitle(), storeFailureText (true, InstrumentTemplateStore::defaultFile(), reason, true));
        return;
    }

    showToast (uiText ("Saved to Instrument Presets: ", "音源プリセットに保存しました: ") + name);
}

void MainComponent::showAddToCollectionMenu (int trackIndex)
{
    if (! juce::isPositiveAndBelow (trackIndex, (int) song->tracks.size()))
        return;

    if (collections->collections.empty())
    {
        informationAlert (uiText ("No Collections", "コレクションがありません"),
                          uiText ("No collections found. Create one in the Inspector panel first.",
                                  "コレクションが見つかりません。先にインスペクターで作成してください。"));
        return;
    }

    const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
    const auto instrument = track.instrument;
    // The built-in synth's own preset name is stored in English: the entry is named as the inspector names it.
    const bool plainSynth = instrument.kind == "builtin_synth" && (instrument.preset.isEmpty() || instrument.preset == "Built-in Synth");
    const auto label = plainSynth ? uiText ("Built-in Synth", "内蔵シンセ")
                     : instrument.preset.isNotEmpty() ? instrument.preset
                                                      : track.name;

    juce::WeakReference<MainComponent> weak (this);
    auto add = [weak, instrument, label] (int result)
    {
        auto* self = weak.get();
        if (self == nullptr || result < 1 || result > (int) self->collections->collections.size())
            return;
        VstCollectionEntry entry;
        entry.id = juce::Uuid().toString();
        entry.label = label;
        entry.instrument = instrument;
        // Kept in the collection either way: added again, the entry is skipped and the write tried again.
        self->collections->collections[(size_t) result - 1].addEntry (entry);
        if (juce::String reason; ! self->collections->save (&reason))
            self->reportCollectionsNotStored (reason);
    };

    juce::StringArray names;
    for (const auto& c : collections->collections)
        names.add (c.displayName());
    if (chooseCollection)
    {
        chooseCollection (names, add);
        return;
    }
    juce::PopupMenu menu;
    for (int n = 0; n < names.size(); ++n)
        menu.addItem (n + 1, names[n]);
    menu.showMenuAsync (juce::PopupMenu::Options(), add);
}

void MainComponent::reportCollectionsNotStored (const juce::String& reason)
{
    alert (storeFailureTitle(), storeFailureText (false, VstCollectionStore::defaultFile(), reason, true));
}

void MainComponent::showTemplateManagementDialog()
{
    class TemplateManageContent final : public juce::Component, public juce::ListBoxModel, public PresetDialogProbe
    {
    public:
        struct DialogLookAndFeel final : DialogButtonLookAndFeel
        {
            DialogLookAndFeel() : DialogButtonLookAndFeel (Variant::presets) {}
        };

        explicit TemplateManageContent (MainComponent& ownerIn)
            : owner (&ownerIn), templates (ownerIn.instrumentTemplates.get())
        {
            setLookAndFeel (&lookAndFeel);

            title.setText (uiText ("Instrument Presets", "音源プリセット"), juce::dontSendNotification);
            title.setFont (themeFont (22.0f, juce::Font::bold));
            title.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0));
            hint.setText (uiText ("To add one: pick an instrument on a track, then press \"Save Selected Track's Instrument\".",
                                  "追加するには、トラックに音源を設定してから「選択中トラックの音源を保存」を押します。"),
                          juce::dontSendNotification);
            hint.setFont (themeFont (15.0f));
            hint.setColour (juce::Label::textColourId, juce::Colour (0xffd0d0d6));
            hint.setMinimumHorizontalScale (1.0f);
            countLabel.setFont (themeFont (14.0f));
            countLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc8c8d0));
            for (auto* l : { &title, &hint, &countLabel })
                addAndMakeVisible (*l);

            list.setModel (this);
            list.setRowHeight (56);
            list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff111113));
            list.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff3a3a3c));
            addAndMakeVisible (list);

            auto style = [this] (juce::TextButton& b, const juce::String& text, const char* kind, juce::uint32 colour, juce::uint32 textColour)
            {
                b.setButtonText (text);
                b.getProperties().set ("dialogBtnStyle", kind);
                b.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
                b.setColour (juce::TextButton::textColourOffId, juce::Colour (textColour));
                b.setColour (juce::TextButton::textColourOnId, juce::Colour (textColour));
                addAndMakeVisible (b);
            };
            style (saveButton, uiText ("Save Selected Track's Instrument", "選択中トラックの音源を保存"), "primary", 0xff27272b, 0xfff2f2f3);
            style (renameButton, uiText ("Rename", "名前を変更"), "secondary", 0xff1a1a1c, 0xfff2f2f3);
            style (deleteButton, uiText ("Delete", "削除"), "secondary", 0xff232326, 0xffffb4b4);
            style (closeButton, uiText ("Close", "閉じる"), "neutral", 0xff292d35, 0xfff0f0f0);
            saveButton.setEnabled (juce::isPositiveAndBelow (ownerIn.selectedTrack, (int) ownerIn.song->tracks.size()));
            renameButton.setEnabled (false);
            deleteButton.setEnabled (false);

            saveButton.onClick = [this] { saveSelectedTrack(); };
            renameButton.onClick = [this] { renameSelected(); };
            deleteButton.onClick = [this] { deleteSelected(); };
            closeButton.onClick = [this]
            {
                if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                    window->exitModalState (0);
            };

            refresh();
            setSize (660, 520);
        }

        ~TemplateManageContent() override
        {
            list.setModel (nullptr);
            setLookAndFeel (nullptr);
        }

        void refresh()
        {
            countLabel.setText (uiCount ((int) templates->templates.size(), "%1 preset|%1 presets", "%1 件のプリセット"),
                                juce::dontSendNotification);
            list.updateContent();
            list.repaint();
            updateButtons (list.getSelectedRow());
        }

        void updateButtons (int row)
        {
            const bool valid = juce::isPositiveAndBelow (row, (int) templates->templates.size());
            renameButton.setEnabled (valid);
            deleteButton.setEnabled (valid);
        }

        void saveSelectedTrack() override
        {
            auto* o = owner.get();
            if (o == nullptr)
                return;
            o->saveTrackInstrumentAsPreset (o->selectedTrack);
            refresh();
            if (const int count = (int) templates->templates.size(); count > 0)
            {
                list.selectRow (count - 1);
                list.scrollToEnsureRowIsOnscreen (count - 1);
            }
        }

        void renameSelected() override
        {
            auto* o = owner.get();
            const int row = list.getSelectedRow();
            if (o == nullptr || ! juce::isPositiveAndBelow (row, (int) templates->templates.size()))
                return;
            const auto current = templates->templates[(size_t) row].name;

            juce::Component::SafePointer<TemplateManageContent> self (this);
            if (o->askPresetName)
            {
                o->askPresetName (current, [self, row] (int result, const juce::String& text)
                {
                    if (self != nullptr)
                        self->applyRename (result, row, text);
                });
                return;
            }

            auto* window = new juce::AlertWindow (uiText ("Rename Preset", "プリセット名を変更"), {}, juce::MessageBoxIconType::NoIcon, this);
            window->addTextEditor ("name", current, uiText ("Name:", "名前:"));
            window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            window->addButton (uiText ("Cancel", "キャンセル"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
            juce::Component::SafePointer<juce::AlertWindow> alert (window);
            WindowPlacement::placeOverRequester (*window, this);
            window->enterModalState (true, juce::ModalCallbackFunction::create ([self, row, alert] (int result)
            {
                const auto text = alert != nullptr ? alert->getTextEditorContents ("name") : juce::String();
                if (self != nullptr)
                    self->applyRename (result, row, text);
            }), true);
        }

        void applyRename (int result, int row, const juce::String& text)
        {
            const auto name = text.trim();
            if (result == 0 || name.isEmpty() || ! juce::isPositiveAndBelow (row, (int) templates->templates.size()))
                return;
            auto renamed = templates->templates[(size_t) row];
            renamed.name = name;
            templates->replaceTemplate (row, renamed);
            refresh();
            writeStore (true);
        }

        void deleteSelected() override
        {
            auto* o = owner.get();
            const int row = list.getSelectedRow();
            if (o == nullptr || ! juce::isPositiveAndBelow (row, (int) templates->templates.size()))
                return;
            const auto name = templates->templates[(size_t) row].name;
            bool remove = false;
            if (o->askDeletePreset)
            {
                remove = o->askDeletePreset (name);
            }
            else
            {
                const auto message = uiText ("Delete preset \"", "プリセット「") + name + uiText ("\"?", "」を削除しますか？");
               #if JUCE_MODAL_LOOPS_PERMITTED
                remove = juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, uiText ("Delete Preset", "プリセットを削除"),
                                                             message, uiText ("Delete", "削除"), uiText ("Cancel", "キャンセル"), this);
               #endif
            }
            if (! remove)
                return;
            const auto removed = templates->templates[(size_t) row];
            templates->removeTemplate (row);
            // A delete that did not reach the file is undone in the list, so that it can be tried again.
            if (! writeStore (false))
                templates->templates.insert (templates->templates.begin() + row, removed);
            refresh();
        }

        // Writes the store; false (and the user told why) when that failed.
        bool writeStore (bool changeKept)
        {
            juce::String reason;
            if (templates->save (InstrumentTemplateStore::defaultFile(), &reason))
                return true;
            const auto message = storeFailureText (true, InstrumentTemplateStore::defaultFile(), reason, changeKept);
            // Over this dialog, which stays above the main window.
            if (auto* o = owner.get(); o != nullptr && o->showAlert)
                o->showAlert (storeFailureTitle(), message);
            else
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, storeFailureTitle(), message, {}, this);
            return false;
        }

        //==============================================================================
        int getNumRows() override { return (int) templates->templates.size(); }

        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
        {
            if (! juce::isPositiveAndBelow (row, (int) templates->templates.size()))
                return;
            const auto& t = templates->templates[(size_t) row];
            drawPresetRowBackground (g, width, height, selected);
            const int textX = drawCategoryChip (g, t.category, height);

            g.setColour (juce::Colour (0xfff2f2f7));
            g.setFont (themeFont (16.0f, juce::Font::bold));
            g.drawText (t.name, juce::Rectangle<int> (textX, 8, width - 8 - textX, 22), juce::Justification::centredLeft, true);

            juce::String detail;
            if (t.pluginFormat.isEmpty() || t.pluginFormat == "builtin_synth")
                detail = uiText ("Built-in", "内蔵");
            else
            {
                detail = t.pluginId.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
                if (detail.isEmpty())
                    detail = t.pluginFormat.toUpperCase();
            }
            if (t.pluginProgramName.isNotEmpty() && ! t.pluginProgramName.equalsIgnoreCase ("Built-in Synth"))
                detail << "  " << juce::String::charToString ((juce::juce_wchar) 0x00b7) << "  " << t.pluginProgramName;
            g.setColour (juce::Colour (0xffc8c8d0));
            g.setFont (themeFont (13.0f));
            g.drawText (detail, juce::Rectangle<int> (textX, 34, width - 8 - textX, 16), juce::Justification::centredLeft, true);
        }

        void selectedRowsChanged (int row) override { updateButtons (row); }

        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override
        {
            list.selectRow (row);
            renameSelected();
        }

        juce::MouseCursor getMouseCursorForRow (int) override { return juce::MouseCursor::PointingHandCursor; }

        //==============================================================================
        void paint (juce::Graphics& g) override
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff151719), 0.0f, 0.0f,
                                                     juce::Colour (0xff1f1f21), 0.0f, (float) getHeight(), false));
            g.fillAll();
            g.setColour (juce::Colour (0xff2f2f32).withAlpha (0.75f));
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (10.0f), 8.0f, 1.0f);
            const auto panel = list.getBounds().toFloat().withY ((float) list.getY() - 2.0f).withHeight ((float) list.getHeight() + 4.0f);
            g.setColour (juce::Colour (0xff141719));
            g.fillRoundedRectangle (panel, 7.0f);
            g.setColour (juce::Colour (0xff3e3e42));
            g.drawRoundedRectangle (panel, 7.0f, 1.0f);
        }

        void resized() override
        {
            const int left = 22;
            const int w = juce::jmax (0, getWidth() - 44);
            int y = 16;
            int remaining = juce::jmax (0, getHeight() - 32);
            auto take = [&] (int size) { const int h = juce::jmin (size, remaining); const int top = y; y += h; remaining -= h; return juce::Rectangle<int> (left, top, w, h); };

            title.setBounds (take (34));
            take (4);
            hint.setBounds (take (40));
            take (4);
            countLabel.setBounds (take (20));
            take (8);
            const int bottomStrip = juce::jmin (48, remaining);
            auto listArea = take (remaining - bottomStrip);
            list.setBounds (listArea.withTrimmedTop (4).withHeight (juce::jmax (0, listArea.getHeight() - 8)));

            auto bottom = take (bottomStrip);
            bottom = bottom.withSizeKeepingCentre (bottom.getWidth(), juce::jmin (42, bottom.getHeight()));
            closeButton.setBounds (bottom.removeFromRight (juce::jmin (100, bottom.getWidth())));
            // 250 wide, or as wide as its caption needs within what the other two buttons leave.
            const int saveNeeds = (int) std::ceil (lookAndFeel.getTextButtonFont (saveButton, bottom.getHeight())
                                                       .getStringWidthFloat (saveButton.getButtonText())) + 24;
            const int saveWidth = juce::jlimit (0, juce::jmax (0, bottom.getWidth() - 196), juce::jmax (250, saveNeeds));
            saveButton.setBounds (bottom.removeFromLeft (juce::jmin (saveWidth, bottom.getWidth())));
            bottom.removeFromLeft (juce::jmin (8, bottom.getWidth()));
            renameButton.setBounds (bottom.removeFromLeft (juce::jmin (100, bottom.getWidth())));
            bottom.removeFromLeft (juce::jmin (8, bottom.getWidth()));
            deleteButton.setBounds (bottom.removeFromLeft (juce::jmin (80, bottom.getWidth())));
        }

        //==============================================================================
        juce::ListBox& getList() override { return list; }
        juce::String getCountText() const override { return countLabel.getText(); }
        bool canRename() const override { return renameButton.isEnabled(); }
        bool canDelete() const override { return deleteButton.isEnabled(); }

    private:
        juce::WeakReference<MainComponent> owner;
        InstrumentTemplateStore* templates;
        DialogLookAndFeel lookAndFeel;
        juce::Label title, hint, countLabel;
        juce::ListBox list;
        juce::TextButton saveButton, renameButton, deleteButton, closeButton;
    };

    if (auto* window = launchResizableDialog (uiText ("Instrument Presets", "音源プリセット"), new TemplateManageContent (*this),
                                              juce::Colour (0xff151517), this))
    {
        window->setResizeLimits (620, 420, 1200, 900);
        window->setContentComponentSize (660, 520);
        fitWindowToDisplay (*window, this);
    }
}
