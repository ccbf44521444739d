#include "settings/AudioSettingsPage.h"

#include "audio/AudioDeviceDefaults.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiEngine.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "platform/MidiDeviceAccess.h"
#include "settings/SettingsUi.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour audioCardAccents[] = { juce::Colour (0xffd99a5b), juce::Colour (0xffa583d9), juce::Colour (0xff9db26a),
                                     juce::Colour (0xff6f96cf), juce::Colour (0xffcf8a68), juce::Colour (0xff5fae9e) };
constexpr int audioCardHeights[] = { 240, 228, 146, 314, 252, 116 };
constexpr int audioMaxCardWidth = 1060;



// A label with its text through uiText and one of the settings styles.
void setUpAudioLabel (juce::Component& page, juce::Label& label, const char* english, const char* japanese,
                 void (*style) (juce::Label&))
{
    style (label);
    if (english != nullptr)
        label.setText (uiText (english, japanese), juce::dontSendNotification);
    page.addAndMakeVisible (label);
}

// One device row: caption at the left, the box right of it at most maxWidth wide.
void layoutAudioCaptionRow (juce::Rectangle<int> row, int captionWidth, juce::Label& caption, juce::Component& box, int maxWidth)
{
    caption.setBounds (row.removeFromLeft (captionWidth));
    box.setBounds (row.withWidth (juce::jmin (row.getWidth(), maxWidth)));
}

// A button of the given size at the right end of row, centred vertically; the rest of the row.
juce::Rectangle<int> placeAudioButtonAtRightEnd (juce::Rectangle<int> row, juce::Component& button, int width, int height)
{
    auto slot = row.removeFromRight (width);
    button.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (height, slot.getHeight())));
    return row;
}

juce::String audioOneDecimal (double value) { return juce::String (value, 1); }
} // namespace

//==============================================================================
AudioMidiSettingsPage::AudioMidiSettingsPage (MainComponent& ownerToUse) : owner (ownerToUse)
{
    setComponentID ("AudioMidiSettingsPage");

    buildAudioControls();
    buildMidiControls();

    owner.getMidiEngine().onDevicesChanged = [this]
    {
        refreshMidiDeviceLists();
        updateStatus();
    };

    refreshAudioDeviceLists (true);
    refreshMidiDeviceLists();
    loadRecordOptions();
    updateStatus();

    owner.getAudioEngine().getDeviceManager().addChangeListener (this);
    startTimer (timerIntervalMs);
}

AudioMidiSettingsPage::~AudioMidiSettingsPage()
{
    stopTimer();
    // The settings window can outlive the editor that opened it.
    if (ownerAlive != nullptr)
    {
        owner.getAudioEngine().getDeviceManager().removeChangeListener (this);
        owner.getMidiEngine().onDevicesChanged = nullptr;
    }
}

