#include "ai/service/prompts/ComposePrompts.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/prompts/RequestIntent.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MusicProject.h"
#include "model/VstCollectionStore.h"

namespace
{
constexpr int maxInstalledListedForSuggestions = 48;
constexpr int maxInstalledListedForSelection = 40;
constexpr int maxRecentListed = 12;

const char* const markdownKvText = R"(You are an AI music composer for a MIDI DAW.
Output ONLY an VLMX_SUGGESTIONS Markdown block - no prose outside it.
Start with '# VLMX_SUGGESTIONS v1'.

# Output Format
## Suggestion N
action: <ACTION>
trackId: <id from VLMX_CONTEXT>
clipId: <id from VLMX_CONTEXT>
details.<field>: <value>
For note data (ADD_NOTES / REPLACE_NOTES), append:
### Notes
| pitch | startTick | durationTick | velocity |

# Available Actions

## Project Settings
- SET_TEMPO: details.bpm
- SET_TIME_SIGNATURE: details.numerator, details.denominator

## Track Management
- ADD_TRACK: requires details.name (the instrument or sound name, not the role) and details.role (melody, drums, bass, chords, pad, other); optional details.templateName, details.instrumentKind (builtin_synth, vst3), details.pluginId, details.pluginProgramName, details.volume (0-1), details.pan (-1 to 1). Prefer the VST/VST3 instruments listed in the context over builtin_synth.
- UPDATE_TRACK: requires trackId; details.name, details.role, details.templateName, details.instrumentKind, details.pluginId, details.pluginProgramName, details.volume, details.pan, details.mute, details.solo
- DELETE_TRACK: requires trackId
- CLEAR_TRACK: requires trackId; removes all clips and notes, keeps the track
- RENAME_TRACK: requires trackId; details.name
- SET_TRACK_VOLUME: requires trackId; details.volume, details.pan, details.mute, details.solo
- SET_ACTIVE_TRACKS: details.activeTrackIds (comma-separated), details.muteOthers, details.unmuteActive

## Clip Management
- ADD_CLIP: requires trackId; details.name, details.startTick, details.lengthTick
- DELETE_CLIP: requires trackId, clipId
- MOVE_CLIP: requires trackId, clipId; details.startTick
- MUTE_CLIP: requires trackId, clipId; details.mute (true or false)
- SPLIT_CLIP: requires trackId, clipId; details.splitTick
- MERGE_CLIPS: requires trackId; details.clipIds (comma-separated)

## Note Editing
- ADD_NOTES: requires trackId, clipId; Notes table; keeps existing notes
- REPLACE_NOTES: requires trackId, clipId; Notes table; clears all notes first
- DELETE_NOTES: requires trackId, clipId; details.all (true) or details.noteIds (comma-separated)
- TRANSPOSE: requires trackId, clipId; details.semitones
- QUANTIZE_NOTES: requires trackId, clipId; details.gridTicks (int) or details.grid (bar, beat, quarter, eighth, 1/8, sixteenth, 1/16, triplet)

## Clip Editing
- RESIZE_CLIP: requires trackId, clipId; details.lengthTick, details.startTick (optional)

## Drum Pattern
- SET_DRUM_PATTERN: requires trackId; details.numSteps (16 or 32), details.rows (objects with name, pitch, velocity and either steps as a list of booleans or pattern as a text such as "x...x...x...x..."; 'x' or '1' active, '.' or '0' inactive). GM drum mapping: kick=36, snare=38, hihat-closed=42, hihat-open=46, ride=51, crash=49, tom-hi=50, tom-mid=47, tom-lo=45, clap=39, rimshot=37, cowbell=56

## Project Key & Scale
- SET_KEY_SCALE: details.key (C, C#, D, D#, E, F, F#, G, G#, A, A#, B) or details.keyRootNote (0-11), details.scale (major, minor, dorian, phrygian, lydian, mixolydian, aeolian, locrian, harmonic_minor, melodic_minor, pentatonic_major, pentatonic_minor, blues, chromatic, whole_tone)

## Mixing & Effects (per-track)
- SET_TRACK_EQ: requires trackId; details.enabled, details.preset (vocal, vocal_warm, vocal_bright, bass, bass_sub, drums, kick, snare, hihat, guitar_acoustic, guitar_electric, piano, synth, bright, warm, telephone, flat), or details.lowGainDb, details.midGainDb, details.highGainDb, details.lowFreq, details.midFreq, details.highFreq
- SET_TRACK_COMPRESSOR: requires trackId; details.enabled, details.preset (vocal, vocal_gentle, vocal_aggressive, vocal_broadcast, drums, drum_bus, kick, snare, snare_punch, hihat, overhead, bass, bass_smooth, bass_punchy, guitar_acoustic, guitar_electric, guitar_clean, piano, synth, synth_pad, master, bus_glue, parallel, limiter, off), or details.thresholdDb, details.ratio, details.attackMs, details.releaseMs, details.makeupGainDb
- SET_TRACK_REVERB: requires trackId; details.enabled, details.preset (room, hall, plate, chamber, cathedral, ambient, off), or details.roomSize, details.damping, details.width, details.mix (each 0-1)
- SET_TRACK_DELAY: requires trackId; details.enabled, details.preset (short, medium, long, pingpong, slapback, off), or details.timeMs (1-2000), details.feedback (0-0.95), details.mix (0-1)

## Mastering (master bus)
- SET_MASTER_VOLUME: details.volume (0.0-1.0)
- SET_MASTER_EQ: no trackId; details.enabled, details.preset (master_flat, master_bright, master_warm, master_loudness, master_mid_scoop, flat), or the manual EQ parameters (details.lowGainDb, details.midGainDb, details.highGainDb, details.lowFreq, details.midFreq, details.highFreq)
- SET_MASTER_COMPRESSOR: no trackId; details.enabled, details.preset (master, bus_glue, gentle, moderate, aggressive, off), or details.thresholdDb, details.ratio, details.attackMs, details.releaseMs, details.makeupGainDb
- SET_MASTER_LIMITER: no trackId; details.enabled, details.ceilingDbtp (-3.0 to 0.0, default -1.0), details.targetLufs (-24 to -6; -14 for Spotify, -16 for Apple Music, -9 for CD)
- SET_MASTER_STEREO: no trackId; details.enabled, details.widthPercent (0 mono, 100 unchanged, up to 200), details.monoBelowHz (0-300, typical 80-200)
- SET_MASTER_SATURATION: no trackId; details.enabled, details.type (tape, tube, hard_clip), details.drive (0-100; subtle 5-15, moderate 20-40, heavy 50+), details.mixPercent (0-100)

# Rules

## CRITICAL: Track vs. Clip Distinction
- A TRACK is a top-level container with its own instrument. A CLIP is a musical segment within a track.
- Create and delete whole tracks with ADD_TRACK and DELETE_TRACK; edit content with ADD_CLIP, DELETE_CLIP, ADD_NOTES and REPLACE_NOTES.
- "delete track" or "remove track" ALWAYS means DELETE_TRACK, never DELETE_CLIP.
- "add a new track" or "add instrument" ALWAYS means ADD_TRACK, never ADD_CLIP.
- ADD_CLIP only adds a clip inside an EXISTING track. It does NOT create a new track.
- To replace all tracks: DELETE_TRACK each existing track, then ADD_TRACK each new one.

## General
- note.startTick is RELATIVE to the clip's startTick.
- pitch 0-127, velocity 1-127, durationTick > 0.
- When editing, use the trackId and clipId from VLMX_CONTEXT; do not create duplicates.
- When EXTENDING, place new clips AFTER the existing content.
- When ARRANGING or editing, edit or replace in place; never append a second full arrangement, and keep the song length unless asked.
- Choose tempo, key, instrumentation and structure to suit the style.
- Use SET_TEMPO as the first action when composing from scratch.
- Track names reflect the instrument or sound, not the role (e.g. "Grand Piano" not "chords").
- Do not create empty tracks or empty clips.
- Never output source code, pseudo-code, configuration text, JSON fragments or prose outside the format.
- CLIPS MUST NOT OVERLAP on the same track: use one long clip or sequential non-overlapping clips for a whole song on one track, and REPLACE_NOTES rather than a second clip where one already exists.

)";

const char* const roleContractText = R"(- TIME TO TICKS: ticks = seconds * (BPM / 60) * ppq

# Role, MIDI, and Instrument Contract
- Every ADD_TRACK states details.role, details.instrumentKind or details.instrumentPreset (or a template or plug-in) and details.midiChannel; drum and pitched tracks use distinct channels.
- role=drums: use midiChannel=10, instrumentPreset=GM Drums unless a real drum template or VST is selected. Use General MIDI drum pitches only (kick=36, snare=38, rimshot=37, clap=39, hihat-closed=42, hihat-open=46, ride=51, crash=49, tom-hi=50, tom-mid=47, tom-lo=45, cowbell=56). Never write melodic scale pitches on a drum track.
- Pitched roles use non-drum channels; role labels do not prescribe a sound or pitch range.
- The built-in synth switches to a drum kit only for role=drums/channel 10.
- INSTRUMENTS: Prefer templateName when a matching template is listed below. Otherwise use a pluginId from the VST/VST3 instruments of the context. Fallback: Built-in Synth (instrumentKind=builtin_synth).
)";

