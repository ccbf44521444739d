#include "panels/InspectorComponent.h"

#include "audio/HeadlessAudioDevice.h"
#include "audio/AudioEngine.h"
#include "audio/MidiEngine.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "panels/InspectorLookAndFeel.h"
#include "panels/InspectorPresets.h"
#include "panels/InspectorVolumeFaders.h"
#include "panels/effects/EffectWindowSlots.h"
#include "ui/Theme.h"

namespace
{
void styleButton (juce::TextButton& button, const char* style, juce::Colour fill, juce::Colour offText, bool brighterOn)
{
    if (style != nullptr)
        button.getProperties().set ("inspectorStyle", style);
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, offText);
    if (brighterOn)
        button.setColour (juce::TextButton::textColourOnId, offText.brighter (0.08f));
}

void styleLabel (juce::Label& label, const juce::String& text, bool bold, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (localizedUiFont (13.0f, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
}

juce::Colour roleColour (const juce::String& role)
{
    juce::uint32 argb = 0xff6f96cf;
    if (role == "drums") argb = 0xff9db26a;
    else if (role == "bass") argb = 0xff6f96cf;
    else if (role == "melody") argb = 0xffa583d9;
    else if (role == "chords") argb = 0xff5fae9e;
    else if (role == "pad") argb = 0xffd99a5b;
    return juce::Colour (argb).withBrightness (0.88f);
}

// A take of at most `amount` from the top, never more than what is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount) { return area.removeFromTop (std::min (amount, area.getHeight())); }

juce::String midiInputText (MidiEngine& midi)
{
    juce::String text;
    const auto selected = midi.getSelectedInput();
    if (midi.isAllInputsMode())
        text = uiText ("All MIDI inputs", "すべての MIDI 入力");
    else if (selected == "__CUSTOM__")
        text = uiText ("Selected input ports", "選択した入力ポート");
    else
    {
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            if (selected.isNotEmpty() && device.identifier == selected)
                text = device.name;
        if (text.isEmpty())
            text = uiText ("Disabled", "無効");
    }

    if (midi.keyOverrideEnabled.load())
    {
        const auto shift = midi.octaveShift.load() * 12 + midi.transpose.load();
        if (shift != 0)
            text << "  " << uiText ("Key ", "キー ") << (shift > 0 ? "+" : "") << juce::String (shift);
    }
    return text;
}

juce::String audioOutputText (AudioEngine& engine)
{
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    if (device == nullptr || device->getActiveOutputChannels().isZero())
        return uiText ("Output disabled", "出力無効");
    return displayedAudioDeviceName (device->getName());
}
} // namespace

InspectorComponent::InspectorComponent (MainComponent& o) : owner (o)
{
    setName ("InspectorComponent");
    trackNameLabel.setComponentID ("trackName");
    changeInstrumentButton.setComponentID ("instrumentValue");
    setLookAndFeel (&InspectorLookAndFeel::getShared());

    styleLabel (trackHeading, uiText ("TRACK", "トラック"), true, juce::Colour (0xffe4e4e7));
    styleLabel (trackNameLabel, {}, false, juce::Colours::white);
    styleLabel (roleLabel, {}, true, juce::Colour (0xffc9c9cd));
    for (auto* label : { &trackHeading, &trackNameLabel, &roleLabel })
        addAndMakeVisible (*label);

    const std::pair<juce::TextButton*, juce::String> stateButtons[] = {
        { &muteButton, uiText ("Mute selected track", "選択トラックをミュート") },
        { &soloButton, uiText ("Solo selected track", "選択トラックをソロ") },
        { &instrumentEditorButton, uiText ("Open VST editor / choose instrument", "VST エディターを開く / 音源を選ぶ") },
    };
    for (const auto& [button, tip] : stateButtons)
    {
        styleButton (*button, "trackState", juce::Colour (0xff28282c), juce::Colour (0xffe4e4e7), true);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff383840));
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setTriggeredOnMouseDown (true);
        button->setClickingTogglesState (false);
        button->setTooltip (tip);
        addAndMakeVisible (*button);
    }

    faders = std::make_unique<VolumeFadersComponent> (*this, owner);
    addAndMakeVisible (*faders);

    styleLabel (instrumentHeading, uiText ("INSTRUMENT", "音源"), true, juce::Colour (0xffe4e4e7));
    styleLabel (instrumentLabel, {}, false, juce::Colours::white);
    styleLabel (instrumentDetailLabel, {}, false, juce::Colour (0xffe4e4e7));
    instrumentLabel.setJustificationType (juce::Justification::centredLeft);
    instrumentDetailLabel.setJustificationType (juce::Justification::centredLeft);
    for (auto* label : { &instrumentHeading, &instrumentLabel, &instrumentDetailLabel })
        addChildComponent (*label);

    for (auto* button : { &midiInputButton, &audioOutputButton })
    {
        styleButton (*button, "routing", juce::Colour (0xff101012), juce::Colour (0xffe4e4e7), false);
        addChildComponent (*button);
    }
    midiInputButton.setTooltip (uiText ("Configure MIDI input: all devices, one device, or disabled (app-wide)",
                                        "MIDI 入力を設定: すべてのデバイス、1 台、または無効 (アプリ全体)"));
    audioOutputButton.setTooltip (uiText ("Configure audio output device, channels, sample rate and buffer size (app-wide)",
                                          "オーディオ出力デバイス、チャンネル、サンプルレート、バッファサイズを設定 (アプリ全体)"));

    styleButton (changeInstrumentButton, "instrumentValue", juce::Colour (0xff101012), juce::Colours::white, true);
    changeInstrumentButton.setButtonText (uiText ("Change Instrument", "音源を変更"));
    changeInstrumentButton.setTooltip (uiText ("Assign or replace the instrument for this track", "このトラックの音源を割り当てまたは置き換え"));
    styleButton (deleteTrackButton, "utility", juce::Colour (0xff232326).withAlpha (0.72f), juce::Colour (0xfff2f2f3), true);
    deleteTrackButton.setButtonText (uiText ("Delete Track", "トラックを削除"));
    deleteTrackButton.setTooltip (uiText ("Delete the selected track", "選択トラックを削除"));
    addAndMakeVisible (changeInstrumentButton);
    addAndMakeVisible (deleteTrackButton);

    const juce::String cardTexts[] = { "EQ", uiText ("Compressor", "コンプレッサー"), uiText ("Reverb", "リバーブ"),
                                       uiText ("Delay", "ディレイ") };
    const juce::String cardTips[] = {
        uiText ("Click to turn EQ on/off; double-click to edit", "クリックで EQ のオン/オフ、ダブルクリックで編集"),
        uiText ("Click to turn Compressor on/off; double-click to edit", "クリックでコンプレッサーのオン/オフ、ダブルクリックで編集"),
        uiText ("Click to turn Reverb on/off; double-click to edit", "クリックでリバーブのオン/オフ、ダブルクリックで編集"),
        uiText ("Click to turn Delay on/off; double-click to edit", "クリックでディレイのオン/オフ、ダブルクリックで編集"),
    };
    for (int i = 0; i < 4; ++i)
    {
        auto& c = *card (i);
        styleButton (c, "effectCard", juce::Colour (0xff1a1a1c), juce::Colour (0xfff2f2f3), true);
        c.setButtonText (cardTexts[i]);
        c.setTooltip (cardTips[i]);
        addAndMakeVisible (c);
    }

    for (auto& label : summaryLabels)
    {
        styleLabel (label, {}, false, juce::Colour (0xffb8b8c0));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
        addChildComponent (label);
    }

    styleButton (fxChainToggle, nullptr, juce::Colour (0xff1e1e24), juce::Colour (0xffe4e4e7), false);
    fxChainToggle.setButtonText (uiText ("+  Add Effect", "+  エフェクトを追加"));
    addChildComponent (fxChainToggle);
    styleButton (addEffectButton, "compactCta", juce::Colour (0xff1a1a1c), juce::Colour (0xfff2f2f3), true);
    addEffectButton.setButtonText (uiText ("+  Add Effect", "+  エフェクトを追加"));
    addAndMakeVisible (addEffectButton);

    effectWindows = std::make_unique<EffectWindowSlots> (owner);

    installActions();
    buildBrowser();
    owner.getAudioEngine().getDeviceManager().addChangeListener (this);

    resized();
    repaint();
}