void AudioMidiSettingsPage::buildAudioControls()
{
    setUpAudioLabel (*this, title, "Audio Settings", "オーディオ設定", SettingsUi::stylePageTitle);
    setUpAudioLabel (*this, subtitle, "Check the output device and your MIDI keyboard here.",
                "音の出力先とMIDIキーボードの状態をここで確認できます。", SettingsUi::styleBodyLabel);
    setUpAudioLabel (*this, audioDeviceHeading, "Audio Device", "オーディオデバイス", SettingsUi::styleSectionHeading);
    setUpAudioLabel (*this, gmHeading, "MIDI Sound Source (GM)", "MIDI音源（GM）", SettingsUi::styleSectionHeading);
    setUpAudioLabel (*this, deviceTypeCaption, "Device type", "デバイス種別", SettingsUi::styleFieldLabel);
    setUpAudioLabel (*this, outputCaption, "Output device", "出力デバイス", SettingsUi::styleFieldLabel);
    setUpAudioLabel (*this, inputCaption, "Input device", "入力デバイス", SettingsUi::styleFieldLabel);
    setUpAudioLabel (*this, soundSourceCaption, "Sound source", "音源", SettingsUi::styleFieldLabel);

    for (auto* line : { &deviceTypeLine, &latencyLine, &testToneLine, &errorLine, &midiActivityLine, &gmStatusLine })
        setUpAudioLabel (*this, *line, nullptr, nullptr, SettingsUi::styleBodyLabel);
    setUpAudioLabel (*this, deviceNameLine, nullptr, nullptr, SettingsUi::styleBodyLabel);
    deviceNameLine.setFont (themeFont (20.0f, juce::Font::bold));
    deviceNameLine.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    // Device names and errors are cut, never squeezed.
    for (auto* line : { &deviceNameLine, &deviceTypeLine, &errorLine })
        line->setMinimumHorizontalScale (1.0f);
    errorLine.setJustificationType (juce::Justification::topLeft);
    errorLine.setColour (juce::Label::textColourId, juce::Colour (0xffcf8a68));

    deviceTypeBox.setComponentID ("audioDeviceType");
    outputBox.setComponentID ("audioOutputDevice");
    inputBox.setComponentID ("audioInputDevice");
    gmBox.setComponentID ("gmOutputDevice");
    testToneButton.setComponentID ("audioTestTone");
    for (auto* box : { &deviceTypeBox, &outputBox, &inputBox, &gmBox })
    {
        SettingsUi::styleSettingsCombo (*box);
        addAndMakeVisible (*box);
    }
    deviceTypeBox.onChange = [this]
    {
        if (! updatingLists)
            applyDeviceTypeChoice();
    };
    outputBox.onChange = inputBox.onChange = [this]
    {
        if (! updatingLists)
            applyAudioDeviceChoice();
    };
    gmBox.onChange = [this] { applyGmOutputChoice(); };

    driverSettingsButton.setComponentID ("audioDriverSettings");
    driverSettingsButton.setButtonText (uiText ("Open Driver Settings", "ドライバー設定を開く"));
    SettingsUi::styleSettingsButton (driverSettingsButton, juce::Colour (0xff27272b), juce::Colour (0xffe6e6e9));
    driverSettingsButton.onClick = [this] { openDriverSettings(); };
    addChildComponent (driverSettingsButton);

    testToneButton.setButtonText (uiText ("Play Test Tone", "テスト音を鳴らす"));
    SettingsUi::styleSettingsButton (testToneButton, juce::Colour (0xff27272b), juce::Colour (0xfff2f2f3));
    testToneLine.setComponentID ("audioTestToneResult");
    testToneButton.onClick = [this] { playTestTone(); };
    addAndMakeVisible (testToneButton);
}

//==============================================================================
bool AudioMidiSettingsPage::isHeadlessOutput (const juce::AudioIODevice& device)
{
    return device.getTypeName() == HeadlessAudioDeviceType::typeName;
}

juce::String AudioMidiSettingsPage::shownDeviceName (const juce::String& name)
{
    return displayedAudioDeviceName (name);
}

void AudioMidiSettingsPage::playTestTone()
{
    auto& engine = owner.getAudioEngine();
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    juce::String result;
    if (device == nullptr || ! device->isOpen())
    {
        result = uiText ("No output device: the test tone was not played.", "出力デバイスがないため、テスト音は鳴らしていません。");
    }
    else
    {
        engine.playTestTone (69, 0.35f, 0.18f);
        result = isHeadlessOutput (*device)
                     ? uiText ("Test tone sent to the headless output: no sound card, so nothing was heard.",
                               "テスト音をヘッドレス出力に送りました。サウンドカードがないため、音は聞こえません。")
                     : uiText ("Test tone (A4) played on ", "テスト音 (A4) を再生しました: ") + device->getName();
    }
    testToneLine.setText (result, juce::dontSendNotification);
    testToneLine.setTooltip (result);
}

void AudioMidiSettingsPage::paint (juce::Graphics& g)
{
    for (size_t i = 0; i < cardBounds.size(); ++i)
        if (! cardBounds[i].isEmpty())
            SettingsUi::paintCard (g, cardBounds[i], audioCardAccents[i]);

    if (midiActivityDot.getWidth() > 0 && midiActivityDot.getHeight() > 0)
    {
        g.setColour (receivingMidi ? juce::Colour (0xff2e8cff) : juce::Colour (0xffb8b8c0).withAlpha (0.55f));
        g.fillEllipse (midiActivityDot.toFloat());
    }
}