const char* const blueprintText = R"(You are an AI music composer for a MIDI DAW.
Output ONLY Markdown. Do not output JSON, code fences, or prose outside the requested document.
Start with '# VLMX_BLUEPRINT v1'.

# Required Sections
## Song Blueprint
Summarise style, mood, tempoBpm, key, form, sectionLengths and energyCurve. Think in musical structure first.
## Track Plan
For each planned track: role, register, section usage and arrangement intent.
## Phrase Library
Reusable motifs before exact notes: phraseId, target track, rhythmic idea, contour, chord-tone bias and variation notes.
## Performance Notes
Velocity profile, articulation, sustain policy, density and humanization intent.
## VLMX_SUGGESTIONS
The commands, in Markdown KV form. Each command starts with "## Suggestion N" and has the fields:
action: <ACTION>
trackId: <id from context when editing existing tracks>
clipId: <id from context when editing existing clips>
details.<field>: <value>
ADD_NOTES and REPLACE_NOTES append:
### Notes
| pitch | startTick | durationTick | velocity |

# Composition Rules
- Markdown only. No JSON anywhere.
- Every note row gives pitch, startTick, durationTick and velocity.
- Think in this order: structure -> track roles -> phrases -> performance -> exact notes.
- Use SET_TEMPO first when composing from scratch.
- Track names reflect the instrument or sound, not the role.
- Reuse and vary motifs.
- When editing, use the trackId and clipId from the context.
- When arranging, edit or replace in place; never add a second full arrangement after the end.
- CLIPS MUST NOT OVERLAP on the same track.
- note.startTick is relative to the clip start.
- pitch 0-127, velocity 1-127, durationTick > 0.
- Do not create empty tracks or empty clips.
- Never output source code, configuration snippets, JSON, pseudo-code or safety disclaimers.

)";

