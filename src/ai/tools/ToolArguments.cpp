#include "ai/tools/ToolArguments.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <cmath>

namespace
{
float readClampedToolNumber (const juce::var& value, float low, float high)
{
    const auto number = static_cast<double> (value);
    // A value that is no finite number reads as 0, as a missing one does.
    // + 0.0f: a negative zero reads "0.00", not "-0.00".
    return (float) juce::jlimit ((double) low, (double) high, std::isfinite (number) ? number : 0.0) + 0.0f;
}

juce::String switchText (bool value)
{
    return value ? "on" : "off";
}
} // namespace

juce::String readSetVolumeArguments (const juce::var& arguments, SetVolumeRequest& request)
{
    request = {};
    if (auto* object = arguments.getDynamicObject())
    {
        if (object->hasProperty ("volume"))
            request.volume = readClampedToolNumber (object->getProperty ("volume"), 0.0f, 2.0f);
        if (object->hasProperty ("pan"))
            request.pan = readClampedToolNumber (object->getProperty ("pan"), -1.0f, 1.0f);
        if (object->hasProperty ("mute"))
            request.mute = static_cast<bool> (object->getProperty ("mute"));
        if (object->hasProperty ("solo"))
            request.solo = static_cast<bool> (object->getProperty ("solo"));
    }
    if (! request.volume && ! request.pan && ! request.mute && ! request.solo)
        return uiText ("set_volume: provide at least one of volume, pan, mute, or solo.",
                       "set_volume: volume、pan、mute、solo のいずれかを指定してください。");
    return {};
}

juce::String applySetVolumeRequest (Track& track, const SetVolumeRequest& request)
{
    juce::String summary;
    if (request.volume)
    {
        track.volume = *request.volume;
        summary << "volume=" << juce::String (*request.volume, 2) << " ";
    }
    if (request.pan)
    {
        track.pan = *request.pan;
        summary << "pan=" << juce::String (*request.pan, 2) << " ";
    }
    if (request.mute)
    {
        track.muted = *request.mute;
        summary << "mute=" << switchText (*request.mute) << " ";
    }
    if (request.solo)
    {
        track.solo = *request.solo;
        summary << "solo=" << switchText (*request.solo) << " ";
    }
    return summary.trim();
}

juce::String readRenameTrackArguments (const juce::var& arguments, juce::String& name)
{
    const auto value = arguments.getProperty ("name", {});
    const auto trimmed = value.isString() ? value.toString().trim() : juce::String();
    const int length = trimmed.length();
    if (length < 1 || length > 128 || trimmed.containsAnyOf ("\r\n"))
        return "rename_track: name must be a single line of 1-128 characters.";
    name = trimmed;
    return {};
}
