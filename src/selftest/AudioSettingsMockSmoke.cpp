#include "selftest/AudioSettingsMockSmoke.h"

#include "audio/AudioEngine.h"
#include "audio/AudioSwitchTestType.h"
#include "editor/MainComponent.h"
#include "selftest/SmokeHarness.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSelfTestSupport.h"

#include <iostream>

namespace
{
constexpr int mockAsioBufferSize = 441;

// Every device type of the manager removed, the last first, after closing its device.
void removeAllDeviceTypes (juce::AudioDeviceManager& manager)
{
    manager.closeAudioDevice();
    while (! manager.getAvailableDeviceTypes().isEmpty())
        manager.removeAudioDeviceType (manager.getAvailableDeviceTypes().getLast());
}

AudioSwitchTestType& addMockDeviceType (juce::AudioDeviceManager& manager, std::unique_ptr<AudioSwitchTestType> type)
{
    auto& added = *type;
    manager.addAudioDeviceType (std::move (type));
    return added;
}

bool isFullWidthDeviceRow (const juce::ComboBox* box) { return box != nullptr && box->isVisible() && box->getWidth() == 610; }
} // namespace

bool runAudioSettingsMockSmoke (MainComponent& editor, const juce::File& folder, AudioSettingsMockOptions options)
{
    bool allPassed = true;
    auto& engine = editor.getAudioEngine();
    auto& manager = engine.getDeviceManager();

    // The program's own types first, so that they are not registered again over the mock ones later.
    engine.getDeviceTypes();
    removeAllDeviceTypes (manager);

    auto asioType = std::make_unique<AudioSwitchTestType> ("ASIO");
    asioType->outputChannelNames = { "Output 1", "Output 2", "Output 3", "Output 4" };
    asioType->forcedBufferSize = mockAsioBufferSize;
    auto& asio = addMockDeviceType (manager, std::move (asioType));
    const auto opened = manager.initialise (0, 2, nullptr, true, {}, nullptr);
    printSmokeCheck ("audio settings mock opens without hardware", opened.isEmpty(), allPassed);

    addMockDeviceType (manager, std::make_unique<AudioSwitchTestType> ("Windows Audio"));
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = 512;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (options.firstOutputChannel, 2, true);
    const auto chosen = manager.setAudioDeviceSetup (setup, true);
    printSmokeCheck ("mock selects physical output pair 3+4", chosen.isEmpty(), allPassed);

    // A block through the device: the engine fills the compact callback slots 0 and 1, which the
    // device puts on its physical outputs 3 and 4; outputs 1 and 2 stay silent.
    engine.playTestTone (69, 0.35f, 0.18f);
    auto* device = dynamic_cast<AudioSwitchTestType::Device*> (manager.getCurrentAudioDevice());
    const auto outputs = device != nullptr ? device->pullBlockToOutputs() : juce::AudioBuffer<float>();
    const auto level = [&outputs] (int channel)
    {
        return channel < outputs.getNumChannels() ? outputs.getMagnitude (channel, 0, outputs.getNumSamples()) : 0.0f;
    };
    const bool routed = outputs.getNumChannels() == 4 && outputs.getNumSamples() == mockAsioBufferSize && level (2) > 0.01f
                        && level (3) > 0.01f && level (0) == 0.0f && level (1) == 0.0f;
    printSmokeCheck ("physical outputs 3+4 receive stereo through compact JUCE callback slots 0+1", routed, allPassed);

    auto settings = std::make_unique<SettingsComponent> (&editor, 0, false);
    AudioSettingsInspection found;
    inspectAudioSettingsTree (*settings, found);
    printSmokeCheck ("audio device type uses a fixed full-width row", isFullWidthDeviceRow (found.deviceTypeBox), allPassed);
    printSmokeCheck ("audio output device uses a fixed full-width row", isFullWidthDeviceRow (found.outputDeviceBox), allPassed);
    // The page always builds its input selector and hides it for a device that records and plays
    // as one; a page without it proves nothing about what it exposes.
    printSmokeCheck ("combined ASIO device does not expose a separate input selector",
                     found.inputDeviceBox != nullptr && ! found.inputDeviceBox->isVisible(), allPassed);
    printSmokeCheck ("sample rate buffer size and active-channel controls are not exposed", ! found.detailTextSeen, allPassed);
    printSmokeCheck ("localized driver settings button has a fixed 232x32 size", found.driverSettingsButtonMatches, allPassed);

    const int devicesBefore = asio.devicesCreated;
    const int bufferRequestBefore = asio.lastRequestedBufferSize;
    if (auto* button = found.driverSettingsButton; button != nullptr && button->isEnabled() && button->onClick)
        button->onClick();
    printSmokeCheck ("driver settings button leaves ASIO reset ownership to the driver",
                     asio.controlPanelOpens == 1 && asio.devicesCreated == devicesBefore && manager.getCurrentAudioDevice() != nullptr,
                     allPassed);
    printSmokeCheck ("control panel does not replay a host-side buffer-size request",
                     asio.lastRequestedBufferSize == bufferRequestBefore, allPassed);

    folder.createDirectory();
    const auto image = writeSettingsSnapshotPng (*settings, folder.getChildFile ("audio-settings-v10.png"));
    if (image == SettingsSnapshotWrite::fileNotOpened)
        printSmokeCheck ("audio settings snapshot file opens", false, allPassed);
    else
        printSmokeCheck ("actual audio settings rendered without a native window", image == SettingsSnapshotWrite::written,
                         allPassed);

    std::cout << smokeVerdictLine ("Audio settings v10 smoke", allPassed) << std::endl;
    settings.reset();
    return allPassed;
}
