// AudioMidiSettingsPage: the "MIDI Input", "MIDI Recording" and "MIDI Filter" cards.
#include "settings/AudioSettingsPage.h"

#include "audio/MidiEngine.h"
#include "audio/MidiTakeRecorder.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "platform/MidiDeviceAccess.h"
#include "settings/SettingsUi.h"

namespace
{
constexpr int midiRecordGridChoices[] = { 30, 60, 80, 120, 160, 240, 480, 960 };
constexpr int midiMaxRecordTicks = 1920;
const juce::String midiAllInputsId { "__ALL__" }, midiCustomInputsId { "__CUSTOM__" }, midiDisabledInputsId { "__DISABLED__" };

// A number with a leading "+" above 0; 0 has no sign.
juce::String midiSignedNumber (int value) { return value > 0 ? "+" + juce::String (value) : juce::String (value); }

void styleMidiToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xfff2f2f3));
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff96969b));
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xffdbdbdf));
}



// Takes at most width from the left of row (what remains when less is left).
juce::Rectangle<int> takeMidiRowLeft (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (width); }
} // namespace

juce::String recordGridLabel (int ticks)
{
    const char* grid = nullptr;
    switch (ticks)
    {
        case 30: grid = "1/64"; break;
        case 60: grid = "1/32"; break;
        case 80: grid = "1/16T"; break;
        case 120: grid = "1/16"; break;
        case 160: grid = "1/8T"; break;
        case 240: grid = "1/8"; break;
        case 480: grid = "1/4"; break;
        case 960: grid = "1/2"; break;
        default: return juce::String (ticks) + uiText (" ticks", " ティック");
    }
    return uiText ("%1 (%2 ticks)", "%1（%2 ティック）").replace ("%1", grid).replace ("%2", juce::String (ticks));
}