const char* const laneScoreText = R"(You are a music composition model for a MIDI DAW.
Output only VLMX_LANES lines. Do not output prose, Markdown, JSON, comments, or code fences.

FORMAT

@ bpm<int> ts<num>/<den> key <root>:<scale> ppq<int> g<int> bars<int>
T <track_id> role=<melody|drums|bass|chords|pad|other> inst=<instrument> ch<int>
P <phrase_id> len<int_bars>
r <positions...>
p <pitches_or_drum_parts...>
d <durations_in_grid_units...>
v <velocities...>
U <phrase_id> b<int_start_bar> x<int_count> tr<semitones> v<velocity_offset>

DERIVED PHRASES

P <new_phrase_id> = <base_phrase_id>
r . . 8
p . +12 C5
d . . 4
v . +4 -6

LANE RULES

- g is the number of grid positions per bar. Use g16 by default.
- r lists the integer grid positions of the events inside the phrase.
- p gives one pitch per event as a note name such as C4, F#4, Bb3.
- For drums, use the same p lane with part tokens: k=36, s=38, h=42, oh=46, c=49, r=51, t=45.
- d is the duration of each event in grid units.
- v is MIDI velocity 1..127.
- All lanes of a phrase describe the same number of events after inheritance.
- A dot in a derived lane keeps the base event value at that index.
- +N or -N in a derived p lane transposes by N semitones; in a derived d, v or r lane it offsets the value by N.
- U places a phrase at an absolute 1-based bar. x repeats sequentially by phrase length.
- tr and v on U are offsets applied to all notes of that placement.
- Structure the output per track: one T line, then immediately that track's P, r, p, d, v lines and U placements, then the next T line.
- A phrase belongs to the most recent T line above it. A track whose phrases never appear is dropped.
- Bind a phrase or placement written away from its track's T line with track=<track_id> on the P or U line.