void AudioMidiSettingsPage::resized()
{
    auto content = getLocalBounds().reduced (18);
    title.setBounds (content.removeFromTop (36));
    subtitle.setBounds (content.removeFromTop (24));
    content.removeFromTop (10);

    const int cardWidth = juce::jmin (content.getWidth(), audioMaxCardWidth);
    for (size_t i = 0; i < cardBounds.size(); ++i)
    {
        cardBounds[i] = content.removeFromTop (audioCardHeights[i]).withWidth (cardWidth);
        if (i + 1 < cardBounds.size())
            content.removeFromTop (12);
    }

    auto interior = [] (juce::Rectangle<int> card) { return card.reduced (20, 16); };

    // Status card.
    {
        auto area = interior (cardBounds[0]);
        auto row = placeAudioButtonAtRightEnd (area.removeFromTop (48), testToneButton, 200, 32);
        row.removeFromRight (16);
        deviceNameLine.setBounds (row);
        deviceTypeLine.setBounds (area.removeFromTop (24));
        latencyLine.setBounds (area.removeFromTop (24));
        testToneLine.setBounds (area.removeFromTop (24));
        errorLine.setBounds (area.removeFromTop (56));
        auto activity = area.removeFromTop (24);
        auto dotColumn = activity.removeFromLeft (14);
        midiActivityDot = dotColumn.withSizeKeepingCentre (juce::jmin (9, dotColumn.getWidth()), juce::jmin (9, dotColumn.getHeight()));
        activity.removeFromLeft (6);
        midiActivityLine.setBounds (activity);
    }

    // "Audio Device" card.
    {
        auto area = interior (cardBounds[1]);
        audioDeviceHeading.setBounds (placeAudioButtonAtRightEnd (area.removeFromTop (46), driverSettingsButton, 232, 32));
        area.removeFromTop (8);
        const std::pair<juce::Label*, juce::ComboBox*> rows[] = { { &deviceTypeCaption, &deviceTypeBox },
                                                                  { &outputCaption, &outputBox },
                                                                  { &inputCaption, &inputBox } };
        for (const auto& [caption, box] : rows)
        {
            layoutAudioCaptionRow (area.removeFromTop (48), 150, *caption, *box, 610);
            area.removeFromTop (6);
        }
    }

    // "MIDI Sound Source (GM)" card.
    {
        auto area = interior (cardBounds[2]);
        gmHeading.setBounds (area.removeFromTop (26));
        area.removeFromTop (6);
        layoutAudioCaptionRow (area.removeFromTop (48), 128, soundSourceCaption, gmBox, 390);
        area.removeFromTop (8);
        gmStatusLine.setBounds (area.removeFromTop (26));
    }

    layoutMidiCards (interior (cardBounds[3]), interior (cardBounds[4]), interior (cardBounds[5]));
}

//==============================================================================
void AudioMidiSettingsPage::timerCallback()
{
    updateStatus();
}

void AudioMidiSettingsPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &owner.getAudioEngine().getDeviceManager())
        return;
    refreshAudioDeviceLists (false);
    updateStatus();
}

juce::AudioIODeviceType* AudioMidiSettingsPage::selectedDeviceType()
{
    const auto& types = owner.getAudioEngine().getDeviceTypes();
    const int index = deviceTypeBox.getSelectedId() - 1;
    return juce::isPositiveAndBelow (index, types.size()) ? types.getUnchecked (index) : nullptr;
}

