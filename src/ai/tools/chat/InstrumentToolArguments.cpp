#include "ai/tools/chat/InstrumentToolArguments.h"

#include "model/MusicProject.h"

namespace
{
// The first key's text when the object has it, else the second's; trimmed.
juce::String pairText (const juce::DynamicObject& object, const char* first, const char* second)
{
    if (object.hasProperty (first))
        return object.getProperty (first).toString().trim();
    return object.getProperty (second).toString().trim();
}

constexpr int soundPageSize = 64;
} // namespace

ChangeVstArguments readChangeVstArguments (const juce::var& arguments)
{
    ChangeVstArguments read;
    auto* object = arguments.getDynamicObject();
    if (object == nullptr)
        return read;

    read.isObject = true;
    read.trackId = pairText (*object, "trackId", "track_id");
    read.pluginName = pairText (*object, "pluginName", "plugin_name");
    const std::pair<const char*, const char*> soundPairs[] = {
        { "soundName", "sound_name" }, { "program", "program_name" }, { "patch", "patch_name" }, { "presetName", "preset_name" }
    };
    for (const auto& [first, second] : soundPairs)
    {
        const auto text = pairText (*object, first, second);
        if (text.isNotEmpty())
        {
            read.soundName = text;
            break;
        }
    }
    return read;
}

juce::String favouriteSoundLabel (const MusicInstrument& instrument)
{
    return instrumentDisplayName (instrument);
}

bool favouriteLabelMatches (const MusicInstrument& instrument, const juce::String& label)
{
    const auto wanted = label.trim();
    if (wanted.isEmpty())
        return false;
    return favouriteSoundLabel (instrument).equalsIgnoreCase (wanted) || instrument.preset.trim().equalsIgnoreCase (wanted);
}

bool soundNameMatches (const juce::String& requested, const juce::String& program)
{
    if (program.isEmpty())
        return false;
    if (requested.equalsIgnoreCase (program))
        return true;
    const auto a = requested.toLowerCase();
    const auto b = program.toLowerCase();
    if (a.length() < 3 || b.length() < 3)
        return false;
    return a.contains (b) || b.contains (a);
}

juce::String promptWithTemplates (const juce::String& prompt, const juce::String& templateNames)
{
    if (templateNames.isEmpty())
        return prompt;
    return prompt + "\n\nIMPORTANT: Use these specific instrument templates for the composition: " + templateNames
           + "\nSelect each one with inst=template:<name> on that track's line.";
}

SoundNamePage pageSoundNames (const juce::StringArray& names, const juce::String& query, juce::int64 offset)
{
    SoundNamePage page;
    const auto wanted = query.trim();
    const auto first = offset < 1 ? (juce::int64) 0 : offset;
    for (const auto& name : names)
    {
        if (name.isEmpty() || (wanted.isNotEmpty() && ! name.containsIgnoreCase (wanted)))
            continue;
        if (page.matched >= first && page.sounds.size() < soundPageSize)
            page.sounds.add (name);
        ++page.matched;
    }
    page.nextOffset = first + soundPageSize < page.matched ? (int) (first + soundPageSize) : -1;
    return page;
}
