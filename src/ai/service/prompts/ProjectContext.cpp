#include "ai/service/prompts/ComposePrompts.h"
#include "ai/service/prompts/PromptNumbers.h"
#include "ai/service/prompts/RequestIntent.h"
#include "model/MusicProject.h"

namespace
{
using velmora::prompts::fixedNumber;
using velmora::prompts::generalNumber;

constexpr int contextClipsPerTrack = 12;
constexpr int contextNotesPerClip = 100000000;
constexpr int blueprintNotesPerClip = 64;

juce::String contextMetaLines (const MusicProject& project)
{
    juce::String s;
    s << "version: " << project.version << "\n"
      << "ppq: " << project.ppq << "\n"
      << "tempoBpm: " << generalNumber (project.tempoBpm) << "\n"
      << "timeSignature: " << project.numerator << "/" << project.denominator << "\n"
      << "keyRootNote: " << project.keyRootNote << " (" << velmora::prompts::keyRootName (project.keyRootNote) << ")\n"
      << "scale: " << project.scale << "\n";
    return s;
}

juce::String contextEqLine (const char* prefix, const EqSettings& eq)
{
    juce::String s (prefix);
    s << fixedNumber (eq.lowGainDb, 1) << "dB mid=" << fixedNumber (eq.midGainDb, 1) << "dB high=" << fixedNumber (eq.highGainDb, 1)
      << "dB lowFreq=" << generalNumber (eq.lowFreq) << "Hz midFreq=" << generalNumber (eq.midFreq)
      << "Hz highFreq=" << generalNumber (eq.highFreq) << "Hz\n";
    return s;
}

juce::String contextCompLine (const char* prefix, const CompressorSettings& comp)
{
    juce::String s (prefix);
    s << fixedNumber (comp.thresholdDb, 1) << "dB ratio=" << fixedNumber (comp.ratio, 1) << ":1 attack="
      << fixedNumber (comp.attackMs, 1) << "ms release=" << generalNumber (comp.releaseMs) << "ms makeup="
      << fixedNumber (comp.makeupGainDb, 1) << "dB\n";
    return s;
}

// The file-name part of a plug-in id given as a path, else the text after its last separator.
juce::String pluginIdDisplay (const juce::String& pluginId)
{
    const auto trimmed = pluginId.trim();
    if (trimmed.isEmpty())
        return {};
    const auto lastSeparator = juce::jmax (trimmed.lastIndexOfChar ('/'), trimmed.lastIndexOfChar ('\\'));
    const auto name = trimmed.substring (lastSeparator + 1);
    return name.isNotEmpty() ? name : trimmed;
}

juce::String boolText (bool value)
{
    return value ? "true" : "false";
}
} // namespace