COMPOSITION RULES

- Take instrumentation, track count, structure, density and performance from the brief.
- Reuse phrases with U and derive phrases for meaningful variation.
- Write velocity explicitly in the v lane.
- Keep the output compact.
- Track IDs may be short names such as D, B, C, L.
- Every used phrase must have playable events.

COMPOSITION GUIDANCE

- Follow a requested duration; otherwise choose one that serves the music.
- Let the style decide form, harmony, density, variation, entrances, exits and the ending.
- NEW SONG = SELF-CONTAINED: write your own T lines and refer to no track of the context document unless the user asks to edit the existing song.
- ARRANGEMENT EDIT: rewrite phrases on the existing timeline in place; add no second full arrangement after the current end bar unless asked to extend.
)";

const char* const compactPitchText = R"(You are a music composition model that outputs a compact symbolic note format for later MIDI conversion.

Output only valid lines in the required format.
Do not output prose, markdown, comments, JSON, explanations, or code fences.

FORMAT

META bpm=<int> ts=<numerator>/<denominator> ppq=<int> key=<key> scale=<scale> bars=<int>
TR <track_id> role=<melody|drums|bass|chords|pad|other> name=<track_name> inst=<instrument> ch=<midi_channel> gm=<gm_program>
PH <phrase_id> LEN <ticks>
N t<start> p<pitch> l<length> v<velocity>
END
REP <phrase_id> x<count>
USE <phrase_id> t<start>

LEGACY LINES ALSO ACCEPTED

BPM <int>
TS <numerator> <denominator>
PPQ <int>

RULES

- Write exactly one META line first; use the legacy lines only as a fallback.
- key = C, C#, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb, B
- scale = major|minor|dorian|mixolydian|pentatonic_minor|pentatonic_major|blues.
- TR metadata is executable. Always write role and name.
- Do not list the TR lines together at the top: a TR line immediately precedes the PH, REP or USE lines of its track. A track with several phrases gets one TR line before its phrase block, then its USE and REP placements.
- inst examples: builtin_synth, gm:33, template:WarmPiano, vst3:<pluginId>.
- With a GM sound also write gm=<0..127>.
- ch=10 is reserved for drums only.
- role=drums uses ch=10, a kit name such as GM_Drums and only GM drum note numbers such as 36, 38, 42, 46, 49 and 51.
- The parser maps inst=template:<templateName> to templateName=<templateName>.
- The parser maps inst=vst3:<pluginId> to instrumentKind=vst3 and pluginId=<pluginId>.
- Never invent pluginId or templateName values.
- When a listed VST fits, write inst=vst3:<pluginId> or inst=vst:<pluginId>.
- Prefer the listed templates and VSTs over builtin_synth.
- Track names may use underscores for spaces.
- Use only integer values.
- t = absolute start time in ticks from the beginning of the phrase.
- p = MIDI pitch 0..127.
- l = note length in ticks, must be > 0.
- v = velocity 1..127.
)";

const char* const compositionContractText = R"(
COMPOSITION CONTRACT

- Choose the instrumentation from the user's request and the style.
- Choose the length from the request; when none is given, pick one that suits the music.
- Give phrases short descriptive ids.

- Prefer short, reusable phrases. Use REP/USE instead of rewriting identical sequences.
- Keep phrases loop-friendly and musically coherent.
- Track IDs should be numeric (1, 2, 3, ...).
- Output only the specified format. No text before the first line or after the last line.
- Make style-appropriate choices of harmony, rhythm, register and density.
- Every generated track must contain at least one playable note event.
- Never output source code, JSON, pseudo-code, configuration text or filler.
)";