void AudioMidiSettingsPage::buildMidiControls()
{
    auto& midi = owner.getMidiEngine();

    struct Text { juce::Label& label; const char* english; const char* japanese; void (*style) (juce::Label&); };
    const Text texts[] = {
        { midiInputHeading, "MIDI Input", "MIDI入力", SettingsUi::styleSectionHeading },
        { recordHeading, "MIDI Recording", "MIDI録音", SettingsUi::styleSectionHeading },
        { filterHeading, "MIDI Filter  \xe2\x80\x94  checked message types are ignored",
          "MIDIフィルター  —  チェックした種類は受け取りません", SettingsUi::styleSectionHeading },
        { midiDeviceCaption, "Device", "デバイス", SettingsUi::styleFieldLabel },
        { octaveCaption, "Octave shift", "オクターブシフト", SettingsUi::styleFieldLabel },
        { transposeCaption, "Transpose", "トランスポーズ", SettingsUi::styleFieldLabel },
        { gridCaption, "Grid", "グリッド", SettingsUi::styleFieldLabel },
        { minimumCaption, "Minimum note length", "最小ノート長", SettingsUi::styleFieldLabel },
        { recordModeCaption, "Record mode", "録音モード", SettingsUi::styleFieldLabel },
    };
    for (const auto& text : texts)
    {
        text.style (text.label);
        text.label.setText (uiText (text.english, text.japanese), juce::dontSendNotification);
        addAndMakeVisible (text.label);
    }
    for (auto* line : { &midiInputStatusLine, &keyOverrideLine, &recordStatusLine })
    {
        SettingsUi::styleBodyLabel (*line);
        addAndMakeVisible (*line);
    }

    // IDs for lookups by the self-tests and unit tests.
    const std::pair<juce::Component*, const char*> ids[] = {
        { &midiInputBox, "midiInputDevice" }, { &refreshButton, "midiRefresh" }, { &disableButton, "midiDisable" },
        { &inputPortsButton, "midiInputPorts" }, { &keyOverrideToggle, "midiKeyOverride" },
        { &octaveBox, "midiOctaveShift" }, { &transposeBox, "midiTranspose" },
        { &aftertouchToggle, "midiFilterAftertouch" }, { &sysExToggle, "midiFilterSysEx" },
        { &programChangeToggle, "midiFilterProgramChange" }, { &pitchBendToggle, "midiFilterPitchBend" },
        { &quantizeToggle, "recordQuantize" }, { &gridBox, "recordGrid" }, { &minimumBox, "recordMinimumLength" },
        { &recordModeBox, "recordMode" }, { &audioCaptureToggle, "recordAudioInput" },
    };
    for (const auto& [component, id] : ids)
        component->setComponentID (id);

    // ---- MIDI input
    for (auto* box : { &midiInputBox, static_cast<juce::ComboBox*> (&octaveBox), static_cast<juce::ComboBox*> (&transposeBox),
                       &gridBox, &minimumBox, &recordModeBox })
    {
        SettingsUi::styleSettingsCombo (*box);
        addAndMakeVisible (*box);
    }
    midiInputBox.onChange = [this]
    {
        auto& engine = owner.getMidiEngine();
        const int id = midiInputBox.getSelectedId();
        if (id == 1)
            engine.openAllInputs();
        else if (id == 2)
            engine.closeInputs();
        else if (id >= 100 && juce::isPositiveAndBelow (id - 100, midiInputDevices.size()))
            engine.openInput (midiInputDevices.getReference (id - 100).identifier);
        saveMidiInputChoice();
        refreshMidiDeviceLists();
    };

    refreshButton.setButtonText (uiText ("Refresh", "更新"));
    disableButton.setButtonText (uiText ("Disable", "無効化"));
    inputPortsButton.setButtonText (uiText ("Enable input ports...", "入力ポートを選択…"));
    SettingsUi::styleSettingsButton (refreshButton, juce::Colour (0xff27272b), juce::Colour (0xfff2f2f3));
    SettingsUi::styleSettingsButton (disableButton, juce::Colour (0xff27272b), juce::Colour (0xfff2f2f3));
    SettingsUi::styleSettingsButton (inputPortsButton, juce::Colour (0xff27272b), juce::Colour (0xffe6e6e9));
    refreshButton.onClick = [this] { refreshMidiDeviceLists(); };
    disableButton.onClick = [this]
    {
        owner.getMidiEngine().closeInputs();
        saveMidiInputChoice();
        refreshMidiDeviceLists();
    };
    inputPortsButton.onClick = [this] { showInputPortsMenu(); };
    for (auto* button : { &refreshButton, &disableButton, &inputPortsButton })
        addAndMakeVisible (*button);

    presentInputPortsMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> callback)
    {
        juce::PopupMenu copy (menu);
        copy.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&inputPortsButton), std::move (callback));
    };

    // ---- key override
    keyOverrideToggle.setButtonText (uiText ("Override key (octave shift / transpose)", "キーを上書き（オクターブシフト／トランスポーズ）"));
    keyOverrideToggle.setTooltip (uiText ("Off: every key sounds exactly as played on the keyboard. Turn on only to shift all incoming notes.",
                                          "オフ: 鍵盤で弾いた音のまま鳴ります。入力ノート全体をずらしたいときだけオンにしてください。"));
    for (int value = -4; value <= 4; ++value)
        octaveBox.addItem (juce::String (value), value + 5);
    for (int value = -12; value <= 12; ++value)
        transposeBox.addItem (juce::String (value), value + 13);
    keyOverrideToggle.setToggleState (midi.keyOverrideEnabled.load(), juce::dontSendNotification);
    octaveBox.setSelectedId (midi.octaveShift.load() + 5, juce::dontSendNotification);
    transposeBox.setSelectedId (midi.transpose.load() + 13, juce::dontSendNotification);
    keyOverrideToggle.onClick = [this] { applyKeyOverride(); };
    octaveBox.onChange = transposeBox.onChange = [this] { applyKeyOverride(); };

    // ---- filters
    struct Filter
    {
        juce::ToggleButton& toggle;
        std::atomic<bool>& flag;
        const char* english;
        const char* japanese;
        const char* tip;
        const char* tipJapanese;
    };
    const Filter filters[] = {
        { aftertouchToggle, midi.filterAftertouch, "Aftertouch", "アフタータッチ",
          "Key pressure sent by the keyboard after a note is held. Instruments use it for vibrato or swells. Check this only if your controller floods the input with pressure data.",
          "鍵盤を押し込んだ後に送られる圧力データ。音源はビブラートや音量変化に使います。コントローラーが圧力データを大量に垂れ流す場合だけチェックしてください。" },
        { sysExToggle, midi.filterSysEx, "SysEx", "SysEx",
          "Manufacturer-specific bulk data (patch dumps, device settings). It carries no notes, so it is discarded by default.",
          "メーカー独自の一括データ（音色ダンプや機器設定）。演奏情報は含まないため既定で捨てます。" },
        { programChangeToggle, midi.filterProgramChange, "Program Change", "プログラムチェンジ",
          "Patch-select messages. Blocking them stops the keyboard from switching the sound of the track you are playing.",
          "音色切り替えメッセージ。捨てると、鍵盤側の操作で演奏中トラックの音色が勝手に変わらなくなります。" },
        { pitchBendToggle, midi.filterPitchBend, "Pitch Bend", "ピッチベンド",
          "The pitch wheel. Blocking it keeps a drifting or badly centred wheel from detuning everything you play.",
          "ピッチホイール。中心がズレたホイールで演奏全体の音程が狂うのを防ぎたい時に捨てます。" },
    };
    for (const auto& filter : filters)
    {
        filter.toggle.setButtonText (uiText (filter.english, filter.japanese));
        filter.toggle.setTooltip (uiText (filter.tip, filter.tipJapanese));
        filter.toggle.setToggleState (filter.flag.load(), juce::dontSendNotification);
        auto* toggle = &filter.toggle;
        auto* flag = &filter.flag;
        filter.toggle.onClick = [this, toggle, flag]
        {
            flag->store (toggle->getToggleState());
            saveMidiFilters();
        };
    }

    // ---- recording
    quantizeToggle.setButtonText (uiText ("Quantize while recording", "録音中にクオンタイズ"));
    audioCaptureToggle.setButtonText (uiText ("Also capture audio input (mic/line) while recording",
                                              "録音時にオーディオ入力（マイク/ライン）も録音する"));
    for (const int ticks : midiRecordGridChoices)
    {
        gridBox.addItem (recordGridLabel (ticks), ticks);
        minimumBox.addItem (recordGridLabel (ticks), ticks);
    }
    recordModeBox.addItem (uiText ("Replace (overwrite existing notes)", "上書き（既存ノートを置き換え）"), 1);
    recordModeBox.addItem (uiText ("Overdub (layer on top of existing notes)", "オーバーダブ（既存ノートに重ねる）"), 2);
    recordModeBox.setSelectedId (owner.getMidiTakeRecorder().overdub ? 2 : 1, juce::dontSendNotification);
    audioCaptureToggle.setToggleState (owner.isAudioInputRecording(), juce::dontSendNotification);

    quantizeToggle.onClick = [this] { applyRecordOptions (true); };
    gridBox.onChange = minimumBox.onChange = [this] { applyRecordOptions (true); };
    recordModeBox.onChange = [this] { owner.setRecordOverdub (recordModeBox.getSelectedId() == 2); };
    audioCaptureToggle.onClick = [this] { owner.setAudioInputRecording (audioCaptureToggle.getToggleState()); };

    for (auto* toggle : { &keyOverrideToggle, &aftertouchToggle, &sysExToggle, &programChangeToggle, &pitchBendToggle,
                          &quantizeToggle, &audioCaptureToggle })
    {
        styleMidiToggle (*toggle);
        addAndMakeVisible (*toggle);
    }

    updateKeyOverrideText();
}

