#include "ai/tools/AgentToolCatalog.h"

#include "ai/tools/DawToolTable.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/JsonReader.h"

// The chat tools are what models read: names, descriptions and schemas stay exactly as written.
// Their bounds are 32-bit integer vars, unlike the doubles of the DAW-operation and workspace
// tables; they carry no enums, and only the listed parameters carry bounds.
namespace AgentToolCatalog
{
namespace
{
enum Need { optional, required };

juce::var chatEntry (const char* type, const char* description)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", type);
    o->setProperty ("description", juce::String::fromUTF8 (description));
    return juce::var (o);
}

juce::var stringEntry (const char* description) { return chatEntry ("string", description); }
juce::var numberEntry (const char* description) { return chatEntry ("number", description); }
juce::var booleanEntry (const char* description) { return chatEntry ("boolean", description); }

// Built as a number entry and retyped in place, so the keys stay type, description.
juce::var integerEntry (const char* description)
{
    auto entry = numberEntry (description);
    entry.getDynamicObject()->setProperty ("type", "integer");
    return entry;
}

juce::var withBounds (juce::var entry, int minimum, int maximum)
{
    entry.getDynamicObject()->setProperty ("minimum", minimum);
    entry.getDynamicObject()->setProperty ("maximum", maximum);
    return entry;
}

class ChatTool
{
public:
    ChatTool (const char* toolName, const char* toolDescription)
        : name (toolName), description (juce::String::fromUTF8 (toolDescription)), properties (new juce::DynamicObject())
    {
    }

    ChatTool& add (const char* parameter, juce::var entry, Need need = optional)
    {
        properties->setProperty (parameter, std::move (entry));
        if (need == required)
            requiredNames.add (parameter);
        return *this;
    }

    ChatTool& string (const char* parameter, const char* text, Need need = optional) { return add (parameter, stringEntry (text), need); }
    ChatTool& number (const char* parameter, const char* text, Need need = optional) { return add (parameter, numberEntry (text), need); }
    ChatTool& integer (const char* parameter, const char* text, Need need = optional) { return add (parameter, integerEntry (text), need); }
    ChatTool& boolean (const char* parameter, const char* text, Need need = optional) { return add (parameter, booleanEntry (text), need); }

