#include "plugins/SoundSelection.h"

#include "plugins/PluginFaultGuards.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginIsolationBridge.h"

#include <cmath>

namespace
{
constexpr int maxNameLength = 128;

float stepValue (int step, int numSteps)
{
    return juce::jlimit (0.0f, 1.0f, (float) step / (float) (numSteps - 1));
}

juce::String stepText (juce::AudioProcessorParameter& parameter, int step, int numSteps)
{
    return parameter.getText (stepValue (step, numSteps), maxNameLength).trim();
}

int stepOf (float value, int numSteps)
{
    return juce::roundToInt (value * (float) (numSteps - 1));
}

int numberOfPrograms (juce::AudioProcessor& processor)
{
    return juce::jmax (0, processor.getNumPrograms());
}
} // namespace

int findProgramLikeParameter (juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    int best = -1;
    int bestSteps = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        if (parameter == nullptr || ! parameter->isDiscrete() || parameter->isBoolean())
            continue;

        const int steps = parameter->getNumSteps();
        if (steps < 2 || steps > 4096)
            continue;

        const auto name = parameter->getName (maxNameLength).toLowerCase();
        const bool named = name.contains ("preset") || name.contains ("program") || name.contains ("patch")
                           || name == "sound" || name == juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe8\x89\xb2"));
        if (named && steps > bestSteps)
        {
            best = i;
            bestSteps = steps;
        }
    }
    return best;
}

bool selectSoundByParameter (selectionContext& context, const juce::String& requestedName)
{
    if (requestedName.isEmpty() && context.requestedIndex < 0)
        return false;

    const int parameterIndex = findProgramLikeParameter (context.processor);
    if (parameterIndex < 0)
        return false;

    auto& parameter = *context.processor.getParameters()[parameterIndex];
    const int n = parameter.getNumSteps();

    int chosen = -1;
    if (requestedName.isNotEmpty())
    {
        const auto wanted = requestedName.toLowerCase();
        int partial = -1;
        bool ambiguous = false;
        for (int k = 0; k < n && chosen < 0; ++k)
        {
            const auto text = stepText (parameter, k, n);
            if (text.isEmpty())
                continue;
            if (text.equalsIgnoreCase (requestedName))
                chosen = k;
            else if (requestedName.length() >= 3 && text.toLowerCase().contains (wanted))
            {
                if (partial >= 0)
                    ambiguous = true;
                else
                    partial = k;
            }
        }

        if (chosen < 0)
        {
            if (ambiguous)
            {
                context.error = "Ambiguous sound name. Use an exact name from get_vst_sounds.";
                return false;
            }
            if (partial < 0)
                return false;
            chosen = partial;
        }
    }
    else
    {
        if (context.requestedIndex >= n)
            return false;
        chosen = context.requestedIndex;
    }

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (stepValue (chosen, n));
    parameter.endChangeGesture();

    if (stepOf (parameter.getValue(), n) != chosen)
    {
        context.error = "Plugin did not accept the requested sound";
        return false;
    }

    context.selectedIndex = chosen;
    const auto text = stepText (parameter, chosen, n);
    context.selectedName = text.isNotEmpty() ? text : requestedName;
    context.error = {};
    return true;
}

void PluginHost::getCurrentSound (juce::AudioProcessor& processor, int& index, juce::String& name)
{
    index = -1;
    name = {};

    const int parameterIndex = findProgramLikeParameter (processor);
    if (processor.getNumPrograms() > 1 || parameterIndex < 0)
    {
        const int current = processor.getCurrentProgram();
        if (juce::isPositiveAndBelow (current, processor.getNumPrograms()))
        {
            index = current;
            name = processor.getProgramName (current).trim();
        }
        return;
    }

    auto& parameter = *processor.getParameters()[parameterIndex];
    const int n = parameter.getNumSteps();
    const float value = parameter.getValue();
    index = stepOf (value, n);
    name = parameter.getText (value, maxNameLength).trim();
}

bool PluginHost::resolveProgramSelection (juce::AudioProcessor& processor, int requestedIndex,
                                          const juce::String& requestedName, int& selectedIndex,
                                          juce::String& selectedName, juce::String& error)
{
    selectedIndex = -1;
    selectedName = {};
    error = {};

    selectionContext context { processor, requestedIndex, selectedIndex, selectedName, error };
    const int programs = numberOfPrograms (processor);

    if (programs <= 1)
    {
        if (selectSoundByParameter (context, requestedName))
            return true;
        if (programs == 0)
        {
            if (error.isEmpty())
                error = "Plugin exposes no programs via JUCE";
            return false;
        }
    }

    int match = -1;
    if (requestedName.isNotEmpty())
    {
        for (int i = 0; i < programs && match < 0; ++i)
            if (processor.getProgramName (i).equalsIgnoreCase (requestedName))
                match = i;

        if (match < 0 && requestedName.length() > 2)
        {
            const auto wanted = requestedName.toLowerCase();
            for (int i = 0; i < programs; ++i)
            {
                const auto name = processor.getProgramName (i).toLowerCase();
                if (name.length() <= 2 || ! (name.contains (wanted) || wanted.contains (name)))
                    continue;
                if (match >= 0)
                {
                    error = "Ambiguous program name. Use an exact name from get_vst_sounds.";
                    return false;
                }
                match = i;
            }
        }
    }
    else if (juce::isPositiveAndBelow (requestedIndex, programs))
    {
        match = requestedIndex;
    }

    if (match < 0)
    {
        if (selectSoundByParameter (context, requestedName))
            return true;
        if (error.isEmpty())
            error = "Requested program not found";
        return false;
    }

    processor.setCurrentProgram (match);
    if (processor.getCurrentProgram() != match)
    {
        error = "Plugin did not accept the requested program";
        return false;
    }

    selectedIndex = processor.getCurrentProgram();
    if (juce::isPositiveAndBelow (selectedIndex, programs))
        selectedName = processor.getProgramName (selectedIndex);
    if (selectedName.isEmpty())
        selectedName = "Program " + juce::String (selectedIndex);
    return true;
}

bool PluginHost::applyProgramSelectionSafely (juce::AudioProcessor& processor, int requestedIndex,
                                              const juce::String& requestedName, int& selectedIndex,
                                              juce::String& selectedName, juce::String& error, bool* faulted)
{
    if (faulted != nullptr)
        *faulted = false;

    bool guardFault = false;
    const bool result = selectProgramUnderSehGuard (processor, requestedIndex, requestedName, selectedIndex,
                                                    selectedName, error, guardFault);
    if (! guardFault && ! PluginIsolationBridge::hasFailed (PluginIdentity (&processor)))
        return result;

    if (faulted != nullptr)
        *faulted = true;
    selectedIndex = -1;
    selectedName = {};
    error = "Sound selection crashed inside the plug-in and was blocked.";
    juce::Logger::writeToLog ("PluginHost::applyProgramSelectionSafely: " + error);
    return false;
}
