#include "ai/tools/chat/SongToolArguments.h"

#include "ai/tools/chat/ArgumentValues.h"
#include "core/Localisation.h"

#include <cmath>
#include <cstdio>

namespace
{
const char* const keySharpRoots[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const char* const keyFlatRoots[] = { "C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B" };
const char* const keyScaleNames[] = { "major", "minor", "dorian", "mixolydian", "lydian", "phrygian", "locrian" };

int findKeyRootPitchClass (const juce::String& upperCaseRoot)
{
    for (const auto* table : { keySharpRoots, keyFlatRoots })
        for (int i = 0; i < 12; ++i)
            if (upperCaseRoot == table[i])
                return i;
    return -1;
}

bool isKeyScaleName (const juce::String& scale)
{
    for (auto* name : keyScaleNames)
        if (scale == name)
            return true;
    return false;
}

bool isTimeSignatureValue (const std::optional<juce::int64>& value)
{
    return value && *value >= 1 && *value <= 32;
}
} // namespace

juce::String formatSignificantNumber (double value)
{
    char text[64] = {};
    std::snprintf (text, sizeof (text), "%.6g", value);
    return juce::String (text);
}

juce::String readSetTempoArguments (const juce::var& arguments, float& bpm)
{
    if (arguments.getDynamicObject() == nullptr)
        return uiText ("set_tempo: invalid arguments.", "set_tempo: 引数が正しくありません。");

    const auto value = arguments.getProperty ("bpm", {});
    const auto number = readArgumentNumber (value);
    const auto asFloat = number ? (float) *number : std::nanf ("");
    if (asFloat >= 20.0f && asFloat <= 300.0f)
    {
        bpm = asFloat;
        return {};
    }
    const auto got = number ? formatSignificantNumber ((double) asFloat) : juce::JSON::toString (value, true);
    return uiText ("set_tempo: BPM must be between 20 and 300. Got: ",
                   "set_tempo: BPM は 20 から 300 の間で指定してください。受け取った値: ")
           + got;
}

juce::String readSetTimeSignatureArguments (const juce::var& arguments, int& numerator, int& denominator)
{
    if (arguments.getDynamicObject() == nullptr)
        return uiText ("set_time_signature: invalid arguments.", "set_time_signature: 引数が正しくありません。");

    const auto n = readArgumentWholeNumber (arguments.getProperty ("numerator", {}));
    const auto d = readArgumentWholeNumber (arguments.getProperty ("denominator", {}));
    if (! isTimeSignatureValue (n) || ! isTimeSignatureValue (d))
        return uiText ("set_time_signature: invalid values. numerator/denominator must be 1-32.",
                       "set_time_signature: 値が正しくありません。分子と分母は 1 から 32 で指定してください。");
    numerator = (int) *n;
    denominator = (int) *d;
    return {};
}

juce::String readSetKeyArguments (const juce::var& arguments, int& pitchClass, juce::String& scale)
{
    const auto root = findKeyRootPitchClass (arguments.getProperty ("root", {}).toString().trim().toUpperCase());
    const auto scaleText = arguments.getProperty ("scale", {}).toString().trim().toLowerCase();
    if (root < 0 || ! isKeyScaleName (scaleText))
    {
        juce::StringArray names;
        for (auto* name : keyScaleNames)
            names.add (name);
        return "set_key: root must be C..B (with # or b) and scale one of " + names.joinIntoString (", ") + ".";
    }
    pitchClass = root;
    scale = scaleText;
    return {};
}

juce::String sharpRootName (int pitchClass)
{
    return keySharpRoots[((pitchClass % 12) + 12) % 12];
}
