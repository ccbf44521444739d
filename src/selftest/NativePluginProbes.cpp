#include "selftest/NativePluginProbes.h"

#include "audio/TrackProcessor.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginInspection.h"
#include "selftest/PluginChurnSmoke.h"
#include "selftest/fixtures/TestInstruments.h"
#include "ui/WindowPlacement.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{
struct RenderSetting
{
    double sampleRate;
    int blockSize;
};

constexpr std::array<RenderSetting, 5> renderSettings { { { 48000.0, 1024 }, { 48000.0, 512 }, { 44100.0, 512 },
                                                          { 48000.0, 1024 }, { 48000.0, 512 } } };
constexpr int blocksPerSetting = 40;
constexpr int releaseBlock = 10;
constexpr float minimumAudiblePeak = 1.0e-4f;
// After the plain release the last ten blocks must have fallen at least 12 dB below the held note.
constexpr int tailBlocks = 10;
constexpr float releasedShare = 0.25f;

bool firstInstrument (const juce::Array<juce::PluginDescription>& found, juce::PluginDescription& description)
{
    for (const auto& candidate : found)
    {
        if (candidate.isInstrument)
        {
            description = candidate;
            return true;
        }
    }
    return false;
}

bool findKnownInstrumentContaining (const PluginHost& host, const juce::String& query, juce::PluginDescription& description)
{
    for (const auto& type : host.knownPlugins.getTypes())
    {
        if (type.isInstrument && type.name.toLowerCase().contains (query))
        {
            description = type;
            return true;
        }
    }
    return false;
}

// The editor probe's objects, alive until closePluginUiProbe runs.
struct PluginUiProbeState
{
    // The window (and the editor it owns) closes under the guard; one that faults is kept with
    // its instance, which is never called again.
    ~PluginUiProbeState()
    {
        if (window != nullptr && ! plugin.call ([this] (auto&) { window.reset(); }))
            HostedPlugin::keepWindow (std::move (window), plugin.identity());
        plugin = {};
        host.reset();
    }

    std::unique_ptr<PluginHost> host = std::make_unique<PluginHost> (false);
    HostedPlugin plugin;
    std::unique_ptr<juce::DocumentWindow> window;
};

std::unique_ptr<PluginUiProbeState> probeState;

// A faulted instance is abandoned, never shut down: its own threads would still run while the
// process tears down and unloads its module. The process ends at once with the fault's exit code.
[[noreturn]] int endAfterPluginFault()
{
    std::cout << std::flush;
    std::cerr << std::flush;
    std::_Exit (4);
}
} // namespace

int runNativeVstAudioSmoke (const juce::String& pluginText)
{
    PluginHost host (false);
    juce::PluginDescription description;
    if (! resolveInstrumentDescription (host, pluginText, description))
    {
        std::cout << "FAIL native VST descriptor\n" << std::flush;
        return 1;
    }
    // The host loads only plug-ins it knows or finds in a search folder.
    host.knownPlugins.addType (description);

    juce::String error;
    auto plugin = host.loadPlugin (description, 48000.0, 1024, error);
    if (plugin == nullptr || IsolatedPlugin::isIsolated (plugin.identity()))
    {
        if (plugin != nullptr && error.isEmpty())
            error = "the plug-in runs isolated in a worker process; only in-process instances are measured";
        std::cout << "FAIL native VST load: " << error << "\n" << std::flush;
        return 2;
    }

    auto processor = std::make_unique<TrackProcessor>();
    processor->prepareToPlay (48000.0, 1024);
    processor->volume.store (1.0f);
    if (! installTrackInstrument (*processor, std::move (plugin)))
        return 3;

    float peak = 0.0f;
    double maxProcessMs = 0.0;
    bool allReleased = true;
    for (const auto& setting : renderSettings)
    {
        processor->prepareToPlay (setting.sampleRate, setting.blockSize);
        juce::AudioBuffer<float> buffer (2, setting.blockSize);
        juce::MidiBuffer midi;
        double firstMs = 0.0, subsequentMaxMs = 0.0, stopMs = 0.0;
        int slowestBlock = 0;
        float heldPeak = 0.0f, tailPeak = 0.0f; // blocks 1 to 9, and the last ten

        for (int block = 0; block < blocksPerSetting; ++block)
        {
            buffer.clear();
            midi.clear();
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
            if (block == releaseBlock)
                processor->requestNoteRelease (false);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor->renderInstrument (buffer, midi);
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

            if (block == 0)
                firstMs = elapsed;
            else if (elapsed > subsequentMaxMs)
            {
                subsequentMaxMs = elapsed;
                slowestBlock = block;
            }
            if (block == releaseBlock)
                stopMs = elapsed;
            maxProcessMs = juce::jmax (maxProcessMs, elapsed);

            if (processor->isInstrumentFaulted())
                return endAfterPluginFault();
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto* samples = buffer.getReadPointer (channel);
                for (int i = 0; i < setting.blockSize; ++i)
                {
                    if (! std::isfinite (samples[i]))
                        return 5;
                    peak = juce::jmax (peak, std::abs (samples[i]));
                }
            }
            const auto blockPeak = buffer.getMagnitude (0, setting.blockSize);
            if (block > 0 && block < releaseBlock)
                heldPeak = juce::jmax (heldPeak, blockPeak);
            if (block >= blocksPerSetting - tailBlocks)
                tailPeak = juce::jmax (tailPeak, blockPeak);
        }

        // The rendered blocks show the note held, then released by the plain release of block 10.
        const bool sounded = heldPeak > minimumAudiblePeak;
        const bool released = sounded && tailPeak <= releasedShare * heldPeak;
        allReleased = allReleased && released;
        std::cout << (released ? "PASS" : "FAIL") << " native VST render/stop rate=" << (int) setting.sampleRate
                  << " block=" << setting.blockSize << " first_ms=" << firstMs << " subsequent_max_ms=" << subsequentMaxMs
                  << " slowest_block=" << slowestBlock << " stop_ms=" << stopMs << " held_peak=" << heldPeak
                  << " tail_peak=" << tailPeak
                  << (released ? "" : sounded ? " (the note still sounds after its release)" : " (the held note is silent)") << "\n"
                  << std::flush;
    }

    processor->releaseResources();
    processor.reset();
    // The note must sound (above the signal threshold) and stay within full scale.
    const bool peakInBounds = peak > minimumAudiblePeak && peak <= 1.0f;
    std::cout << (peakInBounds ? "PASS" : "FAIL") << " native installed VST lifecycle: " << description.name << "; peak=" << peak
              << (peakInBounds ? "" : " (outside 0.0001 to 1)") << "; max process ms=" << maxProcessMs
              << "; no device/editor opened; factory state only, no user patch tested\n" << std::flush;
    return ! peakInBounds ? 6 : allReleased ? 0 : 7;
}

