#include "selftest/AudioStopFlowSmoke.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SmokeProjects.h"
#include "selftest/fixtures/TestInstruments.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
} // namespace

bool runAudioStopFlowSmoke (MainComponent& editor)
{
    bool allPassed = true;
    const bool settled = waitForLoadAndRebuild (editor);

    // One long note from tick 0, so that the instrument holds it until the stop.
    auto& song = editor.getProject();
    song = makeExportSmokeProject();
    {
        auto& notes = song.tracks[0].clips[0].notes;
        Note held;
        held.id = "stop-flow-held";
        held.pitch = 60;
        held.startTick = 0;
        held.durationTick = song.ppq * 16;
        held.velocity = 100;
        notes.push_back (held);
        song.tracks[0].clips[0].lengthTick = song.ppq * 16;
    }

    auto& engine = editor.getAudioEngine();
    auto& transport = editor.getTransport();
    HeadlessAudioDevice device ("Stop flow probe", "Test", sampleRate, blockSize);
    engine.audioDeviceAboutToStart (&device);

    AudioStopFlowSmokeAccess::Instrument* instrument = nullptr;
    if (settled && engine.midiOutputScheduler != nullptr)
    {
        // The held note starts at tick 0; a run nested after other checks finds the transport
        // wherever they left it.
        transport.setPositionTicks (0);
        prepareEngineForSmokeProject (&song, engine, transport, *engine.midiOutputScheduler);
        instrument = installStopFlowInstrument (engine);
    }
    printSmokeCheck ("stop flow instrument installed", instrument != nullptr, allPassed);

    bool holding = false;
    for (int i = 0; i < 16 && instrument != nullptr && ! holding; ++i)
    {
        renderCallbackBlocks (blockSize, 1, engine);
        holding = instrument->holding;
    }
    printSmokeCheck ("held note sounds before the stop", holding, allPassed);

    if (instrument != nullptr)
    {
        const int capturesBefore = instrument->stateCaptures;
        editor.stopPlayback();

        // The block after the stop carries the note-offs; the release then runs out.
        const auto first = renderCallbackBlocks (blockSize, 1, engine);
        const bool noteOffs = instrument->noteOffsInBlock > 0 || instrument->allSoundOffCount > 0 || ! instrument->holding;
        printSmokeCheck ("note-offs arrive at the instrument", noteOffs, allPassed);

        const auto after = renderCallbackBlocks (blockSize, 4, engine);
        const int releaseEnd = instrument->releaseLength; // samples after the first block's start
        const int tailStart = juce::jmax (0, releaseEnd - blockSize);
        const bool silent = after.getMagnitude (0, tailStart, after.getNumSamples() - tailStart) == 0.0f
                            && after.getMagnitude (1, tailStart, after.getNumSamples() - tailStart) == 0.0f;
        printSmokeCheck ("output is silent within the release", silent && first.getNumSamples() == blockSize, allPassed);
        printSmokeCheck ("transport position returns to 0", transport.positionTicks.load() == 0 && transport.playState.load() == 0, allPassed);
        printSmokeCheck ("stop reads no plugin state", instrument->stateCaptures == capturesBefore, allPassed);
    }
    else
    {
        for (const char* label : { "note-offs arrive at the instrument", "output is silent within the release",
                                   "transport position returns to 0", "stop reads no plugin state" })
            printSmokeCheck (label, false, allPassed);
    }

    engine.audioDeviceStopped();
    std::cout << smokeVerdictLine ("Audio stop flow smoke", allPassed) << std::endl;
    return allPassed;
}