    void appendTo (juce::Array<juce::var>& tools)
    {
        auto* schema = new juce::DynamicObject();
        schema->setProperty ("type", "object");
        schema->setProperty ("properties", juce::var (properties.get()));
        if (! requiredNames.isEmpty())
            schema->setProperty ("required", requiredNames);
        schema->setProperty ("additionalProperties", false);
        addFunctionTool (tools, name, description, juce::var (schema));
    }

private:
    juce::String name, description;
    juce::DynamicObject::Ptr properties;
    juce::Array<juce::var> requiredNames;
};

// get_vst_parameters and set_vst_parameters address a plug-in with the same three entries.
juce::var vstTrackEntry() { return stringEntry ("Track ID/name/1-based index; 'master' for master insert effects."); }
juce::var vstTargetEntry() { return stringEntry ("'instrument' (default) or 'fx'. Master requires 'fx'."); }
juce::var vstFxSlotEntry() { return integerEntry ("1-based insert effect slot, required for target=fx."); }

juce::var parameterChangesEntry()
{
    auto* fields = new juce::DynamicObject();
    fields->setProperty ("parameterId", stringEntry ("Exact parameterId from the current plugin listing."));
    fields->setProperty ("value", withBounds (numberEntry ("Normalized host value, 0..1. Not Hz, dB, milliseconds or percent."), 0, 1));
    fields->setProperty ("text", stringEntry ("Plugin's exact display text/choice. Specify text OR value, never both."));

    auto* item = new juce::DynamicObject();
    item->setProperty ("type", "object");
    item->setProperty ("additionalProperties", false);
    item->setProperty ("properties", juce::var (fields));
    item->setProperty ("required", juce::Array<juce::var> { "parameterId" });

    auto* changes = new juce::DynamicObject();
    changes->setProperty ("type", "array");
    changes->setProperty ("minItems", 1);
    changes->setProperty ("items", juce::var (item));
    return juce::var (changes);
}

// Written as text and parsed on every call; unlike the built tools it has no additionalProperties.
const char* const createScoreJson = R"json({
  "type": "function",
  "function": {
    "name": "create_score",
    "description": "Create sheet music for the instrumentation requested by the user or inferred from the current song. Auto: choose the parts and clefs yourself; never default to a piano reduction. Use piano grand staff only when piano is requested or belongs to the chosen ensemble. Exports concert-pitch MusicXML and MIDI, no project edits. One rhythmic voice per staff, chords/rests/ties/triplets. Each staff in every bar totals beats*1920/beatType ticks; all parts have equal bar counts. Supply actual complete music, not placeholders. Optional per-event dynamics (pp..ff) shape notation and MIDI velocity. The score opens in the app's built-in score view (engraved notation; PDF/MusicXML/MIDI export). Set import=true only when the user wants to compose via the score and bring it into the song as MIDI tracks; otherwise the song is not changed.",
    "parameters": {
      "type": "object",
      "properties": {
        "title": { "type": "string", "description": "Score title, 1-160 characters." },
        "tempo": { "type": "integer", "description": "Quarter notes per minute.", "minimum": 20, "maximum": 300 },
        "beats": { "type": "integer", "minimum": 1, "maximum": 12 },
        "beatType": { "type": "integer", "enum": [2, 4, 8, 16] },
        "fifths": { "type": "integer", "description": "Key signature: flats negative, sharps positive.", "minimum": -7, "maximum": 7 },
        "parts": {
          "type": "array",
          "minItems": 1,
          "maxItems": 100000,
          "items": {
            "type": "object",
            "properties": {
              "name": { "type": "string", "description": "Instrument/section name, e.g. Flute, Violin I, Cello, Piano." },
              "program": { "type": "integer", "description": "Zero-based GM program, e.g. flute=73, violin=40, cello=42, piano=0. Pitched instruments only.", "minimum": 0, "maximum": 127 },
              "staff": { "type": "string", "description": "Choose from instrumentation. piano is two staves; other layouts are one staff. Concert pitch, no automatic transposition.", "enum": ["treble", "bass", "alto", "piano"] },
              "measures": {
                "type": "array",
                "minItems": 1,
                "maxItems": 100000,
                "items": {
                  "type": "object",
                  "properties": {
                    "right": {
                      "type": "array",
                      "items": {
                        "type": "object",
                        "properties": {
                          "pitches": { "type": "array", "description": "Concert-pitch MIDI notes; [] rest. Main/single staff, or piano right hand (21-108, max 5 notes). Respect actual instrument range.", "items": { "type": "integer", "minimum": 0, "maximum": 127 }, "maxItems": 12 },
                          "duration": { "type": "integer", "description": "480 per quarter; triplets 80/160/320. Split bar-crossing notes using tie=true.", "enum": [60, 80, 120, 160, 180, 240, 320, 360, 480, 720, 960, 1440, 1920] },
                          "tie": { "type": "boolean", "description": "Tie these same pitches to the next event, possibly in the next measure." },
                          "dynamic": { "type": "string", "description": "Optional dynamic starting at this note.", "enum": ["ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"] }
                        },
                        "required": ["pitches", "duration"]
                      }
                    },
                    "left": {
                      "type": "array",
                      "items": {
                        "type": "object",
                        "properties": {
                          "pitches": { "type": "array", "items": { "type": "integer", "minimum": 21, "maximum": 108 }, "maxItems": 5 },
                          "duration": { "type": "integer", "enum": [60, 80, 120, 160, 180, 240, 320, 360, 480, 720, 960, 1440, 1920] },
                          "tie": { "type": "boolean" },
                          "dynamic": { "type": "string", "enum": ["ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"] }
                        },
                        "required": ["pitches", "duration"]
                      }
                    }
                  },
                  "required": ["right"]
                }
              }
            },
            "required": ["name", "program", "staff", "measures"]
          }
        },
        "import": { "type": "boolean", "description": "true: also add the score to the song as MIDI tracks (score-to-MIDI composition). The user still confirms Replace or New Tab." }
      },
      "required": ["title", "tempo", "beats", "beatType", "fifths", "parts"]
    }
  }
})json";

juce::var parseCreateScore()
{
    auto parsed = JsonReader::parse (juce::String::fromUTF8 (createScoreJson));
    jassert (parsed.ok());
    return parsed.value;
}

