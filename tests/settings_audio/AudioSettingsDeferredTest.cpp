#include "AudioSettingsTestSupport.h"

using namespace velmora::test;

namespace
{
class AudioSettingsDeferred : public AudioSettingsTest
{
protected:
    // Picks an item as the user does (the box's change handler runs).
    static void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    static int typeId (juce::ComboBox& box, const juce::String& name)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                return box.getItemId (i);
        return 0;
    }

    void switchType (const juce::String& name)
    {
        auto& box = control<juce::ComboBox> ("audioDeviceType");
        choose (box, typeId (box, name));
    }

    bool waitForType (const juce::String& name)
    {
        return pumpUntil ([this, name]
        {
            return page != nullptr ? page->getPendingDeviceType().isEmpty() && devices().getCurrentAudioDeviceType() == name
                                   : devices().getCurrentAudioDeviceType() == name && devices().getCurrentAudioDevice() != nullptr;
        }, 3000);
    }
};
} // namespace

TEST_F (AudioSettingsDeferred, OnlyTheLastOfTwoQuickOutputChoicesIsApplied)
{
    startAudio ({ { "ASIO", [] (AudioSwitchTestType& type) { type.deviceNames = { "Out A", "Out B", "Out C" }; } } });
    openPage();
    ASSERT_EQ (devices().getCurrentAudioDevice()->getName(), "Out A");
    const int createdBefore = types["ASIO"]->devicesCreated;

    auto& outputBox = control<juce::ComboBox> ("audioOutputDevice");
    choose (outputBox, 101);
    EXPECT_EQ (devices().getCurrentAudioDevice()->getName(), "Out A"); // nothing reaches the driver at once
    juce::Thread::sleep (50); // without dispatching: the first request's step is not due yet
    choose (outputBox, 102);
    ASSERT_TRUE (pumpUntil ([this] { return devices().getCurrentAudioDevice() != nullptr
                                            && devices().getCurrentAudioDevice()->getName() == "Out C"; }));
    pump (250);
    EXPECT_EQ (types["ASIO"]->devicesCreated, createdBefore + 1);
    EXPECT_EQ (devices().getCurrentAudioDevice()->getName(), "Out C");
    EXPECT_EQ (outputBox.getText(), "Out C");
    EXPECT_EQ (page->getDeviceErrorText(), "");
    EXPECT_EQ (page->getDeviceRequestGeneration(), 2u);
}

TEST_F (AudioSettingsDeferred, ChoosingTheCurrentTypeAgainCancelsAPendingSwitch)
{
    startAudio ({ { "ASIO", {} }, { "JACK", {} } });
    openPage();
    auto* device = devices().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    switchType ("JACK");
    EXPECT_EQ (page->getPendingDeviceType(), "JACK");
    EXPECT_EQ (control<juce::ComboBox> ("audioDeviceType").getText(), "JACK");
    juce::Thread::sleep (40); // without dispatching: step A is not due yet
    switchType ("ASIO");
    EXPECT_EQ (page->getPendingDeviceType(), "");
    EXPECT_EQ (control<juce::ComboBox> ("audioDeviceType").getText(), "ASIO");

    pump (700);
    ASSERT_EQ (devices().getCurrentAudioDevice(), device);
    EXPECT_TRUE (device->isOpen());
    EXPECT_EQ (devices().getCurrentAudioDeviceType(), "ASIO");
    EXPECT_EQ (types["JACK"]->devicesCreated, 0);
}

TEST_F (AudioSettingsDeferred, ClosingThePageBetweenTheStepsStillSetsTheNewType)
{
    startAudio ({ { "ASIO", {} }, { "JACK", {} } });
    openPage();
    switchType ("JACK");
    ASSERT_TRUE (pumpUntil ([this] { return devices().getCurrentAudioDevice() == nullptr; }, 1000)); // step A closed it
    EXPECT_EQ (types["JACK"]->devicesCreated, 0);
    closePage();
    ASSERT_TRUE (waitForType ("JACK"));
    EXPECT_EQ (devices().getCurrentAudioDevice()->getTypeName(), "JACK");
}

TEST_F (AudioSettingsDeferred, ClosingThePageBeforeTheFirstStepLeavesTheDevice)
{
    startAudio ({ { "ASIO", {} }, { "JACK", {} } });
    openPage();
    auto* device = devices().getCurrentAudioDevice();
    switchType ("JACK");
    closePage();
    pump (700);
    EXPECT_EQ (devices().getCurrentAudioDevice(), device);
    EXPECT_EQ (devices().getCurrentAudioDeviceType(), "ASIO");
}