void AudioMidiSettingsPage::refreshAudioDeviceLists (bool rescan)
{
    const juce::ScopedValueSetter<bool> guard (updatingLists, true);
    auto& manager = owner.getAudioEngine().getDeviceManager();

    deviceTypeBox.clear (juce::dontSendNotification);
    const auto& types = owner.getAudioEngine().getDeviceTypes();
    const auto wanted = pendingDeviceType.isNotEmpty() ? pendingDeviceType : manager.getCurrentAudioDeviceType();
    for (int i = 0; i < types.size(); ++i)
    {
        auto* type = types.getUnchecked (i);
        if (rescan)
            type->scanForDevices();
        deviceTypeBox.addItem (displayedAudioDeviceTypeName (type->getTypeName()), i + 1);
        if (type->getTypeName() == wanted)
            deviceTypeBox.setSelectedId (i + 1, juce::dontSendNotification);
    }
    if (deviceTypeBox.getSelectedId() == 0 && ! types.isEmpty())
        deviceTypeBox.setSelectedId (1, juce::dontSendNotification);

    outputBox.clear (juce::dontSendNotification);
    inputBox.clear (juce::dontSendNotification);
    outputBox.addItem (uiText ("No audio device", "オーディオデバイスなし"), 1);
    inputBox.addItem (uiText ("No audio input", "オーディオ入力なし"), 1);

    auto selectName = [] (juce::ComboBox& box, const juce::StringArray& names, const juce::String& name)
    {
        const int index = names.indexOf (name); // exact comparison, first match
        box.setSelectedId (index >= 0 ? 100 + index : 1, juce::dontSendNotification);
    };

    if (auto* type = selectedDeviceType())
    {
        const auto outputs = type->getDeviceNames (false);
        const auto inputs = type->getDeviceNames (true);
        for (int i = 0; i < outputs.size(); ++i)
            outputBox.addItem (shownDeviceName (outputs[i]), 100 + i);
        for (int i = 0; i < inputs.size(); ++i)
            inputBox.addItem (inputs[i], 100 + i);

        const auto setup = manager.getAudioDeviceSetup();
        selectName (outputBox, outputs, setup.outputDeviceName);
        const bool separate = type->hasSeparateInputsAndOutputs();
        inputCaption.setVisible (separate);
        inputBox.setVisible (separate);
        if (separate)
            selectName (inputBox, inputs, setup.inputDeviceName);
    }
    else
    {
        outputBox.setSelectedId (1, juce::dontSendNotification);
        inputBox.setSelectedId (1, juce::dontSendNotification);
        inputCaption.setVisible (false);
        inputBox.setVisible (false);
    }
}

void AudioMidiSettingsPage::updateStatus()
{
    auto& engine = owner.getAudioEngine();
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();

    const bool panel = device != nullptr && device->hasControlPanel();
    driverSettingsButton.setVisible (panel);
    driverSettingsButton.setEnabled (panel);

    latencyLine.setText ({}, juce::dontSendNotification);
    errorLine.setText ({}, juce::dontSendNotification);
    deviceTypeLine.setTooltip ({});

    if (device != nullptr)
    {
        deviceNameLine.setText (shownDeviceName (device->getName()), juce::dontSendNotification);
        deviceNameLine.setTooltip (shownDeviceName (device->getName()));
        deviceTypeLine.setText (isHeadlessOutput (*device) ? uiText ("No sound card: nothing will be heard",
                                                                      "サウンドカードなし: 音は聞こえません")
                                                           : device->getTypeName(),
                                juce::dontSendNotification);
        const auto rate = device->getCurrentSampleRate();
        const auto toMs = [rate] (int samples) { return rate > 0.0 ? samples * 1000.0 / rate : 0.0; };
        latencyLine.setText (uiText ("Reported latency: input ", "報告レイテンシー: 入力 ")
                                 + audioOneDecimal (toMs (device->getInputLatencyInSamples()))
                                 + uiText (" ms / output ", " ms / 出力 ")
                                 + audioOneDecimal (toMs (device->getOutputLatencyInSamples())) + uiText (" ms", nullptr),
                             juce::dontSendNotification);
        errorLine.setTooltip ({});
    }
    else
    {
        deviceNameLine.setText (uiText ("No output device", "出力デバイスなし"), juce::dontSendNotification);
        deviceNameLine.setTooltip ({});
        deviceTypeLine.setText (uiText ("Select an audio output below.", "下のオーディオデバイス設定で出力を選んでください。"),
                                juce::dontSendNotification);
    }

    auto error = deviceErrorText.isNotEmpty() ? deviceErrorText : engine.getLastDeviceError();
    if (device != nullptr && device->getLastError().isNotEmpty())
        error = device->getLastError();
    if (error.isNotEmpty())
    {
        const auto text = uiText ("Audio startup error: ", "オーディオ初期化エラー: ") + error;
        errorLine.setText (text, juce::dontSendNotification);
        errorLine.setTooltip (text);
    }

    auto& midi = owner.getMidiEngine();
    auto line = uiText ("MIDI input: ", "MIDI入力: ");
    const auto selected = midi.getSelectedInput();
    if (midi.isAllInputsMode())
        line << uiText ("All devices", "すべてのデバイス");
    else if (selected == "__CUSTOM__")
        line << uiText ("Selected input ports", "選択した入力ポート");
    else if (selected.isNotEmpty())
    {
        auto name = selected;
        for (const auto& info : midi.getDeviceAccess().getInputDevices())
            if (info.identifier == selected)
            {
                name = info.name;
                break;
            }
        line << name;
    }
    else
        line << uiText ("Disabled", "無効");

    const auto last = juce::jmax (midi.lastNoteInputMs.load(), midi.lastOtherInputMs.load());
    const bool receiving = last > 0.0 && midi.nowMs() - last < receivingWindowMs;
    if (receiving)
        line << uiText ("   - receiving notes", "　♪ 入力を検知中");
    midiActivityLine.setText (line, juce::dontSendNotification);

    if (receiving != receivingMidi)
    {
        receivingMidi = receiving;
        repaint();
    }
}

