#include <JuceHeader.h>
#include <gtest/gtest.h>

TEST (BuildSmoke, JuceLinks)
{
    EXPECT_EQ (juce::String ("abc").length(), 3);
}