InspectorComponent::~InspectorComponent()
{
    owner.getAudioEngine().getDeviceManager().removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void InspectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The output device changed (opened, switched, lost): the routing box names the new one.
    audioOutputButton.setButtonText (audioOutputText (owner.getAudioEngine()));
}

juce::TextButton* InspectorComponent::card (int index) noexcept
{
    juce::TextButton* cards[] = { &eqCard, &compCard, &reverbCard, &delayCard };
    return cards[juce::jlimit (0, 3, index)];
}

int InspectorComponent::getTrackInsertEffectCount() const
{
    const auto& song = std::as_const (owner.getProject());
    const auto index = owner.getSelectedTrack();
    return index >= 0 && index < (int) song.tracks.size() ? (int) song.tracks[(size_t) index].fxChain.size() : 0;
}

int InspectorComponent::getMasterInsertEffectCount() const
{
    return (int) std::as_const (owner.getProject()).masterFxChain.size();
}

void InspectorComponent::openTrackEqWindow() { effectWindows->openTrackEqWindow(); }
void InspectorComponent::openTrackCompressorWindow() { effectWindows->openTrackCompressorWindow(); }
void InspectorComponent::openTrackReverbWindow() { effectWindows->openTrackReverbWindow(); }
void InspectorComponent::openTrackDelayWindow() { effectWindows->openTrackDelayWindow(); }
void InspectorComponent::openMasterEqWindow() { effectWindows->openMasterEqWindow(); }
void InspectorComponent::openMasterCompressorWindow() { effectWindows->openMasterCompressorWindow(); }