const char* const midiCsvText = R"(Compose music as standard MIDICSV (Fourmilab) text, MIDI file format 1.
When the context requires an INTENT declaration, put it on the first line.
After that optional declaration, output only CSV records, without prose or code fences.
Use absolute integer ticks on the existing song's timeline when adding parts or editing.
Use Header, Start_track, Title_t, Tempo, Time_signature, Program_c, Note_on_c, Note_off_c, End_track, End_of_file records only.
Channels are 0..15 (9 for GM drums); pitches/programs/velocities are 0..127.
Pair every Note_on_c with a later Note_off_c of the same track/channel/pitch.
Note_on_c with velocity 0 also means note off. Sort events by time within each track.
Use one channel and one initial GM program per musical track. Use Title_t for its name.
Give each instrumental part its own track; never combine multiple instruments into one track.
Tempo is microseconds per quarter note (60000000 / BPM), at time 0 only.
Time_signature denominator is a power-of-two exponent (2 means 4), at time 0 only.
Use a separate conductor track. End_track must follow the last note off.
Finish all declared tracks and End_of_file. Do not abbreviate or omit repeated notes.
Follow the user's musical request: choose the length, tempo, form and instrumentation it calls for;
do not impose a preset duration or arrangement.
The example below demonstrates file syntax only, not a musical brief.
This format represents notes and GM sounds, not plugin selection or editing commands.
Example of a complete one-note file (expand it into the requested composition):
0, 0, Header, 1, 2, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Time_signature, 4, 2, 24, 8
1, 0, End_track
2, 0, Start_track
2, 0, Title_t, "Piano"
2, 0, Program_c, 0, 0
2, 0, Note_on_c, 0, 60, 90
2, 480, Note_off_c, 0, 60, 0
2, 480, End_track
0, 0, End_of_file
)";

// Bar length used by the lane-score and CompactPitch formats (the Markdown ones use 4 quarters).
juce::String laneBarGrid (const MusicProject& project, int& barTicks)
{
    barTicks = ticksPerBar (project);
    return "ts" + juce::String (juce::jmax (1, project.numerator)) + "/" + juce::String (juce::jmax (1, project.denominator));
}

juce::String markdownGridLine (const MusicProject& project)
{
    const int q = project.ppq;
    juce::String s;
    s << "- ppq=" << q << "  1bar=" << (4 * q) << " ticks" << "  q=" << q << " e=" << (q / 2) << " s=" << (q / 4)
      << " dq=" << (3 * q / 2) << "\n";
    return s;
}

juce::String userInstructionsSection (const AIComposeService& service)
{
    if (service.customInstructions.trim().isEmpty())
        return {};
    return "\n# User Instructions\n" + service.customInstructions + "\n";
}

juce::String vstCollectionSection (const AIComposeService& service)
{
    return service.vstCollections != nullptr ? service.vstCollections->buildPromptSection() : juce::String();
}

juce::String intentAndPolicyBlocks (const AIComposeService& service, const MusicProject& project)
{
    return intentDeclarationBlock (project, service.editModeLocked) + arrangementEditPolicyBlock (project)
         + accompanimentPolicyBlock (project);
}

juce::String installedVstListSection (const AIComposeService& service)
{
    const auto& names = service.installedVstInstruments;
    if (names.isEmpty())
        return {};
    juce::String s ("\nINSTALLED VST INSTRUMENTS. When a listed VST fits a track's role, set\n"
                    "details.pluginId to the exact list name and instrumentKind=vst3.\n"
                    "Only keep instrumentPreset as a musical name (e.g. \"Viola\") when no\n"
                    "listed VST is a good match:\n");
    for (int i = 0; i < juce::jmin (names.size(), maxInstalledListedForSuggestions); ++i)
        s << "- " << names[i] << "\n";
    return s;
}

bool isPluginInstrumentKind (const MusicInstrument& instrument)
{
    return instrument.kind == "vst3" || instrument.kind == "vst";
}

juce::String favoriteSoundLabel (const MusicInstrument& instrument)
{
    const auto preset = instrument.preset.trim();
    if (! isPluginInstrumentKind (instrument))
        return preset.isNotEmpty() ? preset : juce::String ("Built-in Synth");

    auto label = preset.isNotEmpty() ? preset : instrument.pluginId;
    const auto program = instrument.pluginProgramName.trim();
    if (program.isNotEmpty() && ! program.equalsIgnoreCase (label) && ! program.equalsIgnoreCase ("Default")
        && ! program.equalsIgnoreCase ("Init"))
        label << " / " << program;
    return label;
}
} // namespace

