#pragma once

#include <juce_core/juce_core.h>

// A track role ("melody", "drums", "bass", "chords", "pad", "other") as the user reads it, in the
// interface language; an empty role reads as "Other", an unknown one as it is stored. Any thread.
juce::String trackRoleLabel (const juce::String& role);