juce::String buildProjectContext (const AIComposeService&, const MusicProject& project)
{
    juce::String s ("# VLMX_CONTEXT v1\n\n");
    s << contextMetaLines (project);

    const int endTick = project.getContentEndTick();
    if (endTick > 0)
    {
        const auto bar = (juce::int64) ticksPerBar (project);
        s << "songEndTick: " << endTick << "\n"
          << "songLengthBars: " << juce::String (juce::jmax<juce::int64> (1, ((juce::int64) endTick + bar - 1) / bar)) << "\n";
    }
    s << "masterVolume: " << fixedNumber (project.masterVolume, 3) << "\n";

    if (project.masterEq.eqEnabled)
        s << contextEqLine ("masterEq: enabled low=", project.masterEq);
    if (project.masterComp.enabled)
        s << contextCompLine ("masterComp: enabled threshold=", project.masterComp);
    if (const auto& l = project.masterLimiter; l.enabled)
        s << "masterLimiter: enabled ceiling=" << fixedNumber (l.ceilingDbtp, 1) << "dBTP target=" << fixedNumber (l.targetLufs, 1)
          << "LUFS\n";
    if (const auto& st = project.masterStereo; st.enabled)
        s << "masterStereo: enabled width=" << generalNumber (st.widthPercent) << "% monoBelowHz=" << generalNumber (st.monoBelowHz)
          << "Hz\n";
    if (const auto& sat = project.masterSaturation; sat.enabled)
        s << "masterSaturation: enabled type=" << sat.type << " drive=" << fixedNumber (sat.drive, 1)
          << " mix=" << generalNumber (sat.mixPercent) << "%\n";

    for (const auto& track : project.tracks)
    {
        const auto& inst = track.instrument;
        s << "\n## Track " << track.id << "\n"
          << "name: " << track.name << "\n"
          << "role: " << track.role << "\n"
          << "instrument: " << inst.kind << ":" << inst.preset << "\n"
          << "instrumentKind: " << inst.kind << "\n"
          << "instrumentPreset: " << inst.preset << "\n";
        if (inst.pluginId.isNotEmpty())
            s << "instrumentPluginId: " << pluginIdDisplay (inst.pluginId) << "\n";
        if (inst.pluginProgramName.isNotEmpty())
            s << "instrumentProgram: " << inst.pluginProgramName << "\n";
        if (inst.pluginProgramIndex >= 0)
            s << "instrumentProgramIndex: " << inst.pluginProgramIndex << "\n";
        s << "instrumentMidiChannel: " << inst.midiChannel << "\n"
          << "volume: " << fixedNumber (track.volume, 3) << "\n"
          << "pan: " << fixedNumber (track.pan, 3) << "\n"
          << "mute: " << boolText (track.muted) << "\n"
          << "solo: " << boolText (track.solo) << "\n";
        if (track.eq.eqEnabled)
            s << contextEqLine ("eq: enabled low=", track.eq);
        if (track.comp.enabled)
            s << contextCompLine ("comp: enabled threshold=", track.comp);
        if (const auto& r = track.reverb; r.enabled)
        {
            s << "reverb: enabled roomSize=" << fixedNumber (r.roomSize, 2) << " damping=" << fixedNumber (r.damping, 2)
              << " width=" << fixedNumber (r.width, 2) << " mix=" << fixedNumber (r.mix, 2);
            if (r.preset.isNotEmpty())
                s << " preset=" << r.preset;
            s << "\n";
        }
        if (const auto& d = track.delay; d.enabled)
        {
            s << "delay: enabled time=" << fixedNumber (d.timeMs, 1) << "ms feedback=" << fixedNumber (d.feedback, 2)
              << " mix=" << fixedNumber (d.mix, 2);
            if (d.preset.isNotEmpty())
                s << " preset=" << d.preset;
            s << "\n";
        }
        if (track.hasDrumPattern && ! track.drumPattern.rows.empty())
        {
            const auto& pattern = track.drumPattern;
            s << "drumPattern: " << pattern.numSteps << " steps, " << (int) pattern.rows.size() << " rows\n";
            for (const auto& row : pattern.rows)
            {
                s << "  " << row.name << " (pitch=" << row.pitch << "): ";
                const int steps = juce::jlimit (0, DrumRow::maxSteps, row.numSteps);
                for (int i = 0; i < steps; ++i)
                    s << (row.steps[(size_t) i].active ? "x" : ".");
                s << "\n";
            }
        }

        const auto& clips = track.clips;
        const int listedClips = juce::jmin ((int) clips.size(), contextClipsPerTrack);
        for (int c = 0; c < listedClips; ++c)
        {
            const auto& clip = clips[(size_t) c];
            s << "\n### Clip " << clip.id << "\n"
              << "name: " << clip.name << "\n"
              << "startTick: " << clip.startTick << "\n"
              << "lengthTick: " << clip.lengthTick << "\n"
              << "\n#### Notes\n"
              << "| id | pitch | startTick | durationTick | velocity |\n"
              << "|----|-------|-----------|--------------|----------|\n";
            const int listedNotes = juce::jmin ((int) clip.notes.size(), contextNotesPerClip);
            for (int n = 0; n < listedNotes; ++n)
            {
                const auto& note = clip.notes[(size_t) n];
                s << "| " << note.id << " | " << note.pitch << " | " << note.startTick << " | " << note.durationTick << " | "
                  << note.velocity << " |\n";
            }
            if ((int) clip.notes.size() > listedNotes)
                s << "| ... (" << ((int) clip.notes.size() - listedNotes) << " more notes omitted) |\n";
        }
        if ((int) clips.size() > listedClips)
            s << "\n(... " << ((int) clips.size() - listedClips) << " more clips omitted)\n";
    }
    return s;
}

juce::String buildProjectBlueprintContext (const AIComposeService&, const MusicProject& project)
{
    juce::String s ("# VLMX_PROJECT_BLUEPRINT_CONTEXT v1\n\n## Project Meta\n");
    s << contextMetaLines (project) << "masterVolume: " << fixedNumber (project.masterVolume, 3) << "\n";
    s << "\n## Existing Tracks\n";
    if (project.tracks.empty())
        return s + "- none\n";

    for (const auto& track : project.tracks)
    {
        juce::int64 notes = 0, end = 0;
        for (const auto& clip : track.clips)
        {
            notes += (juce::int64) clip.notes.size();
            end = juce::jmax (end, (juce::int64) clip.startTick + clip.lengthTick);
        }
        s << "\n### Track " << track.id << "\n"
          << "name: " << track.name << "\n"
          << "role: " << track.role << "\n"
          << "instrumentKind: " << track.instrument.kind << "\n"
          << "instrumentPreset: " << track.instrument.preset << "\n"
          << "clipCount: " << (int) track.clips.size() << "\n"
          << "noteCount: " << juce::String (notes) << "\n"
          << "endTick: " << juce::String (end) << "\n";

        for (const auto& clip : track.clips)
        {
            s << "\n#### Clip " << clip.id << "\n"
              << "name: " << clip.name << "\n"
              << "startTick: " << clip.startTick << "\n"
              << "lengthTick: " << clip.lengthTick << "\n"
              << "| pitch | startTick | durationTick | velocity |\n"
              << "|-------|-----------|--------------|----------|\n";
            const int listed = juce::jmin ((int) clip.notes.size(), blueprintNotesPerClip);
            for (int n = 0; n < listed; ++n)
            {
                const auto& note = clip.notes[(size_t) n];
                s << "| " << note.pitch << " | " << note.startTick << " | " << note.durationTick << " | " << note.velocity << " |\n";
            }
        }
    }
    return s;
}
