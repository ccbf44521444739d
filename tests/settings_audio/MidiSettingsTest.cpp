#include "AudioSettingsTestSupport.h"

using namespace velmora::test;

namespace
{
class MidiSettings : public AudioSettingsTest
{
protected:
    MidiSettings()
    {
        startAudio ({ { "ASIO", {} } });
        openPage();
        page->presentInputPortsMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> callback)
        {
            shownMenu = menu;
            pick = std::move (callback);
        };
    }

    // The port menu's items as "name" or "name*" when ticked.
    juce::StringArray menuItems()
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next();)
            items.add (it.getItem().text + (it.getItem().isTicked ? "*" : ""));
        return items;
    }

    void openPortsMenu() { control<juce::TextButton> ("midiInputPorts").onClick(); }

    void clickToggle (const juce::String& id, bool on)
    {
        auto& toggle = control<juce::ToggleButton> (id);
        toggle.setToggleState (on, juce::dontSendNotification);
        toggle.onClick();
    }

    static void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    juce::String statusLine()
    {
        for (const char* prefix : { "Current: All", "Current: Disabled", "Current: Keys", "Current: Pads", "Enabled ports: ",
                                    "No MIDI input" })
            if (auto text = labelTextStartingWith (prefix); text.isNotEmpty())
                return text;
        return {};
    }

    juce::PopupMenu shownMenu;
    std::function<void (int)> pick;
};
} // namespace

TEST_F (MidiSettings, PortMenuTogglesPortsIntoCustomMode)
{
    midi().openAllInputs();
    page->refreshMidiDeviceLists();
    openPortsMenu();
    EXPECT_EQ (menuItems().joinIntoString ("|"), "Keys A*|Keys B*|Pads*");

    pick (2); // untick "Keys B"
    EXPECT_EQ (midi().getSelectedInput(), "__CUSTOM__");
    EXPECT_EQ (midi().getCustomInputs().joinIntoString (","), "in-a,in-c");
    EXPECT_EQ (stored ("midi.inputDeviceId"), "__CUSTOM__");
    EXPECT_EQ (stored ("midi.inputPorts"), "in-a\nin-c");
    EXPECT_EQ (control<juce::ComboBox> ("midiInputDevice").getText(), "Selected input ports");
    EXPECT_EQ (statusLine(), "Enabled ports: 2");
    EXPECT_TRUE (midiDevices.isInputEnabled ("in-a"));
    EXPECT_FALSE (midiDevices.isInputEnabled ("in-b"));

    // A dismissed menu changes nothing.
    openPortsMenu();
    EXPECT_EQ (menuItems().joinIntoString ("|"), "Keys A*|Keys B|Pads*");
    pick (0);
    EXPECT_EQ (midi().getCustomInputs().joinIntoString (","), "in-a,in-c");

    // Disable keeps the custom list in the engine and in the stored ports.
    control<juce::TextButton> ("midiDisable").onClick();
    EXPECT_EQ (stored ("midi.inputDeviceId"), "__DISABLED__");
    EXPECT_EQ (stored ("midi.inputPorts"), "in-a\nin-c");
    EXPECT_EQ (midi().getCustomInputs().joinIntoString (","), "in-a,in-c");
    EXPECT_EQ (control<juce::ComboBox> ("midiInputDevice").getSelectedId(), 2);
    EXPECT_EQ (statusLine(), "Current: Disabled");
    EXPECT_FALSE (midiDevices.isInputEnabled ("in-a"));
}

TEST_F (MidiSettings, UntickingTheOnlyTickedPortLeavesNoInputConnected)
{
    midi().openInput ("in-b");
    page->refreshMidiDeviceLists();
    EXPECT_EQ (statusLine(), "Current: Keys B");
    openPortsMenu();
    EXPECT_EQ (menuItems().joinIntoString ("|"), "Keys A|Keys B*|Pads");
    pick (2);
    EXPECT_EQ (midi().getSelectedInput(), "__CUSTOM__");
    EXPECT_EQ (statusLine(), "Enabled ports: 0");
    EXPECT_TRUE (midi().getEnabledInputs().isEmpty());
    for (const auto* id : { "in-a", "in-b", "in-c" })
        EXPECT_FALSE (midiDevices.isInputEnabled (id)) << id;
    EXPECT_EQ (stored ("midi.inputPorts"), "");
}

