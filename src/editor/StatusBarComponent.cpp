#include "editor/StatusBarComponent.h"

#include "editor/MainComponent.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiEngine.h"
#include "audio/TransportState.h"
#include "core/AppArguments.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour normalText (0xffcfcfd5), dimText (0xff909095), alertText (0xffef4444);
}

StatusBarComponent::StatusBarComponent (MainComponent& o) : owner (o)
{
    setName ("StatusBarComponent");
    for (auto* label : { &audioLabel, &midiLabel, &messageLabel, &countsLabel, &versionLabel })
    {
        label->setFont (themeFont (12.0f));
        label->setColour (juce::Label::textColourId, normalText);
        addAndMakeVisible (label);
    }
    audioLabel.setText (uiText ("Audio: -", "オーディオ: -"), juce::dontSendNotification);
    midiLabel.setText (uiText ("MIDI: Standby", "MIDI: 待機中"), juce::dontSendNotification);
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setVisible (false);
    countsLabel.setText ("0T / 0C", juce::dontSendNotification);
    versionLabel.setText (appVersionString(), juce::dontSendNotification);
    versionLabel.setFont (themeFont (12.0f, juce::Font::bold));
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd9a441));
    versionLabel.setJustificationType (juce::Justification::centredRight);
}

void StatusBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
}

void StatusBarComponent::resized()
{
    auto inner = getLocalBounds().reduced (8, 0);
    int rest = juce::jmax (0, getWidth() - 16);
    inner.setWidth (rest);
    auto take = [&rest] (int wanted) { const int w = juce::jmin (rest, wanted); rest -= w; return w; };
    audioLabel.setBounds (inner.removeFromLeft (take (260)));
    midiLabel.setBounds (inner.removeFromLeft (take (180)));
    versionLabel.setBounds (inner.removeFromRight (take (80)));
    countsLabel.setBounds (inner.removeFromRight (take (80)));
    messageLabel.setBounds (inner);
}

void StatusBarComponent::update()
{
    const auto& song = owner.getProject();

    int clips = 0;
    for (const auto& track : song.tracks)
        clips += (int) track.clips.size();
    countsLabel.setText (juce::String ((int) song.tracks.size()) + "T / " + juce::String (clips) + "C", juce::dontSendNotification);

    const auto& status = owner.getStatusText();
    messageLabel.setText (status, juce::dontSendNotification);
    messageLabel.setColour (juce::Label::textColourId, dimText);
    messageLabel.setVisible (status.isNotEmpty());

    auto& midi = owner.getMidiEngine();
    const auto& transport = owner.getTransport();
    const double now = juce::Time::getMillisecondCounterHiRes();
    const int track = owner.getSelectedTrack();
    const bool validTrack = track >= 0 && track < (int) song.tracks.size();

    auto setMidi = [this] (const juce::String& text, juce::Colour colour)
    {
        midiLabel.setText (text, juce::dontSendNotification);
        midiLabel.setColour (juce::Label::textColourId, colour);
    };

    bool otherSolo = false;
    if (validTrack)
        for (int index : song.getActiveTabTrackIndices())
            if (index >= 0 && index < (int) song.tracks.size() && index != track && song.tracks[(size_t) index].solo)
                otherSolo = true;

    if (transport.recording.load())
        setMidi (uiText ("MIDI: Recording", "MIDI: 録音中"), alertText);
    else if (! midi.isAllInputsMode() && midi.getSelectedInput().isEmpty())
        setMidi (uiText ("MIDI: Off", "MIDI: オフ"), alertText);
    else if (now - midi.lastNoteInputMs.load() < 500.0 || now - midi.lastOtherInputMs.load() < 500.0)
        setMidi (uiText ("MIDI: Input", "MIDI: 入力"), juce::Colour (0xffefeff1));
    else if (! validTrack)
        setMidi (uiText ("MIDI: Select track", "MIDI: トラックを選択"), dimText);
    else if (song.tracks[(size_t) track].muted)
        setMidi (uiText ("MIDI: Track muted", "MIDI: トラックはミュート中"), dimText);
    else if (otherSolo && ! song.tracks[(size_t) track].solo)
        setMidi (uiText ("MIDI: Solo other track", "MIDI: 他のトラックがソロ"), dimText);
    else
        setMidi (uiText ("MIDI: Ready", "MIDI: 準備完了"), normalText);

    auto& engine = owner.getAudioEngine();
    if (engine.isOutputDeviceUsable())
    {
        auto* device = engine.getDeviceManager().getCurrentAudioDevice();
        // Nothing is heard on the fallback device: say why.
        if (device != nullptr && device->getTypeName() == HeadlessAudioDeviceType::typeName)
            audioLabel.setText (uiText ("Audio: Headless output (no sound card)", "オーディオ: ヘッドレス出力 (サウンドカードなし)"),
                                juce::dontSendNotification);
        else
            audioLabel.setText (uiText ("Audio: ", "オーディオ: ") + (device != nullptr ? device->getName() : juce::String()),
                                juce::dontSendNotification);
        audioLabel.setColour (juce::Label::textColourId, normalText);
    }
    else
    {
        audioLabel.setText (uiText ("Audio: No output device", "オーディオ: 出力デバイスなし"), juce::dontSendNotification);
        audioLabel.setColour (juce::Label::textColourId, alertText);
    }
}
