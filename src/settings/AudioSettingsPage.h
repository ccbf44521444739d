#pragma once

#include "settings/SettingsUi.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class MainComponent;

// The settings window's "Audio" tab: the live state of the audio engine's device manager, the
// MIDI engine and the main window's MIDI record options, changed in place. The page keeps no copy
// of the settings; each change stores its own keys at once, except the audio device state, which
// the engine stores itself after every device change.
//
// Device requests (type switch, output or input change) stop playback and reach the driver
// 120 ms later (a type switch: closed after 120 ms, new type 400 ms after that); each request
// increments deviceRequestGeneration, so a deferred step of an older request does nothing.
// Deferred steps hold weak references to the page and the main window.
//
// Threads: message thread only. The MIDI engine's key override and filter flags are read by the
// MIDI input callback, so the page writes them with atomic stores.
class AudioMidiSettingsPage final : public juce::Component,
                                    private juce::Timer,
                                    private juce::ChangeListener
{
public:
    explicit AudioMidiSettingsPage (MainComponent& owner);
    ~AudioMidiSettingsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // ---- Audio device and General MIDI output
    void refreshAudioDeviceLists (bool rescan);
    void updateStatus();
    void applyDeviceTypeChoice();
    void applyAudioDeviceChoice();
    void openDriverSettings();
    void refreshGmOutputList();
    void applyGmOutputChoice();
    // Plays the test tone when an output is open and says below the latency what was done.
    void playTestTone();

    // ---- MIDI input, key override, filters and record options
    void refreshMidiDeviceLists();
    void saveMidiInputChoice();
    void showInputPortsMenu();
    void applyKeyOverride();
    void updateKeyOverrideText();
    void saveMidiFilters();
    void applyRecordOptions (bool save);

    // Shows the port menu; the result callback gets the picked item id (0 when dismissed).
    // Tests replace it to pick items without a real menu.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> presentInputPortsMenu;

    // ---- state read by tests
    const juce::String& getDeviceErrorText() const noexcept { return deviceErrorText; }
    const juce::String& getPendingDeviceType() const noexcept { return pendingDeviceType; }
    std::uint64_t getDeviceRequestGeneration() const noexcept { return deviceRequestGeneration; }
    bool isReceivingMidi() const noexcept { return receivingMidi; }
    juce::Rectangle<int> getMidiActivityDot() const noexcept { return midiActivityDot; }

    static constexpr int timerIntervalMs = 250;
    static constexpr int receivingWindowMs = 2500;
    static constexpr int deviceRequestDelayMs = 120;
    static constexpr int typeSwitchCloseDelayMs = 400;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void buildAudioControls();
    void buildMidiControls();
    void loadRecordOptions();
    void layoutMidiCards (juce::Rectangle<int> inputCard, juce::Rectangle<int> recordCard, juce::Rectangle<int> filterCard);
    juce::AudioIODeviceType* selectedDeviceType();
    static bool isHeadlessOutput (const juce::AudioIODevice& device);
    // The headless device under its translated name; other device names as they are.
    static juce::String shownDeviceName (const juce::String& name);
    static void finishTypeSwitch (juce::Component::SafePointer<AudioMidiSettingsPage> page,
                                  juce::Component::SafePointer<MainComponent> owner, const juce::String& name,
                                  std::uint64_t generation);

    MainComponent& owner;

    juce::WeakReference<MainComponent> ownerAlive { &owner };
    juce::Label deviceTypeCaption, outputCaption, inputCaption;
    juce::ComboBox deviceTypeBox, outputBox, inputBox;
    juce::TextButton driverSettingsButton;
    juce::String deviceErrorText;
    juce::String pendingDeviceType;
    bool updatingLists = false;
    std::uint64_t deviceRequestGeneration = 0;
    juce::Label title, subtitle;
    juce::Label deviceNameLine, deviceTypeLine, latencyLine, testToneLine, errorLine, midiActivityLine;
    juce::Label audioDeviceHeading, gmHeading;
    juce::Label soundSourceCaption;
    juce::Label gmStatusLine;
    juce::ComboBox gmBox;
    juce::Array<juce::MidiDeviceInfo> gmOutputDevices;
    juce::Label midiInputHeading;
    juce::TextButton testToneButton;
    juce::Rectangle<int> midiActivityDot;
    bool receivingMidi = false;

    // MIDI input card
    juce::Label midiDeviceCaption;
    juce::ComboBox midiInputBox;
    juce::TextButton inputPortsButton, refreshButton, disableButton;
    WheelIgnoringComboBox octaveBox, transposeBox;
    juce::Label octaveCaption, transposeCaption;
    juce::ToggleButton keyOverrideToggle;
    juce::Label keyOverrideLine;
    juce::Label midiInputStatusLine;

    // MIDI filter card
    juce::Label filterHeading;
    juce::ToggleButton aftertouchToggle, sysExToggle, programChangeToggle, pitchBendToggle;

    // MIDI recording card
    juce::Label recordHeading;
    juce::ToggleButton quantizeToggle;
    juce::Label gridCaption, minimumCaption;
    juce::ComboBox gridBox, minimumBox;
    juce::ToggleButton audioCaptureToggle;
    juce::Label recordModeCaption;
    juce::ComboBox recordModeBox;
    juce::Label recordStatusLine;

    juce::Array<juce::MidiDeviceInfo> midiInputDevices;
    std::array<juce::Rectangle<int>, 6> cardBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMidiSettingsPage)
};

// The display text of a record grid or minimum length in ticks ("1/16 (120 ticks)").
juce::String recordGridLabel (int ticks);

// The Audio tab's page for the settings window: AudioMidiSettingsPage when there is a main window.
std::unique_ptr<juce::Component> makeAudioMidiSettingsPage (MainComponent& owner);