TEST_F (MidiSettings, InputBoxChoosesTheEngineModeAndStoresIt)
{
    auto& box = control<juce::ComboBox> ("midiInputDevice");
    ASSERT_EQ (box.getNumItems(), 5);
    const struct { int id; const char* stored; const char* status; } cases[] = {
        { 1, "__ALL__", "Current: All MIDI inputs" },
        { 102, "in-c", "Current: Pads" },
        { 2, "__DISABLED__", "Current: Disabled" },
    };
    for (const auto& c : cases)
    {
        choose (box, c.id);
        EXPECT_EQ (stored ("midi.inputDeviceId"), c.stored);
        EXPECT_EQ (statusLine(), c.status);
        EXPECT_EQ (box.getSelectedId(), c.id);
    }

    // A selected input that is gone shows as disabled; the engine keeps its choice.
    midi().openInput ("in-c");
    midiDevices.inputs.remove (2);
    page->refreshMidiDeviceLists();
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (statusLine(), "Current: Disabled");
    EXPECT_EQ (midi().getSelectedInput(), "in-c");

    midiDevices.inputs.clear();
    page->refreshMidiDeviceLists();
    EXPECT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (statusLine(), "No MIDI input devices found.");
}

TEST_F (MidiSettings, KeyOverrideTextAndStoredValues)
{
    int notified = 0;
    midi().onSettingsChanged = [&notified] { ++notified; };
    auto& octave = control<juce::ComboBox> ("midiOctaveShift");
    auto& transpose = control<juce::ComboBox> ("midiTranspose");
    EXPECT_FALSE (octave.isEnabled());
    EXPECT_NE (findLabel (*page, "Off: keys sound as played"), nullptr);

    const struct { int octave; int transpose; const char* line; } cases[] = {
        { -4, -12, "On: -60 semitones (octave -4, transpose -12)" },
        { 1, 0, "On: +12 semitones (octave +1, transpose 0)" },
        { 0, 5, "On: +5 semitones (octave 0, transpose +5)" },
    };
    clickToggle ("midiKeyOverride", true);
    for (const auto& c : cases)
    {
        choose (octave, c.octave + 5);
        choose (transpose, c.transpose + 13);
        EXPECT_EQ (labelTextStartingWith ("On: "), c.line);
        EXPECT_EQ (midi().octaveShift.load(), c.octave);
        EXPECT_EQ (midi().transpose.load(), c.transpose);
        EXPECT_EQ (stored ("midi.octaveShift"), juce::String (c.octave));
        EXPECT_EQ (stored ("midi.transpose"), juce::String (c.transpose));
        EXPECT_EQ (stored ("midi.keyOverrideEnabled"), "1");
    }
    EXPECT_TRUE (octave.isEnabled());

    // Off: the boxes grey out, the values stay in the engine and are stored.
    clickToggle ("midiKeyOverride", false);
    EXPECT_FALSE (octave.isEnabled());
    EXPECT_FALSE (transpose.isEnabled());
    EXPECT_NE (findLabel (*page, "Off: keys sound as played"), nullptr);
    EXPECT_EQ (midi().transpose.load(), 5);
    EXPECT_EQ (stored ("midi.keyOverrideEnabled"), "0");
    EXPECT_EQ (stored ("midi.transpose"), "5");
    EXPECT_EQ (notified, 1 + 2 * 3 + 1);
}

TEST_F (MidiSettings, OneFilterToggleStoresAllFourKeys)
{
    for (const auto* key : { "midi.filterAftertouch", "midi.filterSysEx", "midi.filterProgramChange", "midi.filterPitchBend" })
        ASSERT_EQ (stored (key), "<absent>");
    EXPECT_TRUE (control<juce::ToggleButton> ("midiFilterSysEx").getToggleState()); // the engine's default

    clickToggle ("midiFilterPitchBend", true);
    EXPECT_TRUE (midi().filterPitchBend.load());
    EXPECT_EQ (stored ("midi.filterAftertouch"), "0");
    EXPECT_EQ (stored ("midi.filterSysEx"), "1");
    EXPECT_EQ (stored ("midi.filterProgramChange"), "0");
    EXPECT_EQ (stored ("midi.filterPitchBend"), "1");
}