void InspectorComponent::openTrackEffectWindowById (const juce::String& slotId)
{
    const auto id = slotId.toLowerCase();
    if (id == "eq") openTrackEqWindow();
    else if (id == "comp" || id == "compressor") openTrackCompressorWindow();
    else if (id == "reverb") openTrackReverbWindow();
    else if (id == "delay") openTrackDelayWindow();
}

void InspectorComponent::openMasterEffectWindowById (const juce::String& slotId)
{
    const auto id = slotId.toLowerCase();
    if (id == "master_eq") openMasterEqWindow();
    else if (id == "master_compressor") openMasterCompressorWindow();
}

void InspectorComponent::refreshFromSelection()
{
    effectWindows->closeWindowsWithoutTheirTrack();
    midiInputButton.setButtonText (midiInputText (owner.getMidiEngine()));
    audioOutputButton.setButtonText (audioOutputText (owner.getAudioEngine()));

    const auto& song = std::as_const (owner.getProject());
    const auto index = owner.getSelectedTrack();
    if (index < 0 || index >= (int) song.tracks.size())
    {
        trackNameLabel.setText (uiText ("No Track", "トラックなし"), juce::dontSendNotification);
        roleLabel.setText ({}, juce::dontSendNotification);
        instrumentLabel.setText ("-", juce::dontSendNotification);
        instrumentDetailLabel.setText ({}, juce::dontSendNotification);
        changeInstrumentButton.setButtonText (uiText ("Change Instrument", "音源を変更"));
        changeInstrumentButton.setEnabled (false);
        deleteTrackButton.setEnabled (false);
        faders->repaint();
        return;
    }

    const auto& track = song.tracks[(size_t) index];
    trackNameLabel.setText (track.name, juce::dontSendNotification);
    roleLabel.setText (track.role.toUpperCase(), juce::dontSendNotification);
    roleLabel.setColour (juce::Label::textColourId, roleColour (track.role));

    muteButton.getProperties().set ("trackStateActive", track.muted);
    muteButton.setColour (juce::TextButton::buttonColourId,
                          track.muted ? juce::Colour (0xffef4444).withAlpha (0.66f) : juce::Colour (0xff28282c));
    muteButton.setColour (juce::TextButton::textColourOffId, track.muted ? juce::Colours::white : juce::Colour (0xffe4e4e7));
    soloButton.getProperties().set ("trackStateActive", track.solo);
    soloButton.setColour (juce::TextButton::buttonColourId,
                          track.solo ? juce::Colour (0xffe2a55e).withAlpha (0.78f) : juce::Colour (0xff28282c));
    soloButton.setColour (juce::TextButton::textColourOffId, track.solo ? juce::Colour (0xff111317) : juce::Colour (0xffe4e4e7));
    instrumentEditorButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff28282c));
    instrumentEditorButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffc9c9cd));
    for (auto* b : { &muteButton, &soloButton, &instrumentEditorButton })
        b->repaint();

    const auto& instrument = track.instrument;
    const auto instrumentText = instrument.kind == "builtin_synth"
                                        && (instrument.preset.isEmpty() || instrument.preset == "Built-in Synth")
                                    ? uiText ("Built-in Synth", "内蔵シンセ")
                                    : instrumentDisplayName (instrument);
    instrumentLabel.setText (instrumentText, juce::dontSendNotification);
    instrumentLabel.setTooltip (instrumentText);
    deleteTrackButton.setEnabled (true);

    changeInstrumentButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff101012));
    // The program names the sound, except the built-in presets' "Built-in Synth", which only says
    // which engine plays it: then the preset's own name is shown.
    const bool engineOnly = instrument.kind == "builtin_synth" && instrument.pluginProgramName == "Built-in Synth";
    const auto programName = engineOnly ? juce::String() : instrument.pluginProgramName;
    changeInstrumentButton.setButtonText (programName.isNotEmpty() ? programName : instrumentText);
    changeInstrumentButton.setTooltip (instrumentText + " / " + programName + "\n"
                                       + uiText ("Click to change the instrument", "クリックで音源を変更"));
    changeInstrumentButton.setEnabled (true);

    const juce::String cardTexts[] = { "EQ", uiText ("Compressor", "コンプレッサー"), uiText ("Reverb", "リバーブ"),
                                       uiText ("Delay", "ディレイ") };
    const bool states[] = { track.eq.eqEnabled, track.comp.enabled, track.reverb.enabled, track.delay.enabled };
    for (int i = 0; i < 4; ++i)
    {
        card (i)->setButtonText (cardTexts[i]);
        card (i)->setToggleState (states[i], juce::dontSendNotification);
    }

    effectWindows->refreshVisibleWindows();
    rebuildInsertEffectRows();
    recentList.updateContent();
    presetList.updateContent();
    resized();
    repaint();
    faders->repaint();
}

