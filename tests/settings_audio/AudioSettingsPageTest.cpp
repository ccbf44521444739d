#include "AudioSettingsTestSupport.h"

using namespace velmora::test;

namespace
{
// The self-test's view of the Audio tab: an "ASIO" type with one device for input and output, a
// control panel and a 441-sample buffer.
class AudioSettings : public AudioSettingsTest
{
protected:
    void checkAudioTab (const juce::String& pngName)
    {
        startAudio ({ { "ASIO", [] (AudioSwitchTestType& type) { type.forcedBufferSize = 441; } },
                      { "Windows Audio", {} } });
        ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (devices().getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 441);
        openPage();

        AudioSettingsInspection found;
        inspectAudioSettingsTree (*settings, found);

        bool allPassed = true;
        testing::internal::CaptureStdout();
        reportSettingsCheck (allPassed, "device type box 610 wide",
                             found.deviceTypeBox != nullptr && found.deviceTypeBox->isVisible() && found.deviceTypeBox->getWidth() == 610);
        reportSettingsCheck (allPassed, "output box 610 wide",
                             found.outputDeviceBox != nullptr && found.outputDeviceBox->isVisible()
                                 && found.outputDeviceBox->getWidth() == 610);
        reportSettingsCheck (allPassed, "input box hidden", found.inputDeviceBox != nullptr && ! found.inputDeviceBox->isVisible());
        reportSettingsCheck (allPassed, "no device detail text", ! found.detailTextSeen);
        reportSettingsCheck (allPassed, "driver settings button", found.driverSettingsButtonMatches);

        ASSERT_NE (found.driverSettingsButton, nullptr);
        ASSERT_TRUE (found.driverSettingsButton->isEnabled());
        found.driverSettingsButton->onClick();
        reportSettingsCheck (allPassed, "driver panel opened once", types["ASIO"]->controlPanelOpens == 1);

        const auto file = snapshotFolder().getChildFile (pngName);
        reportSettingsCheck (allPassed, "snapshot written", saveSettingsSnapshotPng (*settings, file));
        const auto output = testing::internal::GetCapturedStdout();

        EXPECT_TRUE (allPassed) << output;
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (output).trim()).size(), 7);
        EXPECT_FALSE (juce::String (output).contains ("FAIL")) << output;
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), 1180);
        EXPECT_EQ (image.getHeight(), 780);

        // The status card shows the device and its latency, never the buffer or rate details.
        EXPECT_EQ (labelTextStartingWith ("Working"), "Working");
    }
};
} // namespace

TEST_F (AudioSettings, AsioTabInEnglish)
{
    checkAudioTab ("audio-settings-en.png");
    // The whole scrolling page, for looking at the MIDI cards below the fold.
    EXPECT_TRUE (saveSettingsSnapshotPng (*page, snapshotFolder().getChildFile ("audio-settings-page-en.png")));
    EXPECT_EQ (labelTextStartingWith ("Reported latency"), "Reported latency: input 0.0 ms / output 0.0 ms");
    EXPECT_EQ (control<juce::TextButton> ("audioDriverSettings").getButtonText(), "Open Driver Settings");
}

TEST_F (AudioSettings, AsioTabInJapanese)
{
    setLanguage (UiLanguage::Japanese);
    checkAudioTab ("audio-settings-ja.png");
    EXPECT_TRUE (saveSettingsSnapshotPng (*page, snapshotFolder().getChildFile ("audio-settings-page-ja.png")));
    EXPECT_EQ (control<juce::TextButton> ("audioDriverSettings").getButtonText(), juce::String::fromUTF8 ("ドライバー設定を開く"));
}

// Both latencies carry the unit of the language: in Russian "мс", never "ms" beside it.
TEST_F (AudioSettings, LatencyLineSpeaksRussian)
{
    setLanguage (UiLanguage::Russian);
    startAudio ({ { "ASIO", [] (AudioSwitchTestType& type)
                    {
                        type.inputLatencySamples = 441;
                        type.outputLatencySamples = 882;
                    } } });
    openPage();
    EXPECT_EQ (labelTextStartingWith (juce::String::fromUTF8 ("Заявленная задержка")),
               juce::String::fromUTF8 ("Заявленная задержка: вход 10.0 мс / выход 20.0 мс"));
}

TEST_F (AudioSettings, StatusCardShowsLatencyErrorsAndTheMidiMode)
{
    startAudio ({ { "ASIO", [] (AudioSwitchTestType& type)
                    {
                        type.inputLatencySamples = 441;
                        type.outputLatencySamples = 882;
                    } } });
    openPage();
    EXPECT_EQ (labelTextStartingWith ("Reported latency"), "Reported latency: input 10.0 ms / output 20.0 ms");
    EXPECT_EQ (labelTextStartingWith ("Audio startup error"), "");

    // A device's own last error shows as a start-up error.
    types["ASIO"]->openError = "Clock lost";
    page->updateStatus();
    EXPECT_EQ (labelTextStartingWith ("Audio startup error"), "Audio startup error: Clock lost");
    types["ASIO"]->openError = {};

    const struct { std::function<void (MidiEngine&)> mode; const char* line; } modes[] = {
        { [] (MidiEngine& m) { m.openAllInputs(); }, "MIDI input: All devices" },
        { [] (MidiEngine& m) { m.openCustomInputs ({ "in-a" }); }, "MIDI input: Selected input ports" },
        { [] (MidiEngine& m) { m.openInput ("in-b"); }, "MIDI input: Keys B" },
        { [] (MidiEngine& m) { m.openInput ("gone"); }, "MIDI input: gone" },
        { [] (MidiEngine& m) { m.closeInputs(); }, "MIDI input: Disabled" },
    };
    for (const auto& m : modes)
    {
        m.mode (midi());
        page->updateStatus();
        EXPECT_EQ (labelTextStartingWith ("MIDI input: "), m.line);
    }
}

