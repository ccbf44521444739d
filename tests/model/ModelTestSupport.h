#pragma once

#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace velmora::test
{
// Model tests compare English default names; fix the language instead of loading it from settings.
class EnglishModelTest : public ::testing::Test
{
protected:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }

private:
    UiLanguage previous = UiLanguage::English;
};

inline Note makeNote (int pitch, int start, int duration, int velocity = 100)
{
    Note n;
    n.id = createProjectId();
    n.pitch = pitch;
    n.startTick = start;
    n.durationTick = duration;
    n.velocity = velocity;
    return n;
}

inline Track makeTrack (const juce::String& name)
{
    Track t;
    t.id = createProjectId();
    t.name = name;
    return t;
}

// An empty project (no tracks, one empty tab) with n plain tracks added.
inline MusicProject projectWithTracks (int n)
{
    MusicProject p;
    p.clear();
    for (int i = 0; i < n; ++i)
        p.tracks.push_back (makeTrack ("T" + juce::String (i)));
    p.tabs.clear();
    p.normaliseTabs();
    return p;
}

inline bool isHexId (const juce::String& id)
{
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}
} // namespace velmora::test