//==============================================================================
void AudioMidiSettingsPage::applyDeviceTypeChoice()
{
    auto* type = selectedDeviceType();
    if (type == nullptr)
        return;
    const auto name = type->getTypeName();
    auto& manager = owner.getAudioEngine().getDeviceManager();

    if (name == manager.getCurrentAudioDeviceType() && manager.getCurrentAudioDevice() != nullptr)
    {
        // Back to the running type while a switch waits: the switch is cancelled, nothing closes.
        if (pendingDeviceType.isNotEmpty())
        {
            ++deviceRequestGeneration;
            pendingDeviceType.clear();
            refreshAudioDeviceLists (false);
        }
        return;
    }

    owner.stopPlayback();
    owner.getAudioEngine().requestHardReset();
    const auto generation = ++deviceRequestGeneration;
    pendingDeviceType = name;

    juce::Component::SafePointer<AudioMidiSettingsPage> page (this);
    juce::Component::SafePointer<MainComponent> main (&owner);
    juce::Timer::callAfterDelay (deviceRequestDelayMs, [page, main, name, generation]
    {
        if (page == nullptr || page->deviceRequestGeneration != generation)
            return;
        page->owner.getAudioEngine().getDeviceManager().closeAudioDevice();
        page->updateStatus();
        juce::Timer::callAfterDelay (typeSwitchCloseDelayMs, [page, main, name, generation]
        {
            finishTypeSwitch (page, main, name, generation);
        });
    });
}

void AudioMidiSettingsPage::finishTypeSwitch (juce::Component::SafePointer<AudioMidiSettingsPage> page,
                                              juce::Component::SafePointer<MainComponent> main, const juce::String& name,
                                              std::uint64_t generation)
{
    // The settings window may be gone by now; the switch still completes while the main window lives.
    if (main == nullptr || (page != nullptr && page->deviceRequestGeneration != generation))
        return;

    auto& manager = main->getAudioEngine().getDeviceManager();
    for (auto* type : main->getAudioEngine().getDeviceTypes())
    {
        if (type->getTypeName() != name)
            continue;

        type->scanForDevices();
        manager.setCurrentAudioDeviceType (name, true);

        auto* device = manager.getCurrentAudioDevice();
        const auto previous = manager.getAudioDeviceSetup();
        if (name == windowsAudioTypeName && device != nullptr
            && device->getAvailableBufferSizes().contains (windowsAudioBufferSize)
            && previous.bufferSize != windowsAudioBufferSize)
        {
            auto setup = previous;
            setup.bufferSize = windowsAudioBufferSize;
            const auto error = manager.setAudioDeviceSetup (setup, true);
            if (error.isNotEmpty())
            {
                juce::Logger::writeToLog ("[AudioEngine] Windows Audio buffer change failed: " + error);
                const auto restoreError = manager.setAudioDeviceSetup (previous, true);
                if (page != nullptr)
                    page->deviceErrorText = restoreError.isNotEmpty() ? restoreError : error;
            }
            else if (page != nullptr)
            {
                page->deviceErrorText.clear();
            }
        }
        break;
    }

    if (page != nullptr)
    {
        page->pendingDeviceType.clear();
        page->refreshAudioDeviceLists (false);
        page->updateStatus();
    }
}

