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

#include <cmath>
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
    juce::AudioBuffer<float> lastHeld;
    for (int i = 0; i < 16 && instrument != nullptr && ! holding; ++i)
    {
        lastHeld = renderCallbackBlocks (blockSize, 1, engine);
        holding = instrument->holding;
    }
    // A block more, so that the held level is the one the note keeps.
    if (holding)
        lastHeld = renderCallbackBlocks (blockSize, 1, engine);
    printSmokeCheck ("held note sounds before the stop", holding, allPassed);

    if (instrument != nullptr)
    {
        const int capturesBefore = instrument->stateCaptures;
        const int cutsBefore = instrument->allSoundOffCount;
        editor.stopPlayback();

        // The block after the stop carries the note-offs (a plain Stop sends no all-sound-off); the
        // release then runs out.
        const auto first = renderCallbackBlocks (blockSize, 1, engine);
        const bool noteOffs = instrument->noteOffsInBlock > 0 && ! instrument->holding && instrument->allSoundOffCount == cutsBefore;
        printSmokeCheck ("note-offs arrive at the instrument", noteOffs, allPassed);

        // The output falls from the held level over the release instead of being cut: no step
        // between neighbouring samples beyond a few of the release's own, and silence from its end.
        const auto after = renderCallbackBlocks (blockSize, 4, engine);
        const int releaseEnd = instrument->releaseLength; // samples after the first block's start
        const int tailStart = juce::jmax (0, releaseEnd - blockSize);
        const bool silent = after.getMagnitude (0, tailStart, after.getNumSamples() - tailStart) == 0.0f
                            && after.getMagnitude (1, tailStart, after.getNumSamples() - tailStart) == 0.0f;
        float largestStep = 0.0f, heldLevel = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            float previous = lastHeld.getSample (ch, blockSize - 1);
            heldLevel = juce::jmax (heldLevel, std::abs (previous));
            for (const auto* buffer : { &first, &after })
                for (int i = 0; i < buffer->getNumSamples(); ++i)
                {
                    largestStep = juce::jmax (largestStep, std::abs (buffer->getSample (ch, i) - previous));
                    previous = buffer->getSample (ch, i);
                }
        }
        const bool gradual = heldLevel > 0.0f && largestStep <= 4.0f * heldLevel / (float) juce::jmax (1, releaseEnd);
        printSmokeCheck ("output is silent within the release", silent && gradual && first.getNumSamples() == blockSize, allPassed);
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
