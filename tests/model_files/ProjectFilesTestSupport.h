#pragma once

#include "TestAppData.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace velmora::test
{
// Default tab names are localised: pin English so that texts compare byte for byte.
class EnglishProjectTest : public AppDataTest
{
protected:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }

private:
    UiLanguage previous = UiLanguage::English;
};

inline juce::File projectFixtures()
{
    return testDataDir().getChildFile ("projects");
}

// Generated ids are random; golden comparisons replace every 32-digit id by a placeholder.
inline juce::String withStableIds (const juce::String& text)
{
    juce::String result;
    int from = 0;
    const juce::String marker ("\"id\": \"");

    for (;;)
    {
        const int at = text.indexOf (from, marker);
        if (at < 0)
            break;

        const int valueStart = at + marker.length();
        const int valueEnd = text.indexOfChar (valueStart, '"');
        const auto value = text.substring (valueStart, valueEnd);
        result << text.substring (from, valueStart)
               << (value.length() == 32 && value.containsOnly ("0123456789abcdef") ? juce::String ("<id>") : value);
        from = valueEnd;
    }
    return result + text.substring (from);
}

// Reads a JSON text into a fresh project; fails the test when the reader refuses it.
inline MusicProject readProject (const juce::String& json)
{
    MusicProject p;
    EXPECT_TRUE (p.loadFromJsonText (json)) << json;
    return p;
}

// A minimal valid root with extra root keys and one track object (given as JSON text).
inline juce::String rootWith (const juce::String& extraRootKeys, const juce::String& trackJson = {})
{
    juce::String s ("{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120");
    if (extraRootKeys.isNotEmpty())
        s << ", " << extraRootKeys;
    s << ", \"tracks\": [" << trackJson << "]}";
    return s;
}
} // namespace velmora::test