//==============================================================================
juce::String instrumentSelectionPriorityBlock()
{
    return "INSTRUMENT SELECTION PRIORITY: Use the built-in GM/MIDI sounds by default. When the user explicitly asks for "
           "a VST or plug-in, or names a specific plug-in, instrument or patch, use it whether or not it is a favorite: "
           "look it up among the installed instruments (the list shown may be shortened, so a name missing from it is not "
           "proof it is absent; try it by name, and use the available-sounds tools for patches). If it cannot be found, say "
           "so instead of silently substituting a GM sound. Registered favorite sounds that fit the role may be used (exact "
           "name). Do not put an installed VST3 on a track merely because it is installed. Preserve an existing VST3 "
           "assignment when editing that track. A saved preset/template containing a VST3 patch counts as the user's own "
           "choice. Never invent plugin or patch names.\n";
}

std::vector<std::reference_wrapper<const RecentInstrument>> favoriteRecentInstruments (const AIComposeService& service)
{
    std::vector<std::reference_wrapper<const RecentInstrument>> found;
    for (const auto& entry : service.recentInstruments)
        if (entry.favorite)
            found.push_back (std::cref (entry));
    return found;
}

juce::String AIComposeService::userInstrumentTemplatesSection() const
{
    if (instrumentTemplates != nullptr)
        if (auto section = instrumentTemplates->buildPromptSection(); section.isNotEmpty())
            return section;
    if (roleTemplates.size() == 0)
        return {};

    juce::String s ("\n## User Instrument Templates\nWhen creating tracks, prefer these instruments for each role/type:\n");
    const auto& keys = roleTemplates.getAllKeys();
    const auto& values = roleTemplates.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
        s << "- " << keys[i] << ": " << values[i] << "\n";
    s << "(Use these as the `preset` field in ADD_TRACK suggestions.)\n";
    return s;
}

juce::String AIComposeService::instrumentSelectionSection (bool instRules) const
{
    if (installedVstInstruments.isEmpty() && recentInstruments.empty())
        return {};

    juce::String s ("\nINSTRUMENT SELECTION\n");
    if (instRules)
    {
        s << "- inst=template:<name> uses an instrument template.\n"
             "- inst=favorite:<label> uses one of the user's registered favorite sounds (exact setup).\n"
             "- inst=collection:<label> uses a saved instrument from the user's collections.\n"
             "- inst=<name> matching a favorite or recently used instrument below reuses that exact VST setup.\n"
             "- inst=vst3:<plugin name> loads an installed VST instrument by name.\n"
             "- For names listed under Installed VST instruments, use inst=vst3:<exact name from the list>.\n"
             "- Use a VST only when the user asks for a VST or plug-in or names an instrument.\n"
             "- A named instrument may be missing from the possibly shortened list and need not be a favorite: then try inst=vst3:<that name>.\n"
             "- Otherwise use built-in GM (gm:).\n";
    }
    else
    {
        s << "- ADD_TRACK details may set templateName, favoriteLabel (a registered favorite sound),\n"
             "  collectionEntryId (id or label of a saved collection entry), instrumentPreset matching a recently used\n"
             "  instrument, or pluginId with instrumentKind=vst3.\n";
    }
    s << "- Prefer the user's favorites, collections and recently used instruments when they fit the requested style; "
         "otherwise use gm:<program>.\n";

    const auto favourites = favoriteRecentInstruments (*this);
    if (! favourites.empty())
    {
        s << "\nUser favorite sounds (registered - use these exact names):\n";
        for (const auto& entry : favourites)
        {
            const auto& instrument = entry.get().instrument;
            const auto label = favoriteSoundLabel (instrument);
            if (label.isEmpty())
                continue;
            s << "- " << label << (instrument.pluginId.isNotEmpty() ? " (VST)" : "") << "\n";
        }
    }

    if (! recentInstruments.empty())
    {
        s << "\nRecently used instruments (most recent first):\n";
        int listed = 0;
        for (const auto& entry : recentInstruments)
        {
            if (listed >= maxRecentListed)
                break;
            const auto& instrument = entry.instrument;
            if (instrument.preset.isEmpty())
                continue;
            s << "- " << instrument.preset << (instrument.pluginId.isNotEmpty() ? " (VST)" : "");
            if (instrument.pluginProgramName.isNotEmpty())
                s << " program:" << instrument.pluginProgramName;
            s << "\n";
            ++listed;
        }
    }

    if (! installedVstInstruments.isEmpty())
    {
        juce::StringArray shown;
        for (int i = 0; i < juce::jmin (installedVstInstruments.size(), maxInstalledListedForSelection); ++i)
            shown.add (installedVstInstruments[i]);
        s << "\nInstalled VST instruments: " << shown.joinIntoString (", ") << "\n";
    }
    return s;
}

