#include "ai/tools/TrackStateJson.h"

#include "model/MusicProject.h"

namespace DawOperations
{
namespace
{
// Adds properties in call order; DynamicObject keeps insertion order.
struct Writer
{
    juce::DynamicObject::Ptr object { new juce::DynamicObject() };
    Writer& add (const char* name, const juce::var& value)
    {
        object->setProperty (name, value);
        return *this;
    }
    juce::var get() const { return juce::var (object.get()); }
};

juce::var clipJson (const juce::String& id, const juce::String& name, const char* kind, int startTick, int lengthTick)
{
    return Writer().add ("id", id).add ("name", name).add ("kind", kind)
                   .add ("startTick", startTick).add ("lengthTick", lengthTick).get();
}
} // namespace

juce::var fxSlotStateJson (const FxSlot& slot, int position)
{
    return Writer().add ("fxSlot", position).add ("pluginId", slot.pluginId)
                   .add ("name", slot.pluginName).add ("bypass", slot.bypass).get();
}

juce::var trackStateJson (const Track& track)
{
    juce::Array<juce::var> clips;
    for (const auto& clip : track.clips)
        clips.add (clipJson (clip.id, clip.name, "midi", clip.startTick, clip.lengthTick));
    for (const auto& clip : track.audioClips)
        clips.add (clipJson (clip.id, clip.name, "audio", clip.startTick, clip.lengthTick));
    for (const auto& clip : track.videoClips)
        clips.add (clipJson (clip.id, clip.name, "video", clip.startTick, clip.lengthTick));

    juce::Array<juce::var> fx;
    for (size_t i = 0; i < track.fxChain.size(); ++i)
        fx.add (fxSlotStateJson (track.fxChain[i], (int) i + 1));

    // Single-precision fields are widened as stored, never rounded.
    return Writer()
        .add ("id", track.id)
        .add ("name", track.name)
        .add ("role", track.role)
        .add ("volume", (double) track.volume)
        .add ("pan", (double) track.pan)
        .add ("muted", track.muted)
        .add ("solo", track.solo)
        .add ("instrument", track.instrument.toVar (false))
        .add ("clips", clips)
        .add ("eq", track.eq.toVar())
        .add ("comp", track.comp.toVar())
        .add ("delay", track.delay.toVar())
        .add ("reverb", track.reverb.toVar())
        .add ("midiVolume", track.midiVolume)
        .add ("midiExpression", track.midiExpression)
        .add ("midiPan", track.midiPan)
        .add ("automationRead", track.automationRead)
        .add ("automationWrite", track.automationWrite)
        .add ("fx", fx)
        .get();
}
} // namespace DawOperations