void appendChatTools (juce::Array<juce::var>& tools)
{
    ChatTool ("rename_track",
              "Rename a track without changing its notes or instrument. Undoable.")
        .string ("trackId", "Active-tab track ID, name, or 1-based index. Prefer the stable ID.", required)
        .string ("name", "New single-line track name, 1-128 characters.", required)
        .appendTo (tools);

    ChatTool ("rescan_plugins",
              "Find newly installed plugins and retry failed scans without restarting. Asynchronous: reports scan "
              "requested, not discovery completed. Results appear in Instruments/Plugin Manager.")
        .appendTo (tools);

    ChatTool ("open_vst_editor",
              "Open a VST's own editor window: the track's instrument, or an insert/master effect (target=fx + "
              "fxSlot). Use when the user asks to open, show or edit the plugin window. Only one editor is open at "
              "a time. It does not change the project.")
        .string ("trackId", "Track ID/name/1-based index; 'master' for master insert effects.", required)
        .string ("target", "'instrument' (default) or 'fx'. Master requires 'fx'.")
        .integer ("fxSlot", "1-based insert effect slot, required for target=fx.")
        .appendTo (tools);

    ChatTool ("close_vst_editors",
              "Close every open VST editor window.")
        .appendTo (tools);

    ChatTool ("manage_vst_fx",
              "Manage VST insert effects on a track or the master bus: list the chain and the installed effects, "
              "add an effect, remove a slot, reorder (move) a slot, bypass/enable a slot, or open its window. Then "
              "use get_vst_parameters/set_vst_parameters with target=fx to change its knobs. Report success only "
              "from confirmed tool results.")
        .string ("action", "'list' (chain + installed effects), 'add', 'remove', 'move', 'bypass' or 'open'.", required)
        .string ("trackId", "Track ID/name/1-based index; 'master' for the master insert chain.", required)
        .string ("pluginName", "For add: installed effect name (partial match allowed). Get names from action=list.")
        .integer ("fxSlot", "1-based effect slot, for remove/bypass/open.")
        .integer ("toSlot", "For move: the 1-based slot the effect should end up in.")
        .boolean ("bypass", "For bypass: true to bypass, false to enable. Omit to toggle.")
        .appendTo (tools);

    ChatTool ("get_vst_sounds",
              "Read real sound/program names from the VST on a track. Call before set_instrument soundName; never "
              "invent presets. Returns hostSelectable=false for private plugin browsers.")
        .string ("trackId", "Track ID/name/1-based index of the loaded VST instrument.", required)
        .string ("query", "Optional sound name filter.")
        .number ("offset", "Optional zero-based offset for the next page of sounds.")
        .appendTo (tools);

    ChatTool ("get_vst_parameters",
              "Read settings exposed by the currently loaded VST instrument or FX. Returns real parameter IDs, "
              "current normalized values, display text/units, range labels and discrete choices. Call this when the "
              "user asks to adjust a VST's sound/settings; follow with set_vst_parameters. If no suitable parameter "
              "is exposed, explain the limitation instead of claiming success. Do not use change_vst to tweak "
              "knobs.")
        .string ("trackId", "Track ID/name/1-based index; 'master' for master insert effects.", required)
        .string ("target", "'instrument' (default) or 'fx'. Master requires 'fx'.")
        .integer ("fxSlot", "1-based insert effect slot, required for target=fx.")
        .string ("query", "Optional parameter name/ID substring to find e.g. cutoff, reverb, attack. Empty lists all.")
        .integer ("offset", "Pagination offset; start at 0, then use nextOffset from results.")
        .add ("limit", withBounds (integerEntry ("Rows per page, 1..128 (default 64). Follow nextOffset to continue."), 1, 128))
        .appendTo (tools);

    ChatTool ("set_vst_parameters",
              "Change the loaded VST's exposed settings, including instrument and insert/master FX parameters. "
              "First read get_vst_parameters and use its real IDs and ranges/choices. Do not guess physical-unit "
              "conversions or treat normalized values as percentages of a physical range. Changes are checked, read "
              "back and saved with undo. No plugin editor opens. Report success only from confirmed tool results.")
        .add ("trackId", vstTrackEntry(), required)
        .add ("target", vstTargetEntry())
        .add ("fxSlot", vstFxSlotEntry())
        .string ("pluginId", "Exact pluginId returned by get_vst_parameters. Never invent it.", required)
        .add ("changes", parameterChangesEntry(), required)
        .appendTo (tools);

    ChatTool ("compose",
              "Generate new music OR edit/fix/rearrange the existing music (set edit_existing accordingly). This "
              "triggers the Compose pipeline which can create tracks/clips/notes and also replace or correct "
              "existing notes in place.")
        .string ("prompt", "The user's request VERBATIM, in its original language - do NOT translate, paraphrase, or summarize "
                "it. The compose engine reads the user's own words to decide between editing and creating. You may "
                "append extra context on new lines AFTER the verbatim text.", required)
        .boolean ("edit_existing", "true when the user wants the EXISTING music edited/fixed/rearranged (wrong notes, note positions, "
                "voicing, arrangement). The pipeline then edits tracks in place and never appends a second "
                "arrangement. false for brand-new music and for additive requests such as accompaniment, harmonies, "
                "new parts, or continuing/appending after the current ending.")
        .string ("activity", "A short present-progress phrase in the user's language describing what you are about to work on. No "
                "elapsed time, percentages, code, score notation, or final-result claims.")
        .appendTo (tools);

    ChatTool ("set_volume",
              "Adjust a track's volume, pan, mute, or solo settings.")
        .string ("trackId", "Track ID, name, or 1-based index", required)
        .number ("volume", "Volume level 0.0 to 1.0")
        .number ("pan", "Pan position -1.0 (left) to 1.0 (right)")
        .boolean ("mute", "Whether to mute the track")
        .boolean ("solo", "Whether to solo the track")
        .appendTo (tools);

    ChatTool ("set_instrument",
              "Change a track's instrument. Can use a registered favorite sound by name (favoriteLabel), a "
              "registered instrument template, a saved instrument preset (collectionLabel, which also restores the "
              "plug-in patch), or specify an instrument preset directly.")
        .string ("trackId", "Track ID, name, or 1-based index", required)
        .string ("templateName", "Name of an instrument template to apply (from the available templates list)")
        .string ("collectionLabel", "Label of a saved instrument preset (from the available saved instrument presets list). Applies the "
                "plug-in state too, so it selects the actual sound inside samplers whose browser is not exposed to "
                "the host (SampleTank, Kontakt, ...). Use this instead of soundName for those.")
        .string ("favoriteLabel", "Label of one of the user's registered favorite sounds (from the favorites list). Applies that exact "
                "instrument and plug-in setup. Prefer this whenever the user names one of their favorites, or asks "
                "for a sound they have already saved.")
        .string ("instrumentPreset", "Instrument preset name if not using a template")
        .string ("pluginName", "Installed VST/VST3 product name. Omit to keep the track's current plugin.")
        .string ("soundName", "Exact program/preset name inside the plugin. Selects the actual sound, not just the track name.")
        .number ("gmProgram", "For built-in instruments: zero-based GM program 0 to 127. Explicitly switches to the built-in synth.")
        .appendTo (tools);

    ChatTool ("recommend_vst",
              "Recommend VST plugins for a given instrument category or use case. Provides plugin names, "
              "descriptions, and where to find them.")
        .string ("category", "Instrument category to recommend for: 'strings', 'brass', 'woodwinds', 'keys', 'drums', 'synth', "
                "'effects', or 'general'")
        .string ("useCase", "Specific use case, e.g. 'orchestral scoring', 'electronic production'")
        .appendTo (tools);

    ChatTool ("compose_with_templates",
              "Generate a composition using specific instrument templates. The templates define which VST plugins "
              "and programs to use for each track.")
        .string ("prompt", "The composition request, e.g. 'orchestral piece with strings and brass'", required)
        .string ("templateNames", "Comma-separated list of template names to use, e.g. 'Violin,Celli,French Horn'")
        .appendTo (tools);

    ChatTool ("set_track_eq",
              "Adjust the 3-band EQ (low shelf, mid peak, high shelf) for a track. Use a preset for quick tonal "
              "shaping or specify individual gain/frequency values. Examples: make vocal track brighter, reduce "
              "muddiness in bass, add punch to drums.")
        .string ("trackId", "Track ID, name, or 1-based index", required)
        .string ("preset", "EQ preset name: 'vocal' (boost highs/cut lows), 'bass' (boost lows), 'bright' (boost highs), 'drums' "
                "(punch), 'flat' or 'reset' (flat response)")
        .boolean ("enabled", "Whether to enable the EQ (default: true when setting params)")
        .number ("lowGainDb", "Low shelf gain in dB, range -18 to +18")
        .number ("midGainDb", "Mid peak gain in dB, range -18 to +18")
        .number ("highGainDb", "High shelf gain in dB, range -18 to +18")
        .number ("lowFreq", "Low shelf frequency in Hz (e.g. 80-300)")
        .number ("midFreq", "Mid peak frequency in Hz (e.g. 500-5000)")
        .number ("highFreq", "High shelf frequency in Hz (e.g. 5000-12000)")
        .appendTo (tools);

    ChatTool ("set_track_compressor",
              "Adjust the dynamics compressor for a track. Use a preset for quick setup or specify individual "
              "parameters. Examples: add punch to drums, control dynamic range of vocals, glue the mix.")
        .string ("trackId", "Track ID, name, or 1-based index", required)
        .string ("preset", "Compressor preset: 'drums' (fast attack, high ratio), 'vocal' (medium settings), 'master' (gentle "
                "glue compression), 'off' (disable compressor)")
        .boolean ("enabled", "Whether to enable the compressor")
        .number ("thresholdDb", "Threshold in dB, e.g. -24.0")
        .number ("ratio", "Compression ratio, e.g. 4.0 means 4:1")
        .number ("attackMs", "Attack time in milliseconds, e.g. 10.0")
        .number ("releaseMs", "Release time in milliseconds, e.g. 100.0")
        .number ("makeupGainDb", "Makeup gain in dB to compensate for gain reduction")
        .appendTo (tools);

    ChatTool ("change_vst",
              "Assign an installed VST or VST3 instrument plugin to a track by name, optionally selecting soundName "
              "(the instrument/patch inside it). Keep the VST product in pluginName and its internal sound in "
              "soundName. The plugin must already be scanned and available in the plugin list. Use this when the "
              "user asks to change or use a specific VST instrument on a track. When the user asks to apply one "
              "plugin to ALL tracks, emit one change_vst call PER track in the same response, choosing a suitable "
              "program for each track's role \xe2\x80\x94 never stop after a single track.")
        .string ("trackId", "Track ID, name, or 1-based index. Use 'all' to target every track in the active tab (only when the "
                "same plugin AND same program fit all tracks).", required)
        .string ("pluginName", "Full or partial name of the VST/VST3 plugin to assign, e.g. 'Surge XT', 'LABS', 'SampleTank'. A "
                "fuzzy match is used so partial names work. Case-insensitive.", required)
        .string ("soundName", "Optional instrument/sound/patch name to select INSIDE the VST after loading, e.g. 'Grand Piano', "
                "'Fingered Bass', 'Strings Ensemble'. This is different from pluginName. Always set soundName when "
                "the user names a sound, instrument, patch, preset, articulation, or timbre, and choose a suitable "
                "soundName per track when asked to assign a multi-sound plugin such as SampleTank or Kontakt.")
        .appendTo (tools);

    ChatTool ("delete_track",
              "Delete/remove a track from the project. Use when the user asks to delete, remove, or get rid of a "
              "track.")
        .string ("trackId", "Track ID, name, or 1-based index of the track to delete", required)
        .appendTo (tools);

    ChatTool ("set_tempo",
              "Change the project tempo (BPM). Use when the user asks to change speed, tempo, or BPM.")
        .number ("bpm", "New tempo in beats per minute (20-300)", required)
        .appendTo (tools);

    ChatTool ("set_time_signature",
              "Change the project time signature. Use when the user asks to change time signature or meter.")
        .number ("numerator", "Time signature numerator (e.g. 3 for 3/4)", required)
        .number ("denominator", "Time signature denominator (e.g. 4 for 3/4)", required)
        .appendTo (tools);

    ChatTool ("quantize_notes",
              "Quantize MIDI notes within an explicit target scope. Stay inside the active tab unless the user "
              "explicitly asks for broader scope.")
        .string ("scope", "Required target scope: 'selected_clip', 'clip', 'time_range', or 'active_tab'. Use selected_clip for "
                "a simple 'quantize this' request when a clip is selected.", required)
        .string ("trackId", "Required when scope='clip'. Track id from the active tab context.")
        .string ("clipId", "Required when scope='clip'. Clip id on the target track.")
        .number ("startTick", "Required when scope='time_range'. Inclusive project tick where quantize starts.")
        .number ("endTick", "Required when scope='time_range'. Exclusive project tick where quantize ends.")
        .string ("grid", "Quantize grid: '1/4', '1/8', '1/16', '1/32', 'quarter', 'eighth', or 'sixteenth'")
        .number ("gridTicks", "Optional explicit grid size in ticks")
        .number ("amount", "Integer quantize strength from 0 to 100 percent. Use 100 for normal full quantize. Do not put words "
                "such as 'starts_only' here.")
        .boolean ("quantizeLengths", "Whether note lengths should also be quantized. Use false for 'starts only' quantize.")
        .number ("meterNumerator", "Optional meter numerator to apply with quantize")
        .number ("meterDenominator", "Optional meter denominator to apply with quantize")
        .appendTo (tools);

    ChatTool ("move_notes",
              "Move/shift MIDI note positions by a tick offset without changing pitches or durations. Use when the "
              "user wants music to start earlier/later or a section moved in time. Without startTick the whole clip "
              "is moved.")
        .string ("scope", "Required target scope: 'clip', 'time_range', or 'active_tab'.", required)
        .string ("trackId", "Required when scope='clip'. Track id from the active tab context.")
        .string ("clipId", "Required when scope='clip'. Clip id on the target track.")
        .number ("startTick", "Required when scope='time_range'. Inclusive project tick where the move range starts.")
        .number ("endTick", "Optional exclusive end tick of the move range; omit for 'to the end'.")
        .number ("deltaTick", "Required. Signed tick offset to move the notes by, e.g. -1920 moves everything one 4/4 bar earlier "
                "(ppq 480).", required)
        .appendTo (tools);

    ChatTool ("edit_controller",
              "Write or adjust MIDI controller automation shown in the lanes under the piano roll: sustain pedal "
              "(including half pedal and gradual pedal changes), modulation, expression, volume, pan and pitch "
              "bend. Use for pedalling (\xe3\x83\x9a\xe3\x83\x80\xe3\x83\xab, \xe3\x82\xb5\xe3\x82\xb9\xe3\x83\x86\xe3\x82\xa4\xe3\x83\xb3), swells, fades inside a part, vibrato depth or bends. Sustain "
              "pedal convention: pedal normally changes once per bar - press just after the bar starts and hold "
              "until slightly before the bar ends (lift about a 16th note early), then re-press in the next bar; "
              "change more often only where the harmony changes inside a bar. Never leave a bar with one momentary "
              "lift in the middle. Release sustain with a decay, never an instant drop: a jump from full to 0 "
              "sounds like the notes being cut off. Ramp from the held depth down to 0 over about a 16th note, stay "
              "at 0 for a 32nd, then re-press just after the new bar starts (e.g. points '1800:127, 1920:0, 1950:0, "
              "1980:127' with interpolate=true). Existing values after the edited span are kept, and pedals are "
              "released after it.")
        .string ("trackId", "Track ID, name, or 1-based index in the active tab.", required)
        .string ("lane", "Controller lane: 'sustain' (CC64), 'sostenuto' (CC66), 'soft' (CC67), 'modulation' (CC1), "
                "'expression' (CC11), 'volume' (CC7), 'pan' (CC10), 'breath' (CC2), 'brightness' (CC74), 'pitchbend', "
                "or 'ccN' for any CC number.", required)
        .string ("action", "'points' (write the given points), 'ramp' (straight line from startValue at startTick to endValue at "
                "endTick), 'auto_pedal' (sustain: generate pedalling from the track's notes - held through each bar, "
                "released with a short decay over the last 16th before the next bar or harmony change and re-pressed "
                "just after it), 'depth' (rescale existing CC values to the requested depth 0-127, preserving event "
                "positions), or 'clear' (remove the lane's events in [startTick, endTick), or the whole track without "
                "a range).", required)
        .string ("points", "For action='points': comma-separated 'tick:value' pairs in project ticks, e.g. '0:0, 480:127, "
                "1860:127, 1900:0'. CC values are 0-127 (sustain accepts half-pedal depths such as 64-100); pitch "
                "bend is -8192..8191 with 0 = centre.")
        .boolean ("interpolate", "For action='points': true draws straight (diagonal) lines between points, false holds each value "
                "until the next point (steps). Default true for continuous controllers, false for pedals. For sustain "
                "written with points, set true so each release decays (see the sustain convention) instead of "
                "dropping straight to 0.")
        .number ("startTick", "Project tick where the range starts (ramp, auto_pedal, clear).")
        .number ("endTick", "Project tick where the range ends (ramp, auto_pedal, clear).")
        .number ("startValue", "For action='ramp': value at startTick.")
        .number ("endValue", "For action='ramp': value at endTick.")
        .number ("depth", "For action='auto_pedal': pedal depth 1-127 (127 full, about 64-90 half pedal). Default 127.")
        .appendTo (tools);

    ChatTool ("export_midi",
              "Open the MIDI export dialog for the active tab. Use when the user asks to export or save the song as "
              "MIDI.")
        .string ("scope", "Export scope. Currently supported: 'active_tab'. Do not use broader scopes unless the app adds "
                "explicit support.")
        .appendTo (tools);

    ChatTool ("export_audio",
              "Export the active tab as audio. Opens the audio export dialog by default; use quick=true only when "
              "the user explicitly asks for quick export.")
        .string ("scope", "Export scope. Currently supported: 'active_tab'. Do not use broader scopes unless the app adds "
                "explicit support.")
        .boolean ("quick", "True to run quick audio export immediately; false to open the export dialog")
        .appendTo (tools);

    ChatTool ("show_score",
              "Notate the CURRENT song (active tab) and show it in the built-in Score window as engraved sheet "
              "music. Does not change the song. Use for 'show/print/make sheet music of this song'.")
        .string ("part", "Optional part name for a single part score, e.g. 'Violin I'. Omit for the full score.")
        .string ("rhythm", "Optional notation grid: 'auto' (8ths/16ths per beat + triplets, default), 'quarter', '8th', '16th', "
                "'32nd' or 'triplet'.")
        .appendTo (tools);

    ChatTool ("export_score",
              "Export sheet music as PDF, MusicXML or MIDI. Opens a save dialog; the user chooses the location.")
        .string ("format", "'pdf', 'musicxml' or 'midi'.", required)
        .string ("source", "'song' (notate the current song, default) or 'score_window' (the score already shown, e.g. an AI or "
                "opened score).")
        .string ("part", "Optional part name to export a single part (PDF only).")
        .appendTo (tools);

    ChatTool ("open_score",
              "Open a MusicXML score in the Score window, optionally transcribing it into MIDI tracks.")
        .string ("path", "Optional absolute path of an existing .musicxml, .xml or .mxl file. Omit to let the user choose.")
        .boolean ("importAsMidi", "true to also add the score to the song as MIDI tracks (the user confirms Replace or New Tab).")
        .appendTo (tools);

    ChatTool ("transport",
              "Control playback: play, pause, stop (returns to the start) or seek to a bar.")
        .string ("action", "'play', 'pause', 'stop' or 'seek'.", required)
        .number ("bar", "1-based bar for action='seek'.")
        .appendTo (tools);

    ChatTool ("set_key",
              "Set the song's key/scale (used for notation spelling and as composition context). Does not transpose "
              "notes.")
        .string ("root", "Tonic: C, C#, Db, D, Eb, E, F, F#, Gb, G, Ab, A, Bb or B.", required)
        .string ("scale", "'major', 'minor', 'dorian', 'mixolydian', 'lydian', 'phrygian' or 'locrian'.", required)
        .appendTo (tools);

    ChatTool ("undo_redo",
              "Undo or redo recent project edits.")
        .string ("action", "'undo' or 'redo'.", required)
        .number ("steps", "Number of steps, 1-20 (default 1).")
        .appendTo (tools);

    ChatTool ("save_project",
              "Save the project to its current file (asks for a location if it has never been saved).")
        .appendTo (tools);
}
} // namespace

juce::Array<juce::var> buildChatToolSchemas (int agentAccess)
{
    auto tools = DawOperations::getToolDefinitions();
    tools.addArray (WorkspaceTools::getToolDefinitions (agentAccess == 2));
    if (auto createScore = parseCreateScore(); createScore.isObject())
        tools.add (createScore);
    appendChatTools (tools);
    return tools;
}
} // namespace AgentToolCatalog