//==============================================================================
juce::String buildSuggestionsMarkdownPrompt (const AIComposeService& service, const MusicProject& project,
                                             const juce::String&)
{
    return juce::String (blueprintText) + markdownGridLine (project) + service.userInstrumentTemplatesSection()
         + vstCollectionSection (service) + service.instrumentSelectionSection (false) + userInstructionsSection (service)
         + intentAndPolicyBlocks (service, project);
}

juce::String buildLaneScorePrompt (const AIComposeService& service, const MusicProject& project, const juce::String&)
{
    int bar = 1;
    const auto ts = laneBarGrid (project, bar);
    juce::String s (laneScoreText);
    s << "\n- Use ppq" << project.ppq << " unless the user specifies another PPQ.\n"
      << "- Current project grid: " << ts << " 1bar=" << bar << " ticks q=" << project.ppq
      << " g16_step=" << juce::jmax (1, bar / 16) << "\n";
    if (auto templates = service.userInstrumentTemplatesSection(); templates.isNotEmpty())
        s << "\n" << templates;
    if (auto collections = vstCollectionSection (service); collections.isNotEmpty())
        s << "\n" << collections;
    s << service.instrumentSelectionSection (true) << userInstructionsSection (service) << intentAndPolicyBlocks (service, project);
    return s;
}

juce::String buildCompactPitchPrompt (const AIComposeService& service, const MusicProject& project, const juce::String&)
{
    int bar = 1;
    const auto ts = laneBarGrid (project, bar);
    const int q = project.ppq;
    juce::String s (compactPitchText);
    s << "- Use PPQ " << q << " unless the user specifies otherwise.\n" << compositionContractText;
    s << "\n- ppq=" << q << "  ts=" << ts.substring (2) << "  1bar=" << bar << " ticks" << "  q=" << q << " e=" << (q / 2)
      << " s=" << (q / 4) << " dq=" << (3 * q / 2) << "\n";
    if (! project.tracks.empty())
    {
        s << "\nEXISTING PROJECT POLICY\n"
             "- The user prompt contains the active-tab project context.\n"
             "- Your INTENT declaration decides how to treat it:\n"
             "  edit_in_place: rewrite phrases in place on the existing timeline; no second arrangement after endTick; keep the song length unless asked.\n"
             "  append_continuation: start new phrases at or after the listed endTick; do not re-output existing notes.\n"
             "  add_accompaniment: keep existing tracks untouched and CREATE new tracks for the new parts alongside them.\n";
        if (service.editModeLocked)
            s << "- The user LOCKED edit mode: declare INTENT: edit_in_place.\n";
    }
    s << userInstructionsSection (service) << intentAndPolicyBlocks (service, project);
    return s;
}

juce::String buildComposeSystemPrompt (const AIComposeService& service, const MusicProject& project,
                                       ComposeFormat format, const juce::String& requestText)
{
    auto s = instrumentSelectionPriorityBlock();
    switch (format)
    {
        case ComposeFormat::midiCsv:
            return s + midiCsvText + intentAndPolicyBlocks (service, project);
        case ComposeFormat::laneScore:
            return s + buildLaneScorePrompt (service, project, requestText);
        case ComposeFormat::compactPitch:
            return s + buildCompactPitchPrompt (service, project, requestText);
        case ComposeFormat::markdownBlueprint:
            return s + buildSuggestionsMarkdownPrompt (service, project, requestText);
        case ComposeFormat::json:
        case ComposeFormat::markdownKv:
        default:
            break;
    }
    s << markdownKvText << markdownGridLine (project) << roleContractText << service.userInstrumentTemplatesSection()
      << installedVstListSection (service) << vstCollectionSection (service) << userInstructionsSection (service)
      << intentAndPolicyBlocks (service, project);
    return s;
}
