#include "ai/quor/QuorRunPieces.h"

#include "ai/quor/QuorDawControls.h"
#include "ai/quor/QuorHarmony.h"

#include <algorithm>
#include <cstdio>

namespace QuorCommands
{
ControlProvider collectHeadlessQuorControls (const MusicProject& project, const juce::String& prompt)
{
    return [&project, prompt]
    {
        std::vector<Control> controls;
        const auto entries = collectDawControls (project, prompt, std::max (1, project.ppq / 4));
        if (const auto* list = entries.getArray())
            for (const auto& entry : *list)
                controls.push_back ({ entry["label"].toString(), { { entry["tool"].toString(), entry["args"] } } });
        return controls;
    };
}

void recordHeadlessToolStep (juce::Array<juce::var>& steps, const juce::String& tool, const juce::var& args, bool ok,
                             const juce::String& result)
{
    auto* step = new juce::DynamicObject();
    step->setProperty ("tool", tool);
    step->setProperty ("args", args);
    step->setProperty ("ok", ok);
    step->setProperty ("summary", result.substring (0, 4000));
    steps.add (juce::var (step));
}

juce::var collectNotesInWindow (const juce::var& songState, int ticksPerQuarter, int windowStart, int windowEnd)
{
    return songNotesInRange (songState, windowStart, windowEnd, ticksPerQuarter);
}

juce::String compositionMetaLine (const QuorComposition& composition)
{
    static const char* const keyNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    int bars = 0;
    for (const auto& section : composition.sections)
        bars += section.bars;
    // At most six significant digits, without trailing zeros.
    char tempo[32];
    std::snprintf (tempo, sizeof (tempo), "%.6g", composition.tempoBpm);
    return "quor-composer / " + composition.modelId + " | " + juce::String (tempo) + " BPM | "
           + keyNames[juce::jlimit (0, 11, composition.keyRoot)] + " " + composition.scale + " | " + composition.ensemble
           + " | " + juce::String (bars) + " bars / " + juce::String ((int) composition.sections.size()) + " sections";
}

juce::String sha256Hex (const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString();
}
} // namespace QuorCommands