void InspectorComponent::setCardStyle (bool stacked)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto off = card (i)->findColour (juce::TextButton::textColourOffId);
        card (i)->setColour (juce::TextButton::textColourOnId, stacked ? off : off.brighter (0.08f));
    }
}

void InspectorComponent::resized()
{
    if (collapsed)
        return;
    // Kept current but never placed (also after an expand made every child visible).
    for (auto* c : std::initializer_list<juce::Component*> { &instrumentHeading, &instrumentLabel,
                                                            &instrumentDetailLabel, &fxChainToggle })
        c->setVisible (false);
    for (auto& label : summaryLabels)
        label.setVisible (false);
    for (auto* c : std::initializer_list<juce::Component*> { &recentTabButton, &presetsTabButton, &recentList,
                                                            &collectionBox, &addCollectionButton, &deleteCollectionButton,
                                                            &renameCollectionButton, &presetList })
        c->setVisible (false);

    const bool stacked = isStackedLayout (getWidth(), getHeight());
    midiInputButton.setVisible (stacked);
    audioOutputButton.setVisible (stacked);
    if (stacked)
        layoutStacked();
    else
        layoutSideBySide();
}

void InspectorComponent::layoutStacked()
{
    auto content = getLocalBounds().reduced (20, 12);
    const auto width = content.getWidth();
    takeTop (content, 20);
    takeTop (content, 18);
    trackNameLabel.setBounds (takeTop (content, 38).reduced (12, 0));
    takeTop (content, 8 + 18);
    changeInstrumentButton.setBounds (takeTop (content, 38));
    takeTop (content, 8 + 18);
    midiInputButton.setBounds (takeTop (content, 38));
    takeTop (content, 8 + 18);
    audioOutputButton.setBounds (takeTop (content, 38));
    takeTop (content, 12);
    auto stateRow = takeTop (content, 38);
    const auto buttonWidth = std::max (32, (width - 12) / 3);
    for (auto* b : { &muteButton, &soloButton, &instrumentEditorButton })
    {
        b->setBounds (stateRow.removeFromLeft (std::min (buttonWidth, stateRow.getWidth())));
        stateRow.removeFromLeft (std::min (6, stateRow.getWidth()));
    }
    takeTop (content, 12 + 18);

    const auto deleteArea = getLocalBounds().reduced (20, 18);
    deleteTrackButton.setBounds (deleteArea.withTop (std::max (deleteArea.getY(), deleteArea.getBottom() - 34)));

    const bool withCards = getHeight() >= 720;
    if (! withCards)
    {
        const auto bottom = deleteTrackButton.getY() - 10;
        faders->setBounds (content.getX(), content.getY(), width, std::max (96, bottom - content.getY()));
    }
    else
    {
        faders->setBounds (takeTop (content, 210));
        takeTop (content, 20);
        const auto cardWidth = (width - 6) / 2;
        for (int row = 0; row < 2; ++row)
        {
            auto line = takeTop (content, 42);
            card (row * 2)->setBounds (line.removeFromLeft (std::min (cardWidth, line.getWidth())));
            line.removeFromLeft (std::min (6, line.getWidth()));
            card (row * 2 + 1)->setBounds (line.removeFromLeft (std::min (cardWidth, line.getWidth())));
            if (row == 0)
                takeTop (content, 6);
        }
        takeTop (content, 8);
        addEffectButton.setBounds (takeTop (content, 32));
    }

    for (int i = 0; i < 4; ++i)
        card (i)->setVisible (withCards);
    addEffectButton.setVisible (withCards);
    for (auto* c : std::initializer_list<juce::Component*> { &trackNameLabel, &changeInstrumentButton, &muteButton,
                                                            &soloButton, &instrumentEditorButton, faders.get(),
                                                            &deleteTrackButton })
        c->setVisible (true);
    trackHeading.setVisible (false);
    roleLabel.setVisible (false);
    for (auto& row : insertRows)
        for (auto* b : { row.toggle.get(), row.name.get(), row.remove.get() })
            b->setVisible (false);

    setCardStyle (true);
    trackHeading.setFont (localizedUiFont (14.0f, juce::Font::bold));
    trackNameLabel.setFont (localizedUiFont (15.0f));
    roleLabel.setFont (localizedUiFont (14.0f, juce::Font::bold));
    instrumentHeading.setFont (localizedUiFont (14.0f, juce::Font::bold));
    instrumentLabel.setFont (localizedUiFont (15.0f));
    instrumentDetailLabel.setFont (localizedUiFont (14.0f));
}