int runInspectPlugin (const juce::String& name)
{
    PluginHost host (false);
    host.loadPluginList();
    const auto query = name.toLowerCase();

    juce::PluginDescription description;
    bool found = false;
    if (juce::File::isAbsolutePath (name) && juce::File (name).exists())
        found = firstInstrument (resolvePlugin (host, name, name.endsWithIgnoreCase (".component") ? "AudioUnit" : "VST3"),
                                 description);
    if (! found)
        found = findKnownInstrumentContaining (host, query, description);
    if (! found)
    {
        for (const auto& entry : host.listPluginFiles())
        {
            if (entry.name.toLowerCase().contains (query)
                && firstInstrument (resolvePlugin (host, entry.path, entry.format), description))
            {
                found = true;
                break;
            }
        }
    }
    if (! found)
    {
        std::cout << "inspect-plugin: no instrument plugin matching '" << name << "'\n" << std::flush;
        return 1;
    }

    const auto inspection = inspectPlugin (host, description, 48000.0, 512);
    std::cout << inspection.report << std::flush;
    return inspection.ok ? 0 : 1;
}

bool runPluginUiProbe (const juce::String& name)
{
    probeState.reset();
    probeState = std::make_unique<PluginUiProbeState>();
    auto& state = *probeState;
    state.host->loadPluginList();
    // A probe that opens no window keeps nothing: its instance must not outlive the application.
    const auto fail = [] (const juce::String& line)
    {
        probeState.reset();
        std::cout << "inspect-plugin-ui: " << line << "\n" << std::flush;
        return false;
    };

    juce::PluginDescription description;
    if (! findKnownInstrumentContaining (*state.host, name.toLowerCase(), description))
        return fail ("no scanned instrument matching '" + name + "'");

    juce::String error;
    state.plugin = state.host->loadPlugin (description, 48000.0, 512, error);
    if (state.plugin == nullptr)
        return fail ("load failed: " + error);

    // The editor's creation, and every step of its window that reaches the plug-in's view, run
    // under the guard.
    juce::Component* editor = nullptr;
    if (! state.plugin.call ([&] (auto& instance) { editor = instance.createEditorIfNeeded(); }))
        return fail ("plugin crashed while creating its editor");
    if (editor == nullptr)
        return fail ("plugin has no editor");

    const int width = editor->getWidth(), height = editor->getHeight();
    state.window = std::make_unique<juce::DocumentWindow> ("PluginUiProbe: " + description.name, juce::Colours::black,
                                                           juce::DocumentWindow::allButtons, true);
    const auto shown = state.plugin.call ([&] (auto&)
    {
        state.window->setContentOwned (editor, true);
        state.window->setUsingNativeTitleBar (true);
        WindowPlacement::centreOnMainScreen (*state.window, juce::jmax (400, width), juce::jmax (300, height));
        state.window->setVisible (true);
        state.window->toFront (true);
    });
    if (! shown)
        return fail ("plugin crashed while its editor window opened");

    std::cout << "inspect-plugin-ui: editor open (" << width << "x" << height << "), quitting in 30s\n" << std::flush;
    juce::Timer::callAfterDelay (30000, closePluginUiProbe);
    return true;
}

void closePluginUiProbe()
{
    probeState.reset();
    if (auto* app = juce::JUCEApplicationBase::getInstance())
    {
        app->setApplicationReturnValue (0);
        app->quit();
    }
}
