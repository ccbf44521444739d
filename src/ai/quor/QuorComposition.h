#pragma once

#include "ai/quor/QuorHarmony.h"
#include "ai/quor/QuorTransport.h"
#include "ai/quor/SoundChoice.h"
#include "model/MusicProject.h"

#include <functional>
#include <utility>
#include <vector>

// The result of one Quor composition run: the plan chosen so far and the composed song. The song
// is complete only when error is empty and cancelled is false.
struct QuorComposition
{
    struct Section
    {
        int bars = 8;          // 8, or fewer for the last section
        juce::String harmony;  // "h0".."h5" or "existing"
    };

    QuorComposition() { song.clear(); }

    double tempoBpm = 108.0;
    int keyRoot = 0;
    int trackCount = 4;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    juce::String scale { "major" };
    juce::String ensemble;
    juce::String intent;
    juce::String modelId { "quor-latest" };
    juce::String error;
    bool cancelled = false;
    std::vector<Section> sections;
    MusicProject song;
    std::vector<juce::var> soundArgs;   // args of the sound chosen for each planned track
};

// An ordered criteria object: one member per (choice id, description) pair; a repeated id keeps
// its first place and takes the last description.
juce::var buildChoiceCriteria (const std::vector<std::pair<juce::String, juce::String>>& pairs);

namespace QuorCommands
{
using ProgressFunction = std::function<void (const juce::String&)>;

// Composes a song by asking Quor to choose the plan, every track's role and sound, one harmony per
// eight-bar section and one candidate phrase per track and two-bar window. Blocks the calling
// worker thread for the whole chain; changes none of its inputs. Protocol, validation and musical
// failures end up in error, a stop in cancelled. shouldCancel and progress may be empty; an
// empty transport throws std::bad_function_call. newUuid supplies "variationRequest" and the note
// ids (random version-4 UUIDs when empty).
QuorComposition planComposition (const juce::String& prompt, const juce::var& songState,
                                 const std::vector<SoundChoice>& sounds, const QuestionTransport& transport,
                                 const CancelCheck& shouldCancel, const ProgressFunction& progress,
                                 const juce::var& recentConversation, const UuidSource& newUuid = {});

// How many candidate songs the prompt asks for, 1 to 4.
int requestedSongCount (const juce::String& prompt);
// The bar count written in the prompt ("16 bars", "8小節"), 1 to 2048; 0 when none.
int barsFromPrompt (const juce::String& prompt);
// The length written in the prompt in seconds (minutes and seconds added up); 0 when none.
double secondsFromPrompt (const juce::String& prompt);
} // namespace QuorCommands
