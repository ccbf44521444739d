#include "ai/tools/DawToolTable.h"

#include "ai/tools/AgentToolCatalog.h"

#include <vector>

namespace DawOperations
{
namespace
{
constexpr double maxTick = 536870911.0;

juce::var text (const juce::String& description) { return AgentToolCatalog::stringProperty (description); }
juce::var choice (std::initializer_list<const char*> values) { return AgentToolCatalog::enumProperty (juce::StringArray (values)); }
juce::var integer (double minimum, double maximum) { return AgentToolCatalog::numberProperty (minimum, maximum, true); }
juce::var number (double minimum, double maximum) { return AgentToolCatalog::numberProperty (minimum, maximum, false); }
juce::var boolean() { return AgentToolCatalog::booleanProperty(); }
juce::var stepCount() { return AgentToolCatalog::stepCountProperty(); }
juce::var list (const juce::var& items, int maxItems) { return AgentToolCatalog::arrayProperty (items, maxItems); }

juce::var object (std::vector<AgentToolCatalog::NamedSchema> fields, std::initializer_list<const char*> required = {})
{
    return AgentToolCatalog::objectSchema (std::move (fields), juce::StringArray (required));
}

void addTool (juce::Array<juce::var>& tools, const char* name, const char* description, const juce::var& parameters)
{
    AgentToolCatalog::addFunctionTool (tools, name, description, parameters);
}

juce::var trackRef()
{
    return text ("Stable active-tab track ID. Read get_daw_state first; name or 1-based active-tab index also accepted.");
}

juce::var clipRef() { return text ("Stable clip ID, or 1-based index within this track and kind."); }

juce::var tickPosition() { return integer (0, maxTick); }
juce::var tickLength() { return integer (1, maxTick); }
} // namespace

const AgentToolCatalog::ToolTable& toolTable()
{
    static const AgentToolCatalog::ToolTable table (buildToolSchemas());
    return table;
}

juce::Array<juce::var> buildToolSchemas()
{
    juce::Array<juce::var> tools;

    addTool (tools, "get_daw_state",
             "Read real DAW state without plugin state blobs. scope summary includes tabs, active tracks, clips, loop, markers "
             "and master effects; track includes its effects/config; notes and automation return paged data. Never invent IDs. "
             "capabilities lists the actual callable tool schemas.",
             object ({ { "scope", choice ({ "summary", "track", "notes", "automation", "drums", "capabilities" }) },
                       { "trackId", trackRef() },
                       { "clipId", clipRef() },
                       { "offset", integer (0, 1000000) },
                       { "limit", integer (1, 128) } }));

    addTool (tools, "manage_tracks",
             "Add an empty GM track, duplicate an existing active-tab track including its clips/effects/instrument, or reorder "
             "within this tab. No composition model is needed. Duplicate creates new stable IDs. position is 1-based within the "
             "active tab. Use delete_track only for explicit deletion.",
             object ({ { "action", choice ({ "add", "duplicate", "reorder" }) },
                       { "trackId", trackRef() },
                       { "name", text ({}) },
                       { "role", choice ({ "melody", "drums", "bass", "chords", "pad", "other" }) },
                       { "gmProgram", integer (0, 127) },
                       { "position", integer (1, 100000) } },
                     { "action" }));

    addTool (tools, "configure_track",
             "Set track role, MIDI channel/GM bank and MIDI mixer values, or automation read/write. Does not change VST assignment "
             "or notes. GM program only affects built-in instruments; use set_instrument/change_vst for sound selection.",
             object ({ { "trackId", trackRef() },
                       { "role", choice ({ "melody", "drums", "bass", "chords", "pad", "other" }) },
                       { "midiChannel", integer (1, 16) },
                       { "gmProgram", integer (0, 127) },
                       { "gmBankMsb", integer (0, 127) },
                       { "gmBankLsb", integer (0, 127) },
                       { "midiVolume", integer (0, 127) },
                       { "midiExpression", integer (0, 127) },
                       { "midiPan", integer (0, 127) },
                       { "automationRead", boolean() },
                       { "automationWrite", boolean() } },
                     { "trackId" }));

    addTool (tools, "manage_clips",
             "Create an empty MIDI clip or duplicate/move/resize/rename/mute/delete an existing clip. kind=midi/audio/video. "
             "Audio/video resizing is unsupported because duration is derived from the source. No silent overlap trimming or loss "
             "of other clips. Only delete when explicitly requested. MIDI notes use clip-relative ticks; clip positions use project "
             "ticks.",
             object ({ { "action", choice ({ "add", "duplicate", "move", "resize", "rename", "mute", "delete" }) },
                       { "trackId", trackRef() },
                       { "clipId", clipRef() },
                       { "kind", choice ({ "midi", "audio", "video" }) },
                       { "startTick", tickPosition() },
                       { "lengthTick", tickLength() },
                       { "name", text ({}) },
                       { "muted", boolean() } },
                     { "action", "trackId" }));

    addTool (tools, "edit_notes",
             "Precisely add/update/delete MIDI notes in one clip, or transpose/set velocity for all notes in that clip. Read "
             "scope=notes first for update/delete IDs. All changes are validated atomically before commit. Other MIDI/controller/"
             "SysEx events are preserved. Delete only explicitly requested notes. Use scope-specific quantize_notes or move_notes "
             "for timing across clips.",
             object ({ { "trackId", trackRef() },
                       { "clipId", clipRef() },
                       { "changes", list (object ({ { "action", choice ({ "add", "update", "delete" }) },
                                                    { "noteId", text ("Exact ID from get_daw_state scope=notes.") },
                                                    { "pitch", integer (0, 127) },
                                                    { "startTick", tickPosition() },
                                                    { "durationTick", tickLength() },
                                                    { "velocity", integer (1, 127) } },
                                                  { "action" }),
                                          2048) },
                       { "transpose", integer (-127, 127) },
                       { "velocity", integer (1, 127) } },
                     { "trackId", "clipId" }));

    addTool (tools, "set_track_effects",
             "Configure built-in track delay/reverb directly, independent of VST insert effects. Fields omitted remain unchanged. "
             "Read track state first. For VST effects use manage_vst_fx and get/set_vst_parameters.",
             object ({ { "trackId", trackRef() },
                       { "delay", object ({ { "enabled", boolean() },
                                            { "timeMs", number (1, 2000) },
                                            { "feedback", number (0, 0.95) },
                                            { "mix", number (0, 1) } }) },
                       { "reverb", object ({ { "enabled", boolean() },
                                             { "roomSize", number (0, 1) },
                                             { "damping", number (0, 1) },
                                             { "width", number (0, 1) },
                                             { "mix", number (0, 1) } }) } },
                     { "trackId" }));

    addTool (tools, "set_master_effects",
             "Configure master fader and built-in master EQ, compressor, limiter, stereo imaging and saturation. Fields omitted "
             "remain unchanged. Values use the stated physical units. VST master inserts are managed separately with "
             "trackId=master.",
             object ({ { "volume", number (0, 2) },
                       { "eq", object ({ { "eqEnabled", boolean() },
                                         { "lowEnabled", boolean() },
                                         { "midEnabled", boolean() },
                                         { "highEnabled", boolean() },
                                         { "lowFreq", number (20, 20000) },
                                         { "midFreq", number (20, 20000) },
                                         { "highFreq", number (20, 20000) },
                                         { "lowGainDb", number (-18, 18) },
                                         { "midGainDb", number (-18, 18) },
                                         { "highGainDb", number (-18, 18) },
                                         { "lowQ", number (0.1, 10) },
                                         { "midQ", number (0.1, 10) },
                                         { "highQ", number (0.1, 10) } }) },
                       { "comp", object ({ { "enabled", boolean() },
                                           { "thresholdDb", number (-60, 0) },
                                           { "ratio", number (1, 20) },
                                           { "attackMs", number (0.1, 200) },
                                           { "releaseMs", number (1, 2000) },
                                           { "makeupGainDb", number (-12, 24) } }) },
                       { "limiter", object ({ { "enabled", boolean() },
                                              { "ceilingDbtp", number (-24, 0) },
                                              { "targetLufs", number (-30, -6) } }) },
                       { "stereo", object ({ { "enabled", boolean() },
                                             { "widthPercent", number (0, 200) },
                                             { "monoBelowHz", number (0, 500) } }) },
                       { "saturation", object ({ { "enabled", boolean() },
                                                 { "type", choice ({ "tape", "tube", "hard_clip" }) },
                                                 { "drive", number (0, 100) },
                                                 { "mixPercent", number (0, 100) } }) } }));

    addTool (tools, "set_loop",
             "Set playback loop enabled/start/end in project ticks. endTick=0 means end of song. Partial updates preserve other "
             "loop fields.",
             object ({ { "enabled", boolean() }, { "startTick", tickPosition() }, { "endTick", tickPosition() } }));

    addTool (tools, "manage_markers",
             "Add/update/delete current-tab timeline section markers by their existing 1-based index. Do not edit another tab. "
             "Deletion needs explicit request.",
             object ({ { "action", choice ({ "add", "update", "delete" }) },
                       { "index", integer (1, 100000) },
                       { "tick", tickPosition() },
                       { "name", text ({}) } },
                     { "action" }));

    addTool (tools, "manage_tabs",
             "Create/duplicate/rename/switch/delete song tabs. Read summary for stable tab IDs. Destructive deletion requires the "
             "user's explicit request; shared tracks are retained, exclusive tracks are removed. New/duplicate tabs become active; "
             "later tools operate there. Do not switch tabs unless requested.",
             object ({ { "action", choice ({ "create", "duplicate", "rename", "switch", "delete" }) },
                       { "tabId", text ("Stable tab ID or exact unique tab name from get_daw_state.") },
                       { "name", text ({}) } },
                     { "action" }));

    addTool (tools, "set_automation",
             "Write built-in track volume/pan automation (normalized 0..1, pan 0=left .5=center 1=right). action=replace replaces "
             "just this named lane, merge replaces points at matching ticks, clear removes that lane. For MIDI CC, pedal, "
             "expression or pitch bend use edit_controller. Never describe VST parameter automation as supported by this tool.",
             object ({ { "trackId", trackRef() },
                       { "param", choice ({ "volume", "pan" }) },
                       { "action", choice ({ "replace", "merge", "clear" }) },
                       { "points", list (object ({ { "tick", tickPosition() }, { "value", number (0, 1) } }, { "tick", "value" }),
                                         2048) } },
                     { "trackId", "param", "action" }));

    addTool (tools, "configure_editor",
             "Select a track/clip, set the timeline selection range, snap grid, edit tool, step-input mode/grid, or visible "
             "editor/mixer/effects workspace. No new music. Clear range with clearRange=true. panel timeline/midi/mixer/effects/"
             "instruments/score/video selects the workspace. Dialogs/windows are only opened when explicitly requested.",
             object ({ { "trackId", trackRef() },
                       { "clipId", clipRef() },
                       { "snapGridTicks", integer (-1, maxTick) },
                       { "rangeStartTick", tickPosition() },
                       { "rangeEndTick", tickPosition() },
                       { "clearRange", boolean() },
                       { "stepInput", boolean() },
                       { "stepTicks", tickLength() },
                       { "editTool", choice ({ "select", "draw", "erase", "split", "range", "mute", "glue" }) },
                       { "panel", choice ({ "timeline", "midi", "mixer", "effects", "instruments", "score", "video" }) } }));

    addTool (tools, "edit_drums",
             "Write a real 16/32-step drum sequencer pattern and its playable MIDI clip. Steps are 1-based; rows contain MIDI "
             "pitches and enabled steps/velocities. rows replaces the pattern; preserve it by reading scope=drums first. A "
             "supplied clipId replaces that clip's notes explicitly; otherwise creates a separate clip, preserving existing music. "
             "Does not change the VST assignment.",
             object ({ { "trackId", trackRef() },
                       { "clipId", clipRef() },
                       { "name", text ({}) },
                       { "numSteps", stepCount() },
                       { "swing", number (0, 0.5) },
                       { "rows", list (object ({ { "name", text ({}) },
                                                 { "pitch", integer (0, 127) },
                                                 { "steps", list (object ({ { "step", integer (1, 32) },
                                                                            { "velocity", integer (1, 127) } },
                                                                          { "step" }),
                                                                  32) } },
                                               { "pitch", "steps" }),
                                       64) } },
                     { "trackId", "rows" }));

    addTool (tools, "import_media",
             "Full access: import an existing local MIDI/audio/video file by absolute path without a chooser. MIDI creates a new "
             "tab or fills an empty current tab, preserving existing songs. Audio/video creates a clip in trackId, or a new track "
             "when omitted. Video needs durationMs from an actual probe (agent_command ffprobe), not a guessed duration. Returns "
             "new stable IDs; loading completion precedes dependent tools.",
             object ({ { "kind", choice ({ "midi", "audio", "video" }) },
                       { "path", text ({}) },
                       { "trackId", trackRef() },
                       { "startTick", tickPosition() },
                       { "durationMs", number (1, 86400000) },
                       { "newTab", boolean() } },
                     { "kind", "path" }));

    addTool (tools, "configure_recording",
             "Set recording enabled (record/stop), overdub, and audio input capture. Recording starts/stops through the normal DAW "
             "lifecycle. Only record when the user asks. Omitted fields remain unchanged.",
             object ({ { "enabled", boolean() }, { "overdub", boolean() }, { "audioInput", boolean() } }));

    addTool (tools, "project_file",
             "Invoke normal project/import/export/settings workflows. Opening a chooser is pending user input, never completed "
             "import/save/export. new/open/save_as can prompt for unsaved work. import_midi/audio/video use normal import dialogs; "
             "export_video uses normal export dialog. settings opens settings. save_project already saves the current project.",
             object ({ { "action", choice ({ "new", "open", "save_as", "import_midi", "import_audio", "import_video", "export_video",
                                              "backups", "settings" }) } },
                     { "action" }));

    return tools;
}

juce::Array<juce::var> getToolDefinitions()
{
    juce::Array<juce::var> copy;
    for (const auto& definition : toolTable().getDefinitions())
        copy.add (definition.clone());
    return copy;
}

juce::var findToolParameters (const juce::String& name)
{
    return toolTable().findParameters (name);
}

bool isDawOperationTool (const juce::String& name)
{
    return toolTable().contains (name);
}
} // namespace DawOperations
