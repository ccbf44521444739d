// The "Change Instrument" picker: plug-in instruments and the built-in synth's General MIDI
// sounds in two tabs, with search; switching the track to the chosen entry. Message thread.

#include "editor/MainComponentParts.h"
#include "editor/InstrumentAssignment.h"
#include "editor/MainWindowUtilities.h"
#include "editor/dialogs/InstrumentDialogs.h"
#include "plugins/PluginInspection.h"
#include "plugins/ui/PluginManagerWindow.h"
#include "ui/Theme.h"
#include "model/AtomicFile.h"

#include <iostream>

void MainComponent::showChangeInstrumentDialog (int trackIndex, bool newPluginTrack)
{
    if (! juce::isPositiveAndBelow (trackIndex, (int) song->tracks.size()))
        return;

    class ChangeInstrContent final : public juce::Component,
                                     public juce::ListBoxModel,
                                     public juce::TextEditor::Listener,
                                     public juce::ChangeListener,
                                     public juce::Timer,
                                     public InstrumentPickerProbe
    {
    public:
        struct DialogLookAndFeel final : DialogButtonLookAndFeel
        {
            DialogLookAndFeel() : DialogButtonLookAndFeel (Variant::changeInstrument) {}
        };

        ChangeInstrContent (MainComponent& ownerIn, int trackIndexIn, juce::Array<juce::PluginDescription> entries, bool vstOnlyIn)
            : owner (&ownerIn),
              trackId (std::as_const (ownerIn.song->tracks)[(size_t) trackIndexIn].id),
              descriptions (std::move (entries)),
              vstOnly (vstOnlyIn)
        {
            setLookAndFeel (&lookAndFeel);

            title.setText (vstOnly ? uiText ("Select VST Instrument", "VST音源を選択") : uiText ("Select Instrument", "音源を選択"),
                           juce::dontSendNotification);
            title.setFont (themeFont (22.0f, juce::Font::bold));
            title.setColour (juce::Label::textColourId, juce::Colours::white);
            addAndMakeVisible (title);

            trackLabel.setFont (juce::Font (13.0f));
            trackLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
            addAndMakeVisible (trackLabel);

            vstTab.setButtonText ("VST");
            builtInTab.setButtonText (uiText ("Built-in", "内蔵音源"));
            for (auto* tab : { &vstTab, &builtInTab })
            {
                styleTabButton (*tab);
                addAndMakeVisible (*tab);
                if (vstOnly)
                    tab->setVisible (false);
            }
            vstTab.setComponentID ("vstTab");
            builtInTab.setComponentID ("builtInTab");
            vstTab.onClick = [this] { showBuiltInTab (false); };
            builtInTab.onClick = [this] { showBuiltInTab (true); };
            updateTabButtons();

            search.setTextToShowWhenEmpty (vstOnly ? uiText ("Search VST instruments...", "VST音源を検索...")
                                                   : uiText ("Search instruments...", "音源を検索..."),
                                           juce::Colour (0xffcfcfd5));
            search.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b1b1e));
            search.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a3a3e));
            search.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff2f2f3));
            search.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xffe2a55e).withAlpha (0.35f));
            search.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
            search.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffa87c46));
            search.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xfff3c489));
            search.setFont (themeFont (15.0f));
            search.setJustification (juce::Justification::centredLeft);
            search.setIndents (14, 0);
            search.addListener (this);
            search.setComponentID ("search");
            addAndMakeVisible (search);

            list.setModel (this);
            list.setRowHeight (56);
            list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff0e0e10));
            list.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff3a3a3e));
            list.setOutlineThickness (0);
            list.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
            list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffcfcfd5).withAlpha (0.42f));
            addAndMakeVisible (list);

            selectButton.setButtonText (uiText ("Select", "選択"));
            selectButton.getProperties().set ("dialogBtnStyle", "primary");
            selectButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffa87c46));
            selectButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
            selectButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
            selectButton.setEnabled (false);
            selectButton.onClick = [this] { chooseRow (list.getSelectedRow()); };

            managerButton.setButtonText (uiText ("Plugin Manager", "プラグイン管理"));
            managerButton.onClick = [this]
            {
                if (auto* o = owner.get())
                    ::showPluginManager (*o->pluginHost, this);
            };

            cancelButton.setButtonText (uiText ("Cancel", "キャンセル"));
            cancelButton.getProperties().set ("dialogBtnStyle", "neutral");
            cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1c));
            cancelButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
            cancelButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe4e4e7));
            cancelButton.onClick = [this] { closeDialog (0); };

            for (auto* b : { &vstTab, &builtInTab, &selectButton, &managerButton, &cancelButton })
            {
                b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
                if (b != &vstTab && b != &builtInTab)
                    addAndMakeVisible (*b);
            }
            selectButton.setComponentID ("select");
            cancelButton.setComponentID ("cancel");

            statusLabel.setFont (themeFont (14.0f, juce::Font::italic));
            statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc9c9cd));
            statusLabel.setJustificationType (juce::Justification::centred);
            addChildComponent (statusLabel);

            refreshList (true);
            ownerIn.pluginHost->knownPlugins.addChangeListener (this);
            juce::Desktop::getInstance().addGlobalMouseListener (this);
            setSize (820, 760);
        }

        ~ChangeInstrContent() override
        {
            stopTimer();
            juce::Desktop::getInstance().removeGlobalMouseListener (this);
            list.setModel (nullptr);
            setLookAndFeel (nullptr);

            auto* o = owner.get();
            if (o == nullptr)
                return;
            o->pluginHost->knownPlugins.removeChangeListener (this);

            // A track added for this dialog goes again when nothing was chosen. It is found by
            // its id: other commands may have moved or removed it while the dialog was open.
            if (vstOnly && ! applied)
            {
                const int index = currentTrackIndex();
                if (index < 0)
                    return;
                auto& song = *o->song;
                song.beginPluginReplacingEdit ("edit");
                if (song.removeTrack (index))
                {
                    const int count = (int) song.tracks.size();
                    if (o->selectedTrack >= count)
                        o->selectTrack (juce::jmax (0, count - 1));
                    o->projectChanged (true);
                }
            }
        }

        //==============================================================================
        int currentTrackIndex() const
        {
            auto* o = owner.get();
            if (o == nullptr)
                return -1;
            const auto& tracks = std::as_const (o->song->tracks);
            for (size_t i = 0; i < tracks.size(); ++i)
                if (tracks[i].id == trackId)
                    return (int) i;
            return -1;
        }

        const Track* currentTrack() const
        {
            const int index = currentTrackIndex();
            return index >= 0 ? &std::as_const (owner->song->tracks)[(size_t) index] : nullptr;
        }

        static juce::String instrumentIdOf (const MusicInstrument& i)
        {
            if (i.kind == "builtin_synth")
            {
                if (i.midiChannel == 10 || i.preset.equalsIgnoreCase ("GM Drums"))
                    return "builtin:drums";
                return "builtin:gm:" + juce::String (juce::jlimit (0, 127, i.gmProgram));
            }
            return i.pluginId.trim();
        }

        bool isCurrentInstrument (const juce::PluginDescription& entry) const
        {
            const auto* track = currentTrack();
            if (track == nullptr)
                return false;
            const auto& i = track->instrument;
            const auto id = instrumentIdOf (i);
            if (i.kind == "builtin_synth")
                return entry.fileOrIdentifier == id;
            return entry.pluginFormatName != "BuiltIn" && id.isNotEmpty()
                   && (entry.createIdentifierString().equalsIgnoreCase (id) || entry.fileOrIdentifier.equalsIgnoreCase (id));
        }

        //==============================================================================
        void styleTabButton (juce::TextButton& b)
        {
            b.setClickingTogglesState (false);
            b.getProperties().set ("dialogBtnStyle", "tab");
            b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
        }

        void updateTabButtons()
        {
            vstTab.getProperties().set ("dialogTabActive", ! builtInTabShown);
            builtInTab.getProperties().set ("dialogTabActive", builtInTabShown);
            for (auto* tab : { &vstTab, &builtInTab })
            {
                const bool active = (tab == &builtInTab) == builtInTabShown;
                tab->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1c));
                tab->setColour (juce::TextButton::textColourOffId, juce::Colour (active ? 0xfff3c489 : 0xffe4e4e7));
                tab->repaint();
            }
        }

        void refreshList (bool scrollToSelection)
        {
            const auto query = search.getText().trim().toLowerCase();
            visibleRows.clear();
            for (int i = 0; i < descriptions.size(); ++i)
            {
                const auto& d = descriptions.getReference (i);
                if ((d.pluginFormatName == "BuiltIn") != builtInTabShown)
                    continue;
                if (query.isNotEmpty() && ! (d.name.toLowerCase().contains (query) || d.manufacturerName.toLowerCase().contains (query)
                                             || d.category.toLowerCase().contains (query) || d.pluginFormatName.toLowerCase().contains (query)))
                    continue;
                visibleRows.push_back (i);
            }
            list.updateContent();
            list.repaint();

            juce::String text;
            if (const auto* track = currentTrack())
                text << uiText ("Track: ", "トラック: ") << track->name << "   ·   ";
            text << uiCount ((int) visibleRows.size(), "%1 instrument|%1 instruments", "%1 件の音源");
            trackLabel.setText (text, juce::dontSendNotification);

            hoveredRow = -1;
            if (visibleRows.empty())
            {
                list.deselectAllRows();
                updateSelectButton (-1);
                return;
            }

            int row = 0;
            if (query.isEmpty())
                if (const auto* track = currentTrack())
                {
                    const auto id = instrumentIdOf (track->instrument);
                    for (size_t r = 0; r < visibleRows.size(); ++r)
                    {
                        const auto& d = descriptions.getReference (visibleRows[r]);
                        if (d.createIdentifierString().equalsIgnoreCase (id) || d.fileOrIdentifier.equalsIgnoreCase (id)
                            || d.name.equalsIgnoreCase (id))
                        {
                            row = (int) r;
                            break;
                        }
                    }
                }
            list.selectRow (row, ! scrollToSelection, true);
        }

        void refreshPluginRows() override
        {
            juce::String remembered;
            const int selected = list.getSelectedRow();
            if (juce::isPositiveAndBelow (selected, (int) visibleRows.size()))
                remembered = descriptions.getReference (visibleRows[(size_t) selected]).createIdentifierString();
            const auto viewPosition = list.getViewport()->getViewPosition();

            for (int i = descriptions.size(); --i >= 0;)
                if (descriptions.getReference (i).pluginFormatName != "BuiltIn")
                    descriptions.remove (i);
            if (auto* o = owner.get())
                descriptions.addArray (gatherPluginInstrumentEntries (*o->pluginHost));

            list.deselectAllRows();
            refreshList (false);
            int match = -1;
            for (size_t r = 0; r < visibleRows.size(); ++r)
                if (remembered.isNotEmpty() && descriptions.getReference (visibleRows[r]).createIdentifierString() == remembered)
                    match = (int) r; // the last match wins
            if (match >= 0)
                list.selectRow (match, true, true);
            list.getViewport()->setViewPosition (viewPosition);
        }

        void updateSelectButton (int row)
        {
            selectButton.setEnabled (juce::isPositiveAndBelow (row, (int) visibleRows.size()) && ! busy.load());
            selectButton.setButtonText (uiText ("Select", "選択"));
        }

        void setControlsEnabled (bool enabled)
        {
            selectButton.setEnabled (enabled && juce::isPositiveAndBelow (list.getSelectedRow(), (int) visibleRows.size()));
            cancelButton.setEnabled (enabled);
            list.setEnabled (enabled);
            search.setEnabled (enabled);
        }

        void showStatus (const juce::String& text)
        {
            statusLabel.setText (text, juce::dontSendNotification);
            statusLabel.setVisible (text.isNotEmpty());
            resized();
            repaint();
        }

        //==============================================================================
        void chooseRow (int row) override
        {
            if (juce::isPositiveAndBelow (row, (int) visibleRows.size()))
                chooseDescription (descriptions.getReference (visibleRows[(size_t) row]));
        }

        void chooseDescription (const juce::PluginDescription& chosen) override
        {
            const auto entry = chosen;
            if (busy.load())
                return;
            auto* o = owner.get();
            if (o == nullptr || currentTrackIndex() < 0)
            {
                closeDialog (0);
                return;
            }

            if (entry.fileOrIdentifier.startsWith ("builtin:"))
            {
                assignBuiltinInstrument (entry.fileOrIdentifier == "builtin:drums"
                                             ? MusicInstrument::gmDrums()
                                             : MusicInstrument::builtinSynth (entry.fileOrIdentifier.fromLastOccurrenceOf (":", false, false).getIntValue()));
                return;
            }

            if (isVst2FormatName (entry.pluginFormatName) && ! o->pluginHost->isVstFormatAvailable())
            {
                busy.exchange (false);
                setControlsEnabled (true);
                showStatus ({});
                o->alert (uiText ("VST2 Not Available", "VST2は利用できません"),
                          uiText ("VST2 plug-ins are not supported. Use the VST3 version of the instrument.",
                                  "VST2プラグインには対応していません。音源のVST3版を使ってください。"));
                return;
            }

            busy.exchange (true);
            setControlsEnabled (false);
            showStatus (uiText ("Loading plugin...", "プラグインを読み込んでいます..."));
            juce::Component::SafePointer<ChangeInstrContent> self (this);
            juce::MessageManager::callAsync ([self, entry]
            {
                if (self != nullptr)
                    self->switchToPlugin (entry);
            });
        }

        void assignBuiltinInstrument (const MusicInstrument& instrument)
        {
            auto* o = owner.get();
            try
            {
                const int index = currentTrackIndex();
                if (index < 0)
                    return;
                auto& song = *o->song;
                song.beginPluginReplacingEdit ("edit");
                auto& track = song.tracks[(size_t) index];
                const auto oldPreset = track.instrument.preset;
                track.instrument = instrument;
                const int p = instrument.gmProgram;
                track.role = instrument.midiChannel == 10 ? "drums"
                           : (p >= 32 && p <= 39) ? "bass"
                           : (p >= 88 && p <= 95) ? "pad"
                                                  : "melody";
                renameTrackAfterInstrument (track, oldPreset);

                busy.exchange (true);
                setControlsEnabled (false);
                showStatus (uiText ("Switching to the built-in synth...", "内蔵シンセに切り替えています..."));

                juce::Component::SafePointer<ChangeInstrContent> self (this);
                juce::WeakReference<MainComponent> weakOwner (o);
                const auto id = trackId;
                o->rebuildProcessorsAsync ([self, weakOwner, id]
                {
                    if (auto* editor = weakOwner.get())
                    {
                        const auto& tracks = std::as_const (editor->song->tracks);
                        for (size_t i = 0; i < tracks.size(); ++i)
                            if (tracks[i].id == id)
                                editor->selectTrack ((int) i);
                    }
                    if (self != nullptr)
                        self->closeDialog (1);
                }, true);
            }
            catch (const std::exception& e)
            {
                juce::Logger::writeToLog ("builtin instrument assign failed: " + juce::String (e.what()));
                o->alert (uiText ("Instrument Assignment Error", "音源割り当てエラー"),
                          uiText ("Could not switch to the built-in synth.\n\n", "内蔵シンセに切り替えられませんでした。\n\n") + juce::String (e.what()));
            }
            catch (...)
            {
                juce::Logger::writeToLog ("builtin instrument assign failed with unknown error.");
                o->alert (uiText ("Instrument Assignment Error", "音源割り当てエラー"),
                          uiText ("An unexpected error prevented switching to the built-in synth.",
                                  "予期しないエラーにより、内蔵シンセへ切り替えられませんでした。"));
            }
        }

        void switchToPlugin (const juce::PluginDescription& entry)
        {
            auto* o = owner.get();
            if (o == nullptr)
                return;
            try
            {
                int index = currentTrackIndex();
                if (index < 0)
                {
                    busy.exchange (false);
                    closeDialog (0);
                    return;
                }
                auto& song = *o->song;
                auto& host = *o->pluginHost;
                song.beginPluginReplacingEdit ("edit");
                {
                    auto& track = song.tracks[(size_t) index];
                    const auto oldPreset = track.instrument.preset;
                    auto& i = track.instrument;
                    i.kind = "vst3";
                    const bool unresolved = entry.manufacturerName == "(quick scan)"
                                            || entry.category.containsIgnoreCase ("metadata unresolved");
                    auto id = unresolved ? entry.fileOrIdentifier : entry.createIdentifierString();
                    if (id.isEmpty())
                        id = entry.fileOrIdentifier;
                    if (id.isEmpty())
                        id = entry.name;
                    i.pluginId = id;
                    i.preset = entry.name;
                    i.pluginProgramName = {};
                    i.pluginProgramIndex = -1;
                    i.clearPluginState();
                    i.midiChannel = 1;
                    renameTrackAfterInstrument (track, oldPreset);

                    if (! unresolved)
                    {
                        host.knownPlugins.addType (entry);
                        host.savePluginList();
                    }
                }

                const bool unresolved = entry.manufacturerName == "(quick scan)"
                                        || entry.category.containsIgnoreCase ("metadata unresolved");
                if (unresolved && entry.fileOrIdentifier.isNotEmpty())
                {
                    // The resolution runs a scan worker; look the track up again afterwards.
                    const auto found = resolvePlugin (host, entry.fileOrIdentifier, entry.pluginFormatName);
                    index = currentTrackIndex();
                    for (const auto& d : found)
                    {
                        if (! d.isInstrument || index < 0)
                            continue;
                        auto resolvedId = d.createIdentifierString().trim();
                        if (resolvedId.isEmpty())
                            resolvedId = d.fileOrIdentifier;
                        auto& i = song.tracks[(size_t) index].instrument;
                        i.pluginId = resolvedId;
                        i.preset = d.name;
                        host.knownPlugins.addType (d);
                        host.savePluginList();
                        break;
                    }
                }

                if (! o->pluginHostingEnabled)
                    o->setPluginHostingEnabled (true);

                juce::Component::SafePointer<ChangeInstrContent> self (this);
                juce::WeakReference<MainComponent> weakOwner (o);
                const auto id = trackId;
                o->rebuildProcessorsAsync ([self, weakOwner, id]
                {
                    if (self != nullptr)
                        self->closeDialog (1);
                    if (auto* editor = weakOwner.get())
                    {
                        const auto& tracks = std::as_const (editor->song->tracks);
                        for (size_t i = 0; i < tracks.size(); ++i)
                            if (tracks[i].id == id)
                                editor->finishInstrumentDialogAssignment ((int) i);
                    }
                }, true);
            }
            catch (...)
            {
                busy.exchange (false);
                setControlsEnabled (true);
                showStatus ({});
            }
        }

        // Result 1 marks the choice applied; the enclosing dialog window then leaves its modal state.
        void closeDialog (int result)
        {
            if (result == 1)
                applied = true;
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (result);
        }

        //==============================================================================
        int getNumRows() override { return (int) visibleRows.size(); }

        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
        {
            if (! juce::isPositiveAndBelow (row, (int) visibleRows.size()))
                return;
            const auto& e = descriptions.getReference (visibleRows[(size_t) row]);
            const auto accent = juce::Colour (0xffe2a55e);
            const bool hovered = ! selected && row == hoveredRow;
            const auto w = (float) width, h = (float) height;

            g.fillAll (juce::Colour (0xff0e0e10));
            g.setColour (selected ? juce::Colour (0xff232326).interpolatedWith (accent, 0.1f)
                                  : hovered ? juce::Colour (0xff232326) : juce::Colour (0xff1a1a1c));
            g.fillRoundedRectangle (6.0f, 3.0f, w - 12.0f, h - 6.0f, 8.0f);
            if (selected)
                g.setColour (accent.withAlpha (0.85f));
            else
                g.setColour (hovered ? juce::Colour (0xff3a3a3e) : juce::Colour (0xff2b2b2f).withAlpha (0.6f));
            g.drawRoundedRectangle (6.5f, 3.5f, w - 13.0f, h - 7.0f, 8.0f, selected ? 1.5f : 1.0f);
            if (selected)
            {
                g.setColour (accent);
                g.fillRoundedRectangle (7.0f, 13.0f, 3.0f, h - 26.0f, 1.5f);
            }

            const auto badge = juce::Rectangle<int> (18, height / 2 - 11, 52, 22);
            g.setColour (juce::Colour (0xff0e0e10).withAlpha (0.7f));
            g.fillRoundedRectangle (badge.toFloat(), 5.0f);
            g.setColour (selected ? juce::Colour (0xffa87c46) : juce::Colour (0xff3a3a3e));
            g.drawRoundedRectangle (badge.toFloat(), 5.0f, 1.0f);
            const auto format = e.pluginFormatName.isEmpty() ? juce::String ("Plugin") : e.pluginFormatName;
            const auto badgeText = e.pluginFormatName == "BuiltIn" ? "GM"
                                 : format.containsIgnoreCase ("VST3") ? "VST3"
                                 : format.containsIgnoreCase ("VST") ? "VST2" : "PLUG";
            g.setColour (selected ? juce::Colour (0xfff3c489) : juce::Colour (0xffe4e4e7));
            g.setFont (themeFont (12.0f, juce::Font::bold));
            g.drawText (badgeText, badge, juce::Justification::centred, false);

            int textWidth = width - 20 - 84;
            if (isCurrentInstrument (e))
            {
                // At least 64 wide, grown leftwards with the word of the language in use.
                const auto inUse = uiText ("In use", "使用中");
                const auto pillFont = themeFont (12.0f, juce::Font::bold);
                const int pillWidth = juce::jmax (64, (int) std::ceil (pillFont.getStringWidthFloat (inUse)) + 24);
                const auto pill = juce::Rectangle<float> (w - 20.0f - (float) pillWidth, h / 2.0f - 11.0f, (float) pillWidth, 22.0f);
                g.setColour (accent.withAlpha (0.16f));
                g.fillRoundedRectangle (pill, 11.0f);
                g.setColour (accent.withAlpha (0.7f));
                g.drawRoundedRectangle (pill, 11.0f, 1.0f);
                g.setColour (juce::Colour (0xfff3c489));
                g.setFont (pillFont);
                g.drawText (inUse, pill, juce::Justification::centred, false);
                textWidth = width - 20 - pillWidth - 8 - 84;
            }

            g.setColour (juce::Colours::white);
            g.setFont (themeFont (16.0f, juce::Font::bold));
            g.drawText (e.name, juce::Rectangle<int> (84, 7, textWidth, 22), juce::Justification::centredLeft, true);

            juce::String detail = e.manufacturerName == "(quick scan)" ? uiText ("Quick Scan", "クイックスキャン")
                                : e.manufacturerName.isEmpty() ? uiText ("Unknown manufacturer", "メーカー不明")
                                                               : e.manufacturerName;
            if (e.category.isNotEmpty())
            {
                detail << "  |  ";
                if (e.category.containsIgnoreCase ("metadata unresolved"))
                    detail << uiText ("Instrument (unscanned)", "音源 (未スキャン)");
                else if (e.category.equalsIgnoreCase ("Instrument"))
                    detail << uiText ("Instrument", "音源");
                else
                    detail << e.category;
            }
            if (e.version.isNotEmpty())
                detail << "  v" << e.version;
            g.setColour (juce::Colour (0xffb8b8c0));
            g.setFont (themeFont (13.0f));
            g.drawText (detail, juce::Rectangle<int> (84, 30, textWidth, 18), juce::Justification::centredLeft, true);
        }

        void selectedRowsChanged (int row) override { updateSelectButton (row); }
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override { chooseRow (row); }
        void returnKeyPressed (int row) override { chooseRow (row); }
        juce::MouseCursor getMouseCursorForRow (int) override { return juce::MouseCursor::PointingHandCursor; }

        void textEditorTextChanged (juce::TextEditor&) override { refreshList (true); }
        void textEditorReturnKeyPressed (juce::TextEditor&) override { chooseRow (list.getSelectedRow()); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            pendingRefresh = true;
            startTimer (200);
        }

        void timerCallback() override
        {
            auto* o = owner.get();
            if (o == nullptr || o->pluginHost->isScanning() || busy.load())
                return;
            stopTimer();
            if (pendingRefresh)
            {
                pendingRefresh = false;
                refreshPluginRows();
            }
        }

        // Global mouse listener: hover over the list rows, and a press outside the dialog window
        // closes it unless an assignment runs.
        void mouseMove (const juce::MouseEvent& e) override
        {
            const auto p = list.getLocalPoint (nullptr, e.getScreenPosition());
            const int row = list.getLocalBounds().contains (p) ? list.getRowContainingPosition (p.x, p.y) : -1;
            if (row != hoveredRow)
            {
                hoveredRow = row;
                list.repaint();
            }
        }

        void mouseDown (const juce::MouseEvent& e) override
        {
            if (busy.load())
                return;
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                if (! window->getScreenBounds().contains (e.getScreenPosition()))
                    closeDialog (0);
        }

        //==============================================================================
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff151517));
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (10.0f), 8.0f, 1.0f);
            for (auto* c : { static_cast<juce::Component*> (&search), static_cast<juce::Component*> (&list) })
            {
                const auto panel = c->getBounds().toFloat().withY ((float) c->getY() - 2.0f).withHeight ((float) c->getHeight() + 4.0f);
                g.setColour (juce::Colour (0xff0e0e10));
                g.fillRoundedRectangle (panel, 7.0f);
                g.setColour (juce::Colours::white.withAlpha (0.08f));
                g.drawRoundedRectangle (panel, 7.0f, 1.0f);
            }
        }

        void resized() override
        {
            const int left = 22;
            const int w = juce::jmax (0, getWidth() - 44);
            int y = 16;
            int remaining = juce::jmax (0, getHeight() - 32);
            auto take = [&] (int size) { const int h = juce::jmin (size, remaining); const int top = y; y += h; remaining -= h; return juce::Rectangle<int> (left, top, w, h); };

            title.setBounds (take (34));
            take (6);
            trackLabel.setBounds (take (22));
            take (12);
            if (vstTab.isVisible() || builtInTab.isVisible())
            {
                const auto row = take (38);
                vstTab.setBounds (row.withWidth (juce::jmin (w, 140)));
                const int x = row.getX() + vstTab.getWidth() + 8;
                builtInTab.setBounds (x, row.getY(), juce::jmax (0, juce::jmin (140, row.getRight() - x)), row.getHeight());
                take (10);
            }
            search.setBounds (take (46));
            take (12);

            const int bottomStrip = juce::jmin (48, remaining);
            auto listArea = juce::Rectangle<int> (left, y, w, remaining - bottomStrip);
            auto bottom = juce::Rectangle<int> (left, y + listArea.getHeight(), w, bottomStrip);
            listArea = listArea.withTrimmedTop (4).withHeight (juce::jmax (0, listArea.getHeight() - 8));
            if (statusLabel.isVisible())
            {
                const auto status = listArea.removeFromBottom (juce::jmin (30, listArea.getHeight()));
                statusLabel.setBounds (status.translated (0, 2).withHeight (juce::jmax (0, status.getHeight() - 4)));
            }
            list.setBounds (listArea);

            bottom = bottom.withSizeKeepingCentre (bottom.getWidth(), juce::jmin (44, bottom.getHeight()));
            cancelButton.setBounds (bottom.removeFromRight (juce::jmin (126, bottom.getWidth())));
            bottom.removeFromRight (juce::jmin (10, bottom.getWidth()));
            selectButton.setBounds (bottom.removeFromRight (juce::jmin (150, bottom.getWidth())));
            managerButton.setBounds (bottom.removeFromLeft (juce::jmin (180, bottom.getWidth())));
        }

        //==============================================================================
        juce::StringArray getVisibleRowNames() const override
        {
            juce::StringArray names;
            for (auto i : visibleRows)
                names.add (descriptions.getReference (i).name);
            return names;
        }

        juce::String getRowIdentifier (int row) const override
        {
            return juce::isPositiveAndBelow (row, (int) visibleRows.size())
                       ? descriptions.getReference (visibleRows[(size_t) row]).fileOrIdentifier : juce::String();
        }

        int getSelectedRow() const override { return list.getSelectedRow(); }
        void setSearchText (const juce::String& text) override
        {
            search.setText (text, false);
            refreshList (true);
        }

        void showBuiltInTab (bool builtIn) override
        {
            if (builtInTabShown == builtIn)
                return;
            builtInTabShown = builtIn;
            updateTabButtons();
            refreshList (true);
        }

        bool isBusy() const override { return busy.load(); }
        bool areTabsVisible() const override { return vstTab.isVisible() && builtInTab.isVisible(); }
        juce::ListBox& getList() override { return list; }

        //==============================================================================
        // The self-test of VELMORA_PICKER_SMOKE_DIR: layout checks and snapshots, without a window.
        void runSelfTest (const juce::File& folder)
        {
            folder.createDirectory();
            showBuiltInTab (false);
            bool pass = ! isOnDesktop() && findParentComponentOfClass<juce::TopLevelWindow>() == nullptr;
            auto& out = std::cout;

            auto snapshot = [&] (const char* name)
            {
                const auto file = folder.getChildFile (name);
                file.deleteFile();
                bool written = false;
                {
                    juce::FileOutputStream stream (file);
                    juce::PNGImageFormat png;
                    written = stream.openedOk()
                              && png.writeImageToStream (createComponentSnapshot (getLocalBounds(), true, 1.0f), stream);
                }
                pass = reportPickerCheck (out, name, written) && pass;
            };

            snapshot ("picker-820.png");
            pass = reportPickerCheck (out, "at least eight instruments fit without scrolling",
                                      pickerListFitsEightRows (list.getHeight(), list.getRowHeight())) && pass;

            list.selectRow (2, true, true);
            list.getViewport()->setViewPosition (0, 112);
            const auto before = list.getViewport()->getViewPositionY();
            refreshPluginRows();
            pass = reportPickerCheck (out, "metadata refresh preserves scroll position", list.getViewport()->getViewPositionY() == before) && pass;
            pass = reportPickerCheck (out, "metadata refresh preserves selection", list.getSelectedRow() == 2) && pass;

            setSearchText ("BBC");
            refreshList (true);
            pass = reportPickerCheck (out, "search finds instrument directly", visibleRows.size() == 1) && pass;
            snapshot ("picker-search.png");
            setSearchText ({});
            refreshList (true);

            setSize (700, 480);
            snapshot ("picker-compact.png");
            setSize (820, 760);
            showBuiltInTab (true);
            setSearchText ("String");
            refreshList (true);
            list.selectRow (1, false, true);
            snapshot ("picker-builtin-strings.png");
            showBuiltInTab (false);

            {
                const auto file = folder.getChildFile ("template-rows.png");
                file.deleteFile();
                juce::FileOutputStream stream (file);
                juce::PNGImageFormat png;
                const bool written = stream.openedOk() && png.writeImageToStream (drawPresetRowsSample(), stream);
                pass = reportPickerCheck (out, "template-rows.png", written) && pass;
            }

            writeTextFileAtomically (folder.getChildFile ("result.txt"), pass ? "PASS" : "FAIL");
        }

    private:
        juce::WeakReference<MainComponent> owner;
        const juce::String trackId;
        juce::Array<juce::PluginDescription> descriptions;
        std::vector<int> visibleRows;
        DialogLookAndFeel lookAndFeel;
        juce::Label title, trackLabel;
        bool pendingRefresh = false;
        juce::TextEditor search;
        juce::ListBox list;
        juce::TextButton vstTab, builtInTab;
        bool builtInTabShown = false;
        juce::TextButton selectButton, managerButton, cancelButton;
        juce::Label statusLabel;
        std::atomic<bool> busy { false };
        const bool vstOnly;
        bool applied = false;
        int hoveredRow = -1;
    };

    pluginHost->startBackgroundScan (false);
    auto entries = gatherInstrumentEntries (*pluginHost, newPluginTrack);
    auto content = std::make_unique<ChangeInstrContent> (*this, trackIndex, std::move (entries), newPluginTrack);

    const auto smokeDir = juce::SystemStats::getEnvironmentVariable ("VELMORA_PICKER_SMOKE_DIR", {});
    if (smokeDir.isNotEmpty())
    {
        content->runSelfTest (juce::File (smokeDir));
        return;
    }

    if (auto* window = launchResizableDialog (uiText ("Change Instrument", "音源を変更"), content.release(), juce::Colour (0xff151517), this))
    {
        window->setResizeLimits (700, 480, 1600, 1200);
        window->setContentComponentSize (820, 760);
        fitWindowToDisplay (*window, this);
    }
}