TEST_F (AudioSettingsDeferred, WindowsAudioTakesA2048BufferWhenOffered)
{
    const struct { const char* label; juce::Array<int> sizes; int refused; int expected; const char* error; } cases[] = {
        { "offers 2048", { 256, 512, 2048 }, 0, 2048, "" },
        { "without 2048", { 256, 512 }, 0, 256, "" },
        { "refuses 2048", { 256, 512, 2048 }, 2048, 256, "Buffer size refused" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh editor on a fresh device state for each case.
        closePage();
        editor.reset();
        store ([] (juce::PropertiesFile& s) { s.removeValue ("audioDeviceState"); });
        makeEditor();
        waitForIdle();
        midi().setDeviceAccess (&midiDevices);
        log.clear();

        startAudio ({ { "ASIO", {} }, { "Windows Audio", [&c] (AudioSwitchTestType& type)
                                        {
                                            type.bufferSizes = c.sizes;
                                            type.refusedBufferSize = c.refused;
                                        } } });
        ASSERT_EQ (devices().getCurrentAudioDeviceType(), "ASIO");
        openPage();
        switchType ("Windows Audio");
        ASSERT_TRUE (waitForType ("Windows Audio"));
        auto* device = devices().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.expected);
        EXPECT_EQ (page->getDeviceErrorText(), c.error);
        const bool logged = log.contains ("[AudioEngine] Windows Audio buffer change failed: Buffer size refused");
        EXPECT_EQ (logged, c.refused != 0);
        if (c.refused != 0)
            EXPECT_EQ (labelTextStartingWith ("Audio startup error"), "Audio startup error: Buffer size refused");
    }
}

TEST_F (AudioSettingsDeferred, NoAudioDeviceClosesTheDeviceAndTheCardSaysSo)
{
    startAudio ({ { "ASIO", {} } });
    openPage();
    ASSERT_TRUE (control ("audioDriverSettings").isVisible());
    choose (control<juce::ComboBox> ("audioOutputDevice"), 1);
    ASSERT_TRUE (pumpUntil ([this] { return devices().getCurrentAudioDevice() == nullptr; }, 2000));
    page->updateStatus();
    EXPECT_NE (findLabel (*page, "No output device"), nullptr);
    EXPECT_NE (findLabel (*page, "Select an audio output below."), nullptr);
    EXPECT_FALSE (control ("audioDriverSettings").isVisible());
    EXPECT_EQ (devices().getAudioDeviceSetup().outputDeviceName, "");
}

TEST_F (AudioSettingsDeferred, GeneralMidiOutputIsOpenedAndStored)
{
    startAudio ({ { "ASIO", {} } });
    openPage();
    auto& gmBox = control<juce::ComboBox> ("gmOutputDevice");
    ASSERT_EQ (gmBox.getNumItems(), 3);
    EXPECT_EQ (gmBox.getSelectedId(), 1);
    EXPECT_NE (findLabel (*page, "Current: built-in synth. Pick a GM device to play imported MIDI with real instrument sounds."), nullptr);

    choose (gmBox, 100);
    EXPECT_EQ (midi().getOutputIdentifier(), "out-gm");
    EXPECT_EQ (stored ("midi.gmOutputDeviceId"), "out-gm");
    EXPECT_EQ (gmBox.getSelectedId(), 100);
    EXPECT_NE (findLabel (*page, "Current: GM Synth"), nullptr);

    // The device vanished after the list was filled: it cannot be opened.
    midiDevices.outputs.remove (1);
    choose (gmBox, 101);
    EXPECT_EQ (midi().getOutputIdentifier(), "");
    EXPECT_EQ (stored ("midi.gmOutputDeviceId"), "");
    EXPECT_EQ (gmBox.getSelectedId(), 1);
    EXPECT_TRUE (log.contains ("Failed to open MIDI output: out-broken"));

    choose (gmBox, 100);
    choose (gmBox, 1);
    EXPECT_FALSE (midi().isOutputOpen());
    EXPECT_EQ (stored ("midi.gmOutputDeviceId"), "");
}

TEST_F (AudioSettingsDeferred, AFailedOutputChangeShowsItsErrorUntilALaterOneSucceeds)
{
    startAudio ({ { "ASIO", [] (AudioSwitchTestType& type) { type.deviceNames = { "Out A", "Out B" }; } } });
    openPage();
    types["ASIO"]->refusedBufferSize = 256; // the driver default that an output change asks for
    choose (control<juce::ComboBox> ("audioOutputDevice"), 101);
    ASSERT_TRUE (pumpUntil ([this] { return page->getDeviceErrorText().isNotEmpty(); }, 2000));
    EXPECT_EQ (page->getDeviceErrorText(), "Buffer size refused");
    EXPECT_EQ (labelTextStartingWith ("Audio startup error"), "Audio startup error: Buffer size refused");

    types["ASIO"]->refusedBufferSize = 0;
    choose (control<juce::ComboBox> ("audioOutputDevice"), 100);
    ASSERT_TRUE (pumpUntil ([this] { return devices().getCurrentAudioDevice() != nullptr; }, 2000));
    pump (50);
    EXPECT_EQ (page->getDeviceErrorText(), "");
    EXPECT_EQ (labelTextStartingWith ("Audio startup error"), "");
    EXPECT_EQ (devices().getCurrentAudioDevice()->getName(), "Out A");
}

TEST_F (AudioSettingsDeferred, ClosingTheSettingsWindowMidSwitchStillSetsTheNewType)
{
    startAudio ({ { "ASIO", {} }, { "JACK", {} } });
    editor->showSettingsDialog (0, {});
    auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (modal, nullptr);
    page = findChild<AudioMidiSettingsPage> (*modal);
    ASSERT_NE (page, nullptr);

    switchType ("JACK");
    ASSERT_TRUE (pumpUntil ([this] { return devices().getCurrentAudioDevice() == nullptr; }, 1000));
    page = nullptr;
    modal->exitModalState (0); // deletes the window and the page
    ASSERT_TRUE (waitForType ("JACK"));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