TEST_F (AudioSettings, SeparateInputsShowTheInputBoxWithTheSetupsDevice)
{
    startAudio ({ { "ALSA", [] (AudioSwitchTestType& type)
                    {
                        type.separateInputsAndOutputs = true;
                        type.deviceNames = { "Speakers", "Headphones" };
                        type.inputDeviceNames = { "Mic", "Line" };
                    } } });
    openPage();
    auto& inputBox = control<juce::ComboBox> ("audioInputDevice");
    EXPECT_TRUE (inputBox.isVisible());
    EXPECT_EQ (inputBox.getNumItems(), 3);
    EXPECT_EQ (inputBox.getItemText (0), "No audio input");
    EXPECT_EQ (control<juce::ComboBox> ("audioOutputDevice").getText(), devices().getAudioDeviceSetup().outputDeviceName);
    EXPECT_FALSE (control ("audioDriverSettings").isVisible()); // no control panel outside "ASIO" here
}

TEST_F (AudioSettings, OpeningTheSettingsWindowOpensAClosedDevice)
{
    startAudio ({ { "ASIO", {} } });
    devices().closeAudioDevice();
    ASSERT_EQ (devices().getCurrentAudioDevice(), nullptr);

    int closed = 0;
    editor->showSettingsDialog (0, [&closed] { ++closed; });
    EXPECT_NE (devices().getCurrentAudioDevice(), nullptr);

    auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (modal, nullptr);
    EXPECT_NE (findChild<AudioMidiSettingsPage> (*modal), nullptr);
    modal->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&closed] { return closed == 1; }));
    pump (50);
    EXPECT_EQ (closed, 1);
}

TEST_F (AudioSettings, LookupsFollowTheShownTabOnly)
{
    startAudio ({ { "ASIO", {} } });
    settings = std::make_unique<SettingsComponent> (editor.get(), -1, false);
    EXPECT_EQ (findComponentById (*settings, "audioDeviceType"), nullptr);
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (findComponentById (*settings, "interfaceLanguage")), nullptr);
    settings = std::make_unique<SettingsComponent> (editor.get(), 0, false);
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (findComponentById (*settings, "audioDeviceType")), nullptr);
}

// On the headless output (no sound card) the status card says that nothing will be heard, and the
// test tone says where it went, in each language; the pictures are saved for looking at.
TEST_F (AudioSettings, HeadlessOutputSaysNothingWillBeHeard)
{
    editor->getAudioEngine().createDeviceTypes = []
    {
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> list;
        list.push_back (std::make_unique<HeadlessAudioDeviceType>());
        return list;
    };
    editor->reopenAudioDeviceIfClosed();
    ASSERT_NE (devices().getCurrentAudioDevice(), nullptr);

    struct Case { UiLanguage language; const char* png; const char* name; const char* line; const char* tone; const char* type; };
    const Case cases[] {
        { UiLanguage::English, "audio-headless-en.png", "Headless output", "No sound card: nothing will be heard",
          "Test tone sent to the headless output: no sound card, so nothing was heard.", "Headless" },
        { UiLanguage::Japanese, "audio-headless-ja.png", "ヘッドレス出力", "サウンドカードなし: 音は聞こえません",
          "テスト音をヘッドレス出力に送りました。サウンドカードがないため、音は聞こえません。", "ヘッドレス" },
        { UiLanguage::French, "audio-headless-fr.png", "Sortie sans interface", "Pas de carte son : rien ne sera entendu",
          "Son test envoyé à la sortie sans interface : pas de carte son, rien n’a été entendu.", "Sans interface" },
        { UiLanguage::Korean, "audio-headless-ko.png", "헤드리스 출력", "사운드 카드 없음: 아무 소리도 들리지 않습니다",
          "테스트 톤을 헤드리스 출력으로 보냈습니다. 사운드 카드가 없어 아무 소리도 들리지 않습니다.", "헤드리스" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.png);
        setLanguage (c.language);
        openPage();
        const auto name = juce::String::fromUTF8 (c.name);
        EXPECT_EQ (labelTextStartingWith (name), name);
        EXPECT_EQ (labelTextStartingWith (juce::String::fromUTF8 (c.line)), juce::String::fromUTF8 (c.line));
        EXPECT_EQ (control<juce::ComboBox> ("audioOutputDevice").getText(), name);
        EXPECT_EQ (control<juce::ComboBox> ("audioDeviceType").getText(), juce::String::fromUTF8 (c.type)); // the type in words too

        auto& result = control<juce::Label> ("audioTestToneResult");
        EXPECT_TRUE (result.getText().isEmpty());
        control<juce::TextButton> ("audioTestTone").onClick();
        EXPECT_EQ (result.getText(), juce::String::fromUTF8 (c.tone));
        EXPECT_TRUE (saveSettingsSnapshotPng (*settings, snapshotFolder().getChildFile (c.png)));
        closePage();
    }
}