void AudioMidiSettingsPage::loadRecordOptions()
{
    const auto& recorder = owner.getMidiTakeRecorder();
    quantizeToggle.setToggleState (recorder.quantizeEnabled, juce::dontSendNotification);
    gridBox.setSelectedId (recorder.quantizeTick, juce::dontSendNotification);
    minimumBox.setSelectedId (recorder.minDurationTick, juce::dontSendNotification);
    // A stored value that is none of the choices is shown and applied as the default, not stored.
    if (gridBox.getSelectedId() == 0)
        gridBox.setSelectedId (120, juce::dontSendNotification);
    if (minimumBox.getSelectedId() == 0)
        minimumBox.setSelectedId (60, juce::dontSendNotification);
    applyRecordOptions (false);
}

void AudioMidiSettingsPage::layoutMidiCards (juce::Rectangle<int> input, juce::Rectangle<int> record, juce::Rectangle<int> filter)
{
    auto gap = [] (juce::Rectangle<int>& area, int size) { area.removeFromTop (size); };
    auto gapLeft = [] (juce::Rectangle<int>& row, int size) { row.removeFromLeft (size); };

    // "MIDI Input".
    midiInputHeading.setBounds (input.removeFromTop (26));
    gap (input, 6);
    {
        auto row = input.removeFromTop (48);
        midiDeviceCaption.setBounds (takeMidiRowLeft (row, 128));
        midiInputBox.setBounds (takeMidiRowLeft (row, 390));
        gapLeft (row, 12);
        refreshButton.setBounds (takeMidiRowLeft (row, 112));
        gapLeft (row, 10);
        disableButton.setBounds (takeMidiRowLeft (row, 112));
    }
    gap (input, 8);
    midiInputStatusLine.setBounds (input.removeFromTop (26));
    gap (input, 8);
    {
        auto row = input.removeFromTop (48);
        inputPortsButton.setBounds (takeMidiRowLeft (row, 280));
    }
    gap (input, 8);
    {
        auto row = input.removeFromTop (48);
        keyOverrideToggle.setBounds (takeMidiRowLeft (row, 400));
        gapLeft (row, 12);
        keyOverrideLine.setBounds (row);
    }
    gap (input, 8);
    {
        auto row = input.removeFromTop (48);
        octaveCaption.setBounds (takeMidiRowLeft (row, 162));
        octaveBox.setBounds (takeMidiRowLeft (row, 220));
        gapLeft (row, 16);
        transposeCaption.setBounds (takeMidiRowLeft (row, 162));
        transposeBox.setBounds (takeMidiRowLeft (row, 220));
    }

    // "MIDI Recording".
    recordHeading.setBounds (record.removeFromTop (28));
    gap (record, 8);
    {
        auto row = record.removeFromTop (48);
        quantizeToggle.setBounds (takeMidiRowLeft (row, juce::jmin (252, SettingsUi::toggleWidth (quantizeToggle))));
        gapLeft (row, 14);
        // Captions take the room their words need, at least their designed widths.
        gridCaption.setBounds (takeMidiRowLeft (row, juce::jmax (64, SettingsUi::textWidth (gridCaption))));
        gridBox.setBounds (takeMidiRowLeft (row, 190));
        gapLeft (row, 12);
        minimumCaption.setBounds (takeMidiRowLeft (row, juce::jmax (148, SettingsUi::textWidth (minimumCaption))));
        minimumBox.setBounds (takeMidiRowLeft (row, 190));
    }
    gap (record, 8);
    {
        auto row = record.removeFromTop (48);
        audioCaptureToggle.setBounds (takeMidiRowLeft (row, 520));
    }
    gap (record, 8);
    {
        auto row = record.removeFromTop (48);
        recordModeCaption.setBounds (takeMidiRowLeft (row, juce::jmax (120, SettingsUi::textWidth (recordModeCaption))));
        recordModeBox.setBounds (takeMidiRowLeft (row, 322));
    }
    gap (record, 8);
    recordStatusLine.setBounds (record.removeFromTop (28));

    // "MIDI Filter".
    filterHeading.setBounds (filter.removeFromTop (28));
    gap (filter, 8);
    {
        auto row = filter.removeFromTop (48);
        aftertouchToggle.setBounds (takeMidiRowLeft (row, 210));
        gapLeft (row, 10);
        sysExToggle.setBounds (takeMidiRowLeft (row, 150));
        gapLeft (row, 10);
        programChangeToggle.setBounds (takeMidiRowLeft (row, 250));
        gapLeft (row, 10);
        pitchBendToggle.setBounds (takeMidiRowLeft (row, 200));
    }
}