void InspectorComponent::layoutSideBySide()
{
    auto area = getLocalBounds().reduced (10);
    const auto leftWidth = std::min (area.getWidth(), juce::jlimit (240, 320, getWidth() / 4));
    const auto leftColumn = area.removeFromLeft (leftWidth);
    area.removeFromLeft (std::min (10, area.getWidth()));
    const auto rightColumn = area;

    auto left = leftColumn.reduced (12, 10);
    trackHeading.setBounds (takeTop (left, 14));
    trackNameLabel.setBounds (takeTop (left, 26));
    roleLabel.setBounds (takeTop (left, 16));
    takeTop (left, 5);
    auto stateRow = takeTop (left, 26);
    const auto half = (stateRow.getWidth() - 6) / 2;
    muteButton.setBounds (stateRow.removeFromLeft (std::max (0, half)));
    stateRow.removeFromLeft (std::min (6, stateRow.getWidth()));
    soloButton.setBounds (stateRow.removeFromLeft (std::max (0, std::min (half, stateRow.getWidth()))));
    takeTop (left, 6);
    faders->setBounds (takeTop (left, 150));
    takeTop (left, 7);
    changeInstrumentButton.setBounds (takeTop (left, 34));

    for (auto* c : std::initializer_list<juce::Component*> { &trackHeading, &trackNameLabel, &roleLabel, &muteButton,
                                                            &soloButton, faders.get(), &changeInstrumentButton })
        c->setVisible (true);
    instrumentEditorButton.setVisible (false);
    deleteTrackButton.setVisible (false);
    fxChainToggle.setVisible (false);

    auto right = rightColumn.reduced (12, 10);
    takeTop (right, 4);
    const auto w = right.getWidth();
    if (w < 430)
    {
        const auto cellWidth = (w - 8) / 2;
        for (int row = 0; row < 2; ++row)
        {
            auto line = takeTop (right, 42);
            for (int col = 0; col < 2; ++col)
            {
                const auto cell = line.removeFromLeft (std::min (cellWidth, line.getWidth()));
                card (row * 2 + col)->setBounds (cell.reduced (0, 1));
                line.removeFromLeft (std::min (8, line.getWidth()));
            }
            if (row == 0)
                takeTop (right, 6);
        }
    }
    else
    {
        const auto cellWidth = (w - 24) / 4;
        auto line = takeTop (right, 46);
        for (int i = 0; i < 4; ++i)
        {
            const auto cell = line.removeFromLeft (std::min (cellWidth, line.getWidth()));
            card (i)->setBounds (cell.reduced (0, 1));
            line.removeFromLeft (std::min (8, line.getWidth()));
        }
    }
    for (int i = 0; i < 4; ++i)
        card (i)->setVisible (true);
    takeTop (right, 8);

    const auto addArea = rightColumn.reduced (12, 10);
    addEffectButton.setBounds (addArea.withTop (std::max (addArea.getY(), addArea.getBottom() - 34)));
    addEffectButton.setVisible (true);

    if (fxChainVisible && ! insertRows.empty())
    {
        auto list = takeTop (right, std::max (28, right.getHeight() - 34));
        for (auto& row : insertRows)
        {
            auto r = takeTop (list, 28);
            takeTop (list, 2);
            row.toggle->setBounds (r.removeFromLeft (std::min (44, r.getWidth())));
            r.removeFromLeft (std::min (4, r.getWidth()));
            row.remove->setBounds (r.removeFromRight (std::min (28, r.getWidth())));
            r.removeFromRight (std::min (4, r.getWidth()));
            row.name->setBounds (r);
            for (auto* b : { row.toggle.get(), row.name.get(), row.remove.get() })
                b->setVisible (true);
        }
    }
    else
    {
        for (auto& row : insertRows)
            for (auto* b : { row.toggle.get(), row.name.get(), row.remove.get() })
                b->setVisible (false);
    }

    setCardStyle (false);
}

void InspectorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151618));
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());

    if (collapsed)
    {
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (localizedUiFont (15.0f, juce::Font::bold));
        g.drawText (">>", 0, 10, getWidth(), 22, juce::Justification::centred, false);
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) getWidth() / 2.0f, 120.0f));
        g.setColour (juce::Colour (0xffdbdbdf));
        g.setFont (uiFontExactHeight (11.5f, juce::Font::bold));
        g.drawText (uiText ("INSPECTOR", "インスペクター"), getWidth() / 2 - 70, 108, 140, 24, juce::Justification::centred, false);
        return;
    }

    if (isStackedLayout (getWidth(), getHeight()))
    {
        auto content = getLocalBounds().reduced (20, 12);
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (localizedUiFont (16.0f));
        g.drawText ("<<", takeTop (content, 18), juce::Justification::centredRight, false);
        takeTop (content, 2);

        const juce::String captions[] = { uiText ("Track Name", "トラック名"), uiText ("Instrument", "音源"),
                                          uiText ("MIDI Input", "MIDI 入力"), uiText ("Output", "出力") };
        for (int i = 0; i < 4; ++i)
        {
            if (i > 0)
                takeTop (content, 8);
            g.setColour (juce::Colour (0xffe4e4e7));
            g.setFont (localizedUiFont (12.0f));
            g.drawText (captions[i], takeTop (content, 18), juce::Justification::centredLeft, true);
            const auto box = takeTop (content, 38).toFloat();
            g.setColour (juce::Colour (0xff101012));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (0.07f));
            g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
        }
        takeTop (content, 12);
        g.setColour (juce::Colours::white.withAlpha (0.055f));
        g.drawRoundedRectangle (takeTop (content, 38).toFloat().reduced (0.5f), 4.0f, 1.0f);
        takeTop (content, 12);
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (localizedUiFont (12.0f));
        g.drawText (uiText ("Volume", "音量"), takeTop (content, 20), juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (0xff232326).withAlpha (0.72f));
        g.fillRoundedRectangle (deleteTrackButton.getBounds().toFloat(), 5.0f);
        return;
    }

    auto area = getLocalBounds().reduced (10);
    const auto leftWidth = std::min (area.getWidth(), juce::jlimit (240, 320, getWidth() / 4));
    const auto leftColumn = area.removeFromLeft (leftWidth);
    area.removeFromLeft (std::min (10, area.getWidth()));
    for (const auto column : { leftColumn, area })
    {
        if (column.isEmpty())
            continue;
        const auto r = column.toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a1d21), 0.0f, r.getY(), juce::Colour (0xff121416),
                                                 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (juce::Colours::white.withAlpha (0.065f));
        g.drawRoundedRectangle (r.reduced (0.5f), 7.0f, 1.0f);
    }
}

void InspectorComponent::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (collapsed || collapseArea().contains (event.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                                                : juce::MouseCursor::NormalCursor);
}

void InspectorComponent::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || event.mods.isPopupMenu())
        return;
    if (collapsed)
    {
        if (onCollapsedChanged)
            onCollapsedChanged (false);
    }
    else if (collapseArea().contains (event.getPosition()))
    {
        if (onCollapsedChanged)
            onCollapsedChanged (true);
    }
}

void InspectorComponent::setCollapsed (bool shouldBeCollapsed)
{
    if (collapsed == shouldBeCollapsed)
        return;
    collapsed = shouldBeCollapsed;
    for (auto* child : getChildren())
        child->setVisible (! collapsed);
    if (! collapsed)
    {
        refreshFromSelection();
        resized();
    }
    repaint();
}

// The main window's forwards (declared with the main window's commands).
void MainComponent::openTrackEffectWindow (const juce::String& slotId)
{
    if (auto* panel = getInspector())
        panel->openTrackEffectWindowById (slotId);
}

void MainComponent::openMasterEffectWindow (const juce::String& slotId)
{
    if (auto* panel = getInspector())
        panel->openMasterEffectWindowById (slotId);
}