TEST_F (MidiSettings, RecordOptionsApplyAndShowTheirStatus)
{
    auto& recorder = editor->getMidiTakeRecorder();
    const juce::String off = "Record quantize: OFF / Preserve velocity (1-127)";
    EXPECT_EQ (labelTextStartingWith ("Record quantize"), off);
    EXPECT_FALSE (control ("recordGrid").isEnabled());

    clickToggle ("recordQuantize", true);
    EXPECT_EQ (labelTextStartingWith ("Record quantize"),
               "Record quantize: ON (1/16 (120 ticks)) / Minimum note length: 1/32 (60 ticks) / Preserve velocity (1-127)");
    EXPECT_TRUE (recorder.quantizeEnabled);
    EXPECT_TRUE (control ("recordGrid").isEnabled());
    EXPECT_EQ (stored ("midi.recordQuantizeEnabled"), "1");
    EXPECT_EQ (stored ("midi.recordQuantizeTick"), "120");
    EXPECT_EQ (stored ("midi.recordMinDurationTick"), "60");

    choose (control<juce::ComboBox> ("recordGrid"), 80);
    EXPECT_EQ (recorder.quantizeTick, 80);
    EXPECT_EQ (stored ("midi.recordQuantizeTick"), "80");
    EXPECT_TRUE (labelTextStartingWith ("Record quantize").contains ("1/16T (80 ticks)"));

    choose (control<juce::ComboBox> ("recordMode"), 2);
    EXPECT_TRUE (recorder.overdub);
    EXPECT_EQ (stored ("midi.recordOverdub"), "1");
    clickToggle ("recordAudioInput", true);
    EXPECT_TRUE (editor->isAudioInputRecording());
    EXPECT_EQ (stored ("record.audioInput"), "1");

    const struct { int ticks; const char* text; } labels[] = { { 30, "1/64 (30 ticks)" }, { 960, "1/2 (960 ticks)" },
                                                                { 100, "100 ticks" } };
    for (const auto& l : labels)
        EXPECT_EQ (recordGridLabel (l.ticks), l.text);
}

TEST_F (MidiSettings, AStoredGridOutsideTheChoicesShowsTheDefaultWithoutStoring)
{
    closePage();
    auto& recorder = editor->getMidiTakeRecorder();
    recorder.quantizeEnabled = true;
    recorder.quantizeTick = 100;
    recorder.minDurationTick = 7;
    openPage();
    EXPECT_EQ (control<juce::ComboBox> ("recordGrid").getSelectedId(), 120);
    EXPECT_EQ (control<juce::ComboBox> ("recordMinimumLength").getSelectedId(), 60);
    EXPECT_EQ (recorder.quantizeTick, 120);
    EXPECT_EQ (recorder.minDurationTick, 60);
    EXPECT_EQ (stored ("midi.recordQuantizeTick"), "<absent>");
}

TEST_F (MidiSettings, IncomingMidiLightsTheActivityLineForTwoAndAHalfSeconds)
{
    EXPECT_FALSE (page->isReceivingMidi());
    fakeMidiNowMs = 5000.0;
    midi().handleIncoming (this, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil ([this] { return page->isReceivingMidi(); }, 1000));
    EXPECT_LE (juce::Time::getMillisecondCounterHiRes() - start, 750.0); // one 250 ms tick, with slack for a loaded machine
    EXPECT_TRUE (labelTextStartingWith ("MIDI input: ").endsWith ("   - receiving notes"));

    fakeMidiNowMs = 5000.0 + 2499.0;
    pump (300);
    EXPECT_TRUE (page->isReceivingMidi());
    fakeMidiNowMs = 5000.0 + 2500.0;
    ASSERT_TRUE (pumpUntil ([this] { return ! page->isReceivingMidi(); }, 1000));
    EXPECT_FALSE (labelTextStartingWith ("MIDI input: ").contains ("receiving"));
}

TEST_F (MidiSettings, WheelOverTheOctaveBoxScrollsThePage)
{
    auto* frame = findChild<ScrollableSettingsPage> (*settings);
    ASSERT_NE (frame, nullptr);
    auto& octave = control<juce::ComboBox> ("midiOctaveShift");
    const int before = octave.getSelectedId();
    ASSERT_EQ (frame->getViewport().getViewPositionY(), 0);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    const auto centre = octave.getLocalBounds().getCentre().toFloat();
    octave.mouseWheelMove (mouseEventAt (octave, centre, centre), wheel);
    EXPECT_GT (frame->getViewport().getViewPositionY(), 0);
    EXPECT_EQ (octave.getSelectedId(), before);
}

TEST_F (MidiSettings, ADeviceListChangeRefreshesBothMidiCardsUntilThePageCloses)
{
    midiDevices.inputs.add ({ "Drum Pad", "in-d" });
    midiDevices.outputs.add ({ "Second GM", "out-2" });
    ASSERT_TRUE (midiDevices.changed != nullptr);
    midiDevices.changed(); // the system's notice, on the message thread
    EXPECT_EQ (control<juce::ComboBox> ("midiInputDevice").getNumItems(), 6);
    EXPECT_EQ (control<juce::ComboBox> ("gmOutputDevice").getNumItems(), 4);

    closePage();
    EXPECT_TRUE (midi().onDevicesChanged == nullptr);
    midiDevices.changed(); // nothing left to refresh
}