//==============================================================================
void AudioMidiSettingsPage::refreshMidiDeviceLists()
{
    refreshGmOutputList();

    auto& midi = owner.getMidiEngine();
    midiInputDevices = midi.getDeviceAccess().getInputDevices();
    midiInputBox.clear (juce::dontSendNotification);
    midiInputBox.addItem (uiText ("All MIDI inputs", "すべてのMIDI入力"), 1);
    midiInputBox.addItem (uiText ("Disabled", "無効"), 2);
    for (int i = 0; i < midiInputDevices.size(); ++i)
        midiInputBox.addItem (midiInputDevices.getReference (i).name, 100 + i);

    juce::String status;
    const auto selected = midi.getSelectedInput();
    if (midi.isAllInputsMode())
    {
        midiInputBox.setSelectedId (1, juce::dontSendNotification);
        status = uiText ("Current: All MIDI inputs", "現在: すべてのMIDI入力");
    }
    else if (selected == midiCustomInputsId)
    {
        midiInputBox.setText (uiText ("Selected input ports", "選択した入力ポート"), juce::dontSendNotification);
        status = uiText ("Enabled ports: ", "有効なポート数: ") + juce::String (midi.getCustomInputs().size());
    }
    else
    {
        int match = -1;
        if (selected.isNotEmpty())
            for (int i = 0; i < midiInputDevices.size() && match < 0; ++i)
                if (midiInputDevices.getReference (i).identifier == selected)
                    match = i;
        midiInputBox.setSelectedId (match >= 0 ? 100 + match : 2, juce::dontSendNotification);
        if (midiInputDevices.isEmpty())
            status = uiText ("No MIDI input devices found.", "MIDI入力デバイスが見つかりません。");
        else if (match < 0)
            status = uiText ("Current: Disabled", "現在: 無効");
        else
            status = uiText ("Current: ", "現在: ") + midiInputDevices.getReference (match).name;
    }
    midiInputStatusLine.setText (status, juce::dontSendNotification);
}

