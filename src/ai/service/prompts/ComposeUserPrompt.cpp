#include "ai/service/AIComposeService.h"
#include "ai/service/prompts/ComposePrompts.h"
#include "ai/service/prompts/PromptNumbers.h"
#include "model/MusicProject.h"

namespace
{
constexpr int notesSummaryTotal = 900;
constexpr int notesSummaryPerTrack = 400;

const char* const sampleLibraryName = "BBC Symphony Orchestra";

int clipNoteCount (const Track& track)
{
    int n = 0;
    for (const auto& clip : track.clips)
        n += (int) clip.notes.size();
    return n;
}

juce::int64 trackClipsEnd (const Track& track)
{
    juce::int64 end = 0;
    for (const auto& clip : track.clips)
        end = juce::jmax (end, (juce::int64) clip.startTick + clip.lengthTick);
    return end;
}

// Timing and the existing tracks, for the lane-score and CompactPitch formats.
juce::String projectSummary (const MusicProject& project)
{
    juce::String s ("\nCurrent project context:\n");
    s << "PPQ " << project.ppq << "\n"
      << "Tempo: " << velmora::prompts::generalNumber (project.tempoBpm) << " BPM\n"
      << "Time signature: " << project.numerator << "/" << project.denominator << "\n"
      << "Existing tracks: " << (int) project.tracks.size() << "\n";
    for (size_t i = 0; i < project.tracks.size(); ++i)
    {
        const auto& track = project.tracks[i];
        s << "  Track " << (int) (i + 1) << ": " << track.name << " (" << track.role << ") - " << (int) track.clips.size()
          << " clips, " << clipNoteCount (track) << " notes, endTick " << juce::String (trackClipsEnd (track));
        if (track.instrument.preset.isNotEmpty())
            s << ", inst " << track.instrument.kind << ":" << track.instrument.preset;
        s << "\n";
    }
    return s;
}

juce::String laneLikePrompt (const juce::String& trimmed, const MusicProject& project, bool laneScore)
{
    juce::String s ("# USER_REQUEST\n");
    s << trimmed << "\n\n";
    s << (projectHasMusicalContent (project)
              ? "existingMaterial=true (see the note context below; your INTENT declaration decides how to treat it)\n"
              : "Choose the duration and form to serve the user request and musical idea.\n");
    if (laneScore)
        s << "requireExplicitVelocityLane=true\n";
    s << (laneScore ? "outputFormat=lane_score\n" : "outputFormat=compact_pitch\n") << "allowProse=false\n";
    if (! project.tracks.empty())
    {
        s << projectSummary (project);
        existingNotesSummary (s, project);
    }
    return s;
}
} // namespace

juce::String truncateForPrompt (const juce::String& text, int maxChars)
{
    if (maxChars <= 0 || text.length() <= maxChars)
        return text;
    return text.substring (0, maxChars) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) + "[truncated]";
}

bool projectHasMusicalContent (const MusicProject& project)
{
    for (const auto& track : project.tracks)
    {
        if (! track.audioClips.empty() || track.hasDrumPattern)
            return true;
        for (const auto& clip : track.clips)
            if (! clip.notes.empty())
                return true;
    }
    return false;
}

void existingNotesSummary (juce::String& out, const MusicProject& project)
{
    out << "\nExisting notes per track (pitch@absStartTick/durationTick):\n";
    int total = 0;
    for (size_t i = 0; i < project.tracks.size() && total < notesSummaryTotal; ++i)
    {
        const auto& track = project.tracks[i];
        out << "T" << (int) (i + 1) << " " << track.name << ":";
        int written = 0;
        juce::int64 leftOut = 0;
        for (const auto& clip : track.clips)
        {
            for (const auto& note : clip.notes)
            {
                if (total < notesSummaryTotal && written < notesSummaryPerTrack)
                {
                    out << " " << note.pitch << "@" << juce::String ((juce::int64) clip.startTick + note.startTick) << "/"
                        << note.durationTick;
                    ++total;
                    ++written;
                }
                else
                {
                    ++leftOut;
                }
            }
        }
        if (leftOut > 0)
            out << " ...(+" << juce::String (leftOut) << " more)";
        out << "\n";
    }
}

