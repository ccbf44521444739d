// set_track_effects and set_master_effects: partial updates of the built-in effect settings.
#include "ai/tools/DawOperations.h"
#include "model/MusicProject.h"

namespace DawOperations
{
namespace
{
// Shallow merge through the record's own JSON form: keys the patch leaves out keep their values
// (the preset among them), and the reader applies its defaults and ranges to the result.
template <typename Settings>
void mergeEffectSettings (Settings& settings, const juce::var& patch)
{
    auto merged = settings.toVar();
    auto* target = merged.getDynamicObject();
    if (auto* source = patch.getDynamicObject(); source != nullptr && target != nullptr)
        for (const auto& property : source->getProperties())
            target->setProperty (property.name, property.value);
    settings = Settings::fromVar (merged);
}

template <typename Settings>
void mergeEffectGroupIfGiven (Settings& settings, const juce::var& args, const char* key)
{
    if (args.hasProperty (key))
        mergeEffectSettings (settings, args[key]);
}

bool hasAnyProperty (const juce::var& args)
{
    auto* object = args.getDynamicObject();
    return object != nullptr && ! object->getProperties().isEmpty();
}
} // namespace

juce::Result setTrackEffects (Track& track, const juce::var& args, juce::var& result)
{
    if (! args.hasProperty ("delay") && ! args.hasProperty ("reverb"))
        return juce::Result::fail ("Provide delay or reverb settings");

    mergeEffectGroupIfGiven (track.delay, args, "delay");
    mergeEffectGroupIfGiven (track.reverb, args, "reverb");

    auto* fields = result.getDynamicObject();
    fields->setProperty ("delay", track.delay.toVar());
    fields->setProperty ("reverb", track.reverb.toVar());
    return juce::Result::ok();
}

juce::Result setMasterEffects (MusicProject& working, const juce::var& args, juce::var& result)
{
    if (! hasAnyProperty (args))
        return juce::Result::fail ("Provide master fields.");

    if (args.hasProperty ("volume"))
        working.masterVolume = (float) (double) args["volume"];

    mergeEffectGroupIfGiven (working.masterEq, args, "eq");
    mergeEffectGroupIfGiven (working.masterComp, args, "comp");
    mergeEffectGroupIfGiven (working.masterLimiter, args, "limiter");
    mergeEffectGroupIfGiven (working.masterStereo, args, "stereo");
    mergeEffectGroupIfGiven (working.masterSaturation, args, "saturation");

    auto* fields = result.getDynamicObject();
    fields->setProperty ("volume", (double) working.masterVolume);
    fields->setProperty ("eq", working.masterEq.toVar());
    fields->setProperty ("comp", working.masterComp.toVar());
    fields->setProperty ("limiter", working.masterLimiter.toVar());
    fields->setProperty ("stereo", working.masterStereo.toVar());
    fields->setProperty ("saturation", working.masterSaturation.toVar());
    return juce::Result::ok();
}
} // namespace DawOperations