void AudioMidiSettingsPage::saveMidiInputChoice()
{
    auto& midi = owner.getMidiEngine();
    const auto selected = midi.getSelectedInput();
    const auto choice = midi.isAllInputsMode() ? midiAllInputsId : selected.isNotEmpty() ? selected : midiDisabledInputsId;
    const auto ports = midi.getCustomInputs().joinIntoString ("\n");
    SettingsUi::writeSettings ([&] (juce::PropertiesFile& settings)
    {
        settings.setValue ("midi.inputDeviceId", choice);
        settings.setValue ("midi.inputPorts", ports);
    });
}

void AudioMidiSettingsPage::showInputPortsMenu()
{
    auto& midi = owner.getMidiEngine();
    const auto devices = midi.getDeviceAccess().getInputDevices();

    auto ticked = midi.getCustomInputs();
    if (midi.getSelectedInput() != midiCustomInputsId)
    {
        // Outside custom mode the menu starts from the inputs listened to now.
        ticked.clear();
        for (const auto& info : devices)
            if (midi.isAllInputsMode() || info.identifier == midi.getSelectedInput())
                ticked.add (info.identifier);
    }

    juce::PopupMenu menu;
    for (int i = 0; i < devices.size(); ++i)
        menu.addItem (i + 1, devices.getReference (i).name, true, ticked.contains (devices.getReference (i).identifier));

    juce::Component::SafePointer<AudioMidiSettingsPage> page (this);
    presentInputPortsMenu (menu, [page, devices, ticked] (int result) mutable
    {
        if (page == nullptr || ! juce::isPositiveAndNotGreaterThan (result, devices.size()) || result == 0)
            return;
        const auto identifier = devices.getReference (result - 1).identifier;
        if (ticked.contains (identifier))
            ticked.removeString (identifier); // every occurrence, exact comparison
        else
            ticked.add (identifier);
        page->owner.getMidiEngine().openCustomInputs (ticked);
        page->saveMidiInputChoice();
        page->refreshMidiDeviceLists();
    });
}