void AudioMidiSettingsPage::applyAudioDeviceChoice()
{
    auto* type = selectedDeviceType();
    auto& manager = owner.getAudioEngine().getDeviceManager();
    if (type == nullptr || type->getTypeName() != manager.getCurrentAudioDeviceType())
        return;

    const auto typeName = type->getTypeName();
    auto setup = manager.getAudioDeviceSetup();
    setup.sampleRate = 0.0;
    setup.bufferSize = typeName == windowsAudioTypeName ? windowsAudioBufferSize : 0;
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    setup.outputDeviceName = outputBox.getSelectedId() == 1 ? juce::String() : outputBox.getText();
    if (type->hasSeparateInputsAndOutputs())
        setup.inputDeviceName = inputBox.getSelectedId() == 1 ? juce::String() : inputBox.getText();
    else
        setup.inputDeviceName = setup.outputDeviceName;

    owner.stopPlayback();
    owner.getAudioEngine().requestHardReset();
    const auto generation = ++deviceRequestGeneration;

    juce::Component::SafePointer<AudioMidiSettingsPage> page (this);
    juce::Timer::callAfterDelay (deviceRequestDelayMs, [page, setup, typeName, generation]
    {
        if (page == nullptr || page->deviceRequestGeneration != generation)
            return;
        auto& deviceManager = page->owner.getAudioEngine().getDeviceManager();
        if (deviceManager.getCurrentAudioDeviceType() != typeName)
            return;
        page->deviceErrorText = deviceManager.setAudioDeviceSetup (setup, true);
        page->refreshAudioDeviceLists (false);
        page->updateStatus();
    });
}

void AudioMidiSettingsPage::openDriverSettings()
{
    auto* device = owner.getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    if (device == nullptr || ! device->hasControlPanel())
        return;
    device->showControlPanel();
    deviceErrorText.clear();
    refreshAudioDeviceLists (false);
    updateStatus();
}

//==============================================================================
void AudioMidiSettingsPage::refreshGmOutputList()
{
    auto& midi = owner.getMidiEngine();
    gmOutputDevices = midi.getDeviceAccess().getOutputDevices();

    gmBox.clear (juce::dontSendNotification);
    gmBox.addItem (uiText ("Built-in synth (simple)", "内蔵シンセ（簡易）"), 1);
    for (int i = 0; i < gmOutputDevices.size(); ++i)
        gmBox.addItem (gmOutputDevices.getReference (i).name, 100 + i);

    const auto open = midi.getOutputIdentifier();
    int id = 1;
    if (open.isNotEmpty())
        for (int i = 0; i < gmOutputDevices.size(); ++i)
            if (gmOutputDevices.getReference (i).identifier == open)
                id = 100 + i;
    gmBox.setSelectedId (id, juce::dontSendNotification);

    gmStatusLine.setText (id == 1 ? uiText ("Current: built-in synth. Pick a GM device to play imported MIDI with real instrument sounds.",
                                            "現在: 内蔵シンセ。GM音源を選ぶと、読み込んだMIDIを本物の楽器音で鳴らせます。")
                                  : uiText ("Current: ", "現在: ") + midi.getOutputName(),
                          juce::dontSendNotification);
}

void AudioMidiSettingsPage::applyGmOutputChoice()
{
    auto& midi = owner.getMidiEngine();
    const int index = gmBox.getSelectedId() - 100;
    juce::String stored;
    if (juce::isPositiveAndBelow (index, gmOutputDevices.size()))
    {
        const auto identifier = gmOutputDevices.getReference (index).identifier;
        if (midi.openOutput (identifier))
            stored = identifier;
    }
    else
    {
        midi.closeOutput();
    }

    SettingsUi::writeSettings ([&] (juce::PropertiesFile& settings) { settings.setValue ("midi.gmOutputDeviceId", stored); });
    refreshGmOutputList();
}

//==============================================================================
std::unique_ptr<juce::Component> makeAudioMidiSettingsPage (MainComponent& owner)
{
    return std::make_unique<AudioMidiSettingsPage> (owner);
}
