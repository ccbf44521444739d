#pragma once

#include "../settings/SettingsTestSupport.h"
#include "../audio_midi/FakeMidiDevices.h"

#include "audio/AudioEngine.h"
#include "audio/AudioSwitchTestType.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiEngine.h"
#include "audio/MidiTakeRecorder.h"
#include "settings/AudioSettingsPage.h"
#include "settings/SettingsSelfTestSupport.h"

#include <map>

namespace velmora::test
{
// The MIDI engine's clock in these tests: milliseconds set by the test.
inline double fakeMidiNowMs = 1000.0;
inline double fakeMidiClock() { return fakeMidiNowMs; }

// A windowless editor whose audio engine uses test device types and whose MIDI engine sees three
// fake inputs and two fake outputs, with the MIDI clock injected.
class AudioSettingsTest : public SettingsTest
{
protected:
    struct TypeSpec
    {
        juce::String name;
        std::function<void (AudioSwitchTestType&)> setUp;
    };

    AudioSettingsTest()
    {
        midiDevices.inputs.add ({ "Keys A", "in-a" });
        midiDevices.inputs.add ({ "Keys B", "in-b" });
        midiDevices.inputs.add ({ "Pads", "in-c" });
        midiDevices.outputs.add ({ "GM Synth", "out-gm" });
        midiDevices.outputs.add ({ "Broken Synth", "out-broken" });
        fakeMidiNowMs = 1000.0;
        auto& midi = editor->getMidiEngine();
        midi.setDeviceAccess (&midiDevices);
        midi.setClock (&fakeMidiClock);
    }

    ~AudioSettingsTest() override
    {
        settings.reset();
        editor.reset(); // before the fake devices it uses
    }

    // Registers the types (the first becomes current) and opens the device as the settings window does.
    void startAudio (std::vector<TypeSpec> specs)
    {
        editor->getAudioEngine().createDeviceTypes = [this, specs]
        {
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> list;
            for (const auto& spec : specs)
            {
                auto type = std::make_unique<AudioSwitchTestType> (spec.name);
                if (spec.setUp)
                    spec.setUp (*type);
                types[spec.name] = type.get();
                list.push_back (std::move (type));
            }
            return list;
        };
        editor->reopenAudioDeviceIfClosed();
    }

    AudioMidiSettingsPage& openPage()
    {
        settings = std::make_unique<SettingsComponent> (editor.get(), 0, false);
        page = findChild<AudioMidiSettingsPage> (*settings);
        EXPECT_NE (page, nullptr);
        return *page;
    }

    void closePage()
    {
        settings.reset();
        page = nullptr;
    }

    juce::AudioDeviceManager& devices() { return editor->getAudioEngine().getDeviceManager(); }
    MidiEngine& midi() { return editor->getMidiEngine(); }

    template <typename T = juce::Component>
    T& control (const juce::String& id)
    {
        auto* found = dynamic_cast<T*> (findComponentById (*page, id));
        if (found == nullptr)
            throw std::runtime_error (("no control " + id).toStdString());
        return *found;
    }

    juce::String labelTextStartingWith (const juce::String& prefix)
    {
        juce::String text;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (auto* label = dynamic_cast<juce::Label*> (&c))
                if (text.isEmpty() && label->getText().startsWith (prefix))
                    text = label->getText();
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (*page);
        return text;
    }

    FakeMidiDevices midiDevices;
    std::map<juce::String, AudioSwitchTestType*> types;
    std::unique_ptr<SettingsComponent> settings;
    AudioMidiSettingsPage* page = nullptr;
};
} // namespace velmora::test