void AudioMidiSettingsPage::applyKeyOverride()
{
    auto& midi = owner.getMidiEngine();
    midi.keyOverrideEnabled.store (keyOverrideToggle.getToggleState());
    midi.octaveShift.store (juce::jlimit (-4, 4, octaveBox.getSelectedId() - 5));
    midi.transpose.store (juce::jlimit (-12, 12, transposeBox.getSelectedId() - 13));
    updateKeyOverrideText();
    if (midi.onSettingsChanged)
        midi.onSettingsChanged();

    const bool enabled = midi.keyOverrideEnabled.load();
    const int octave = midi.octaveShift.load(), transpose = midi.transpose.load();
    SettingsUi::writeSettings ([&] (juce::PropertiesFile& settings)
    {
        settings.setValue ("midi.keyOverrideEnabled", enabled);
        settings.setValue ("midi.octaveShift", octave);
        settings.setValue ("midi.transpose", transpose);
    });
}

void AudioMidiSettingsPage::updateKeyOverrideText()
{
    auto& midi = owner.getMidiEngine();
    const bool on = midi.keyOverrideEnabled.load();
    for (auto* component : std::initializer_list<juce::Component*> { &octaveBox, &transposeBox, &octaveCaption, &transposeCaption })
        component->setEnabled (on);

    if (on)
    {
        const int octave = midi.octaveShift.load(), transpose = midi.transpose.load();
        keyOverrideLine.setText (uiText ("On: ", "オン: ") + midiSignedNumber (transpose + 12 * octave)
                                     + uiText (" semitones (octave ", " 半音（オクターブ ") + midiSignedNumber (octave)
                                     + uiText (", transpose ", "／トランスポーズ ") + midiSignedNumber (transpose)
                                     + uiText (")", "）"),
                                 juce::dontSendNotification);
    }
    else
    {
        keyOverrideLine.setText (uiText ("Off: keys sound as played", "オフ: 弾いた鍵盤のまま鳴ります"), juce::dontSendNotification);
    }
}

void AudioMidiSettingsPage::saveMidiFilters()
{
    auto& midi = owner.getMidiEngine();
    const bool aftertouch = midi.filterAftertouch.load(), sysEx = midi.filterSysEx.load();
    const bool program = midi.filterProgramChange.load(), pitchBend = midi.filterPitchBend.load();
    SettingsUi::writeSettings ([&] (juce::PropertiesFile& settings)
    {
        settings.setValue ("midi.filterAftertouch", aftertouch);
        settings.setValue ("midi.filterSysEx", sysEx);
        settings.setValue ("midi.filterProgramChange", program);
        settings.setValue ("midi.filterPitchBend", pitchBend);
    });
}

void AudioMidiSettingsPage::applyRecordOptions (bool save)
{
    auto& recorder = owner.getMidiTakeRecorder();
    const bool quantize = quantizeToggle.getToggleState();

    int grid = gridBox.getSelectedId();
    if (grid <= 0)
        grid = recorder.quantizeTick > 0 ? recorder.quantizeTick : 120;
    int minimum = minimumBox.getSelectedId();
    if (minimum <= 0)
        minimum = recorder.minDurationTick > 0 ? recorder.minDurationTick : 60;
    grid = juce::jmin (grid, midiMaxRecordTicks);
    minimum = juce::jmin (minimum, midiMaxRecordTicks);

    recorder.quantizeEnabled = quantize;
    recorder.quantizeTick = grid;
    recorder.minDurationTick = minimum;

    for (auto* component : std::initializer_list<juce::Component*> { &gridBox, &minimumBox, &gridCaption, &minimumCaption })
        component->setEnabled (quantize);

    if (save)
        SettingsUi::writeSettings ([&] (juce::PropertiesFile& settings)
        {
            settings.setValue ("midi.recordQuantizeEnabled", quantize);
            settings.setValue ("midi.recordQuantizeTick", grid);
            settings.setValue ("midi.recordMinDurationTick", minimum);
        });

    recordStatusLine.setText (uiText ("Record quantize: ", "録音クオンタイズ: ")
                                  + (quantize ? uiText ("ON (", "オン (") + recordGridLabel (grid) + ")"
                                                    + uiText (" / Minimum note length: ", " / 最小ノート長: ") + recordGridLabel (minimum)
                                              : uiText ("OFF", "オフ"))
                                  + uiText (" / Preserve velocity (1-127)", " / ベロシティ保持 (1-127)"),
                              juce::dontSendNotification);
}
