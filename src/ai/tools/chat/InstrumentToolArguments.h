#pragma once

#include <juce_core/juce_core.h>

struct MusicInstrument;

// Readers of the instrument and plug-in sound tools' arguments and the name rules they compare
// with. Window-free; any thread.

// change_vst's arguments: the pairs trackId/track_id and pluginName/plugin_name (the first name
// whenever it is present, even empty), and the sound from the first of the pairs soundName/
// sound_name, program/program_name, patch/patch_name, presetName/preset_name whose trimmed text
// is not empty. Every text trimmed; isObject false when the arguments are no object.
struct ChangeVstArguments
{
    bool isObject = false;
    juce::String trackId;
    juce::String pluginName;
    juce::String soundName;
};
ChangeVstArguments readChangeVstArguments (const juce::var& arguments);

// The label a favourite sound is known by (its display name), and whether a requested label
// names it: the label, or the trimmed preset, equal ignoring case. An empty request names none.
juce::String favouriteSoundLabel (const MusicInstrument& instrument);
bool favouriteLabelMatches (const MusicInstrument& instrument, const juce::String& label);

// Lenient sound-name comparison: an empty program never matches; equal ignoring case matches;
// otherwise, both at least 3 characters, either contains the other (ignoring case).
bool soundNameMatches (const juce::String& requested, const juce::String& program);

// compose_with_templates' prompt: with template names, the paragraph that asks for them appended.
juce::String promptWithTemplates (const juce::String& prompt, const juce::String& templateNames);

// One page of a plug-in's sound names: empty names skipped, with a query only names containing
// it (ignoring case); 64 names from offset (below 1 gives 0) on. nextOffset is -1 at the end.
struct SoundNamePage
{
    juce::StringArray sounds;
    int matched = 0;
    int nextOffset = -1;
};
SoundNamePage pageSoundNames (const juce::StringArray& names, const juce::String& query, juce::int64 offset);