juce::String sampleLibraryPitchContext (const MusicProject& project, const juce::StringArray& installedVstInstruments)
{
    bool present = false;
    for (const auto& name : installedVstInstruments)
        present = present || name.containsIgnoreCase (sampleLibraryName);

    juce::String trackLines;
    for (const auto& track : project.tracks)
    {
        const auto& inst = track.instrument;
        if (! inst.pluginId.containsIgnoreCase (sampleLibraryName) && ! inst.preset.containsIgnoreCase (sampleLibraryName))
            continue;
        present = true;
        auto patch = inst.pluginProgramName.trim();
        if (patch.isEmpty() || patch == "Built-in Synth")
            patch = "UNKNOWN";
        trackLines << "Track " << track.name << ": BBC SO patch=" << patch << "\n";
    }
    if (! present)
        return {};

    juce::String s;
    s << "BBC SYMPHONY ORCHESTRA PITCH CONTEXT\n"
         "BBC SO is a sample library: its plugin name does not identify the loaded instrument.\n"
         "Strings is a family, not a single full-keyboard patch. Low strings need Celli/Basses, not Violins.\n"
         "Discover reference ranges (MIDI note numbers; C4=60): Violins 1/2=55..97, Violas=48..90, Celli=36..82, Contrabasses=24..54.\n"
         "Use the actual configured patch's playable range; other editions/articulations may differ. Do not write musical notes on keyswitches. Do not apply extra orchestral octave transposition.\n"
         "A track name or requested pluginProgramName does not prove that sound is loaded. Reuse a saved configured patch when known. If UNKNOWN, do not assume its register or claim a new BBC patch can be selected via GM Program Change. Use a verified matching instrument or explain that the patch must be selected in the plugin. Preserve existing notes unless asked to edit them.\n"
      << trackLines << "\n";
    return s;
}

juce::String buildComposeUserPrompt (const AIComposeService& service, const juce::String& requestText,
                                     const MusicProject& project, ComposeFormat format)
{
    if (format == ComposeFormat::json)
        return requestText;

    const auto trimmed = requestText.trim();
    auto s = sampleLibraryPitchContext (project, service.installedVstInstruments);
    switch (format)
    {
        case ComposeFormat::midiCsv:
            s << "User request:\n" << trimmed << "\n\n"
              << "MIDI timing resolution: PPQ " << project.ppq << ". Use this PPQ in the Header.\n";
            if (projectHasMusicalContent (project))
                s << "Existing song: tempo " << velmora::prompts::generalNumber (project.tempoBpm) << " BPM, time signature "
                  << project.numerator << "/" << project.denominator << ", endTick " << project.getContentEndTick() << ".\n"
                  << "Use the intent rules to decide whether to output added parts or a complete rewrite. "
                     "Place added instruments alongside the existing notes, not after endTick.\n";
            existingNotesSummary (s, project);
            return s;
        case ComposeFormat::laneScore:
            return s + laneLikePrompt (trimmed, project, true);
        case ComposeFormat::compactPitch:
            return s + laneLikePrompt (trimmed, project, false);
        case ComposeFormat::markdownBlueprint:
            return s + "# USER_REQUEST\n" + trimmed + "\n\n# CURRENT_PROJECT_BLUEPRINT_CONTEXT\n"
                 + buildProjectBlueprintContext (service, project).trimEnd() + "\n";
        case ComposeFormat::json:
        case ComposeFormat::markdownKv:
        default:
            break;
    }
    return s + "User request:\n" + trimmed + "\n\nProject context (VLMX_CONTEXT Markdown):\n```md\n"
         + buildProjectContext (service, project).trimEnd() + "\n```\n";
}
