// edit_drums: replaces a track's step pattern and renders it into one of its MIDI clips.
#include "ai/tools/DawAddressing.h"
#include "ai/tools/DawOperations.h"
#include "model/MusicProject.h"

#include <set>

namespace DawOperations
{
namespace
{
constexpr int drumClipDefaultLength = 1920;

// Builds one row from its argument; fails on a step past the pattern's count or a step given twice.
juce::Result readDrumRow (const juce::var& rowArgs, int numSteps, DrumRow& row)
{
    row = DrumRow();
    row.pitch = (int) rowArgs.getProperty ("pitch", 0);
    row.name = rowArgs.hasProperty ("name") ? rowArgs["name"].toString() : juce::String (row.pitch);
    row.numSteps = numSteps;

    if (const auto* steps = rowArgs["steps"].getArray())
    {
        for (const auto& entry : *steps)
        {
            const auto stepNumber = (double) entry.getProperty ("step", 0);
            // Only slots 0..numSteps-1 of the 32 are ever written.
            if (! (stepNumber >= 1.0 && stepNumber <= (double) juce::jmin (numSteps, DrumRow::maxSteps)))
                return juce::Result::fail ("Duplicate or out-of-range drum step.");

            auto& slot = row.steps[(size_t) ((int) stepNumber - 1)];
            if (slot.active)
                return juce::Result::fail ("Duplicate or out-of-range drum step.");

            slot.active = true;
            slot.velocity = (int) entry.getProperty ("velocity", 100);
        }
    }
    return juce::Result::ok();
}

// The new pattern from the arguments; the track is only read.
juce::Result buildDrumPattern (const Track& track, const juce::var& args, DrumPattern& pattern)
{
    const auto* rows = args["rows"].getArray();
    if (rows == nullptr || rows->isEmpty())
        return juce::Result::fail ("Provide at least one drum row.");

    pattern = DrumPattern();
    pattern.id = track.hasDrumPattern ? track.drumPattern.id : createProjectId();
    pattern.name = args.hasProperty ("name") ? args["name"].toString() : juce::String ("Drums");
    pattern.numSteps = args.hasProperty ("numSteps") ? (int) args["numSteps"]
                                                      : (track.hasDrumPattern ? track.drumPattern.numSteps : 16);

    std::set<int> pitches;
    for (const auto& rowArgs : *rows)
    {
        DrumRow row;
        const auto pitch = (int) rowArgs.getProperty ("pitch", 0);
        if (! pitches.insert (pitch).second)
            return juce::Result::fail ("Duplicate drum pitch.");
        if (auto read = readDrumRow (rowArgs, pattern.numSteps, row); read.failed())
            return read;
        pattern.rows.push_back (std::move (row));
    }
    return juce::Result::ok();
}
} // namespace

juce::Result editDrums (MusicProject& working, Track& track, const juce::var& args, juce::var& result)
{
    DrumPattern pattern;
    if (auto built = buildDrumPattern (track, args, pattern); built.failed())
        return built;

    int clipIndex = -1;
    if (args.hasProperty ("clipId"))
    {
        clipIndex = findMidiClip (track.clips, args["clipId"].toString());
        if (clipIndex < 0)
            return juce::Result::fail ("Drum target clip not found.");
    }
    else
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.startTick = 0;
        clip.lengthTick = drumClipDefaultLength;
        track.clips.push_back (std::move (clip));
        clipIndex = (int) track.clips.size() - 1;
    }

    const auto swing = (float) (double) args.getProperty ("swing", 0.0);
    auto& clip = track.clips[(size_t) clipIndex];
    pattern.renderToClip (clip, working.ppq, swing);
    clip.name = pattern.name;

    track.drumPattern = std::move (pattern);
    track.hasDrumPattern = true;

    auto* fields = result.getDynamicObject();
    fields->setProperty ("clipId", clip.id);
    fields->setProperty ("noteCount", (int) clip.notes.size());
    fields->setProperty ("pattern", track.drumPattern.toVar());
    return juce::Result::ok();
}
} // namespace DawOperations
