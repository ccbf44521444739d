#include "ArrangementTestSupport.h"

#include <juce_gui_extra/juce_gui_extra.h>

using namespace velmora::test;

namespace
{
const juce::uint32 automaticColours[] = {
    0xff36a39c, 0xff3f9d92, 0xff45a9a8, 0xff4a90d9, 0xff4dbab8, 0xff5570b5, 0xff5aa6a4, 0xff5b82c4, 0xff5f7fb8, 0xff63b7b4,
    0xff6a8ecb, 0xff6d98c8, 0xff6d9a5a, 0xff6f9a4e, 0xff6fa7e8, 0xff78a8dc, 0xff79a963, 0xff7fa04a, 0xff89a85a, 0xff8a63d8,
    0xff8aa4d8, 0xff8da2bd, 0xff9364b8, 0xff97b763, 0xff9a5ec9, 0xff9aa1ad, 0xff9b6ac9, 0xffa06fc7, 0xffa76fd7, 0xffa876d8,
    0xffb08034, 0xffb58fd3, 0xffb88443, 0xffb8a56c, 0xffb95a6e, 0xffc05f75, 0xffc07a35, 0xffc586cf, 0xffc6874c, 0xffc8914a,
    0xffd06a80, 0xffd28a3f, 0xffd69455, 0xffd88a62, 0xffd99a65, 0xffdf6f79, 0xffe38aa7, 0xffe8799b, 0xffe8996b,
};

const juce::uint32 palette[] = { 0xffd99a5b, 0xffa583d9, 0xff6f96cf, 0xffcf8a68, 0xff5fae9e, 0xff9db26a,
                                 0xffc98599, 0xffc9a95c, 0xff7d92c9, 0xffb27fc9, 0xff62b0ad, 0xff8fae72 };
} // namespace

TEST (TrackColours, PaletteWrapsAndOnlyTheFortyNineFixedValuesAreAutomatic)
{
    static_assert (std::size (automaticColours) == 49);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (trackPaletteColour (i), palette[i]) << i;
        EXPECT_EQ (trackPaletteColour (i + 12), palette[i]) << i;
        EXPECT_EQ (trackPaletteColour (i - 12), palette[i]) << i;
        EXPECT_FALSE (isAutoTrackColour (palette[i])) << i;
    }
    EXPECT_EQ (trackPaletteColour (-1), 0xff8fae72u);
    EXPECT_EQ (trackPaletteColour (-13), 0xff8fae72u);

    for (auto argb : automaticColours)
    {
        EXPECT_TRUE (isAutoTrackColour (argb)) << std::hex << argb;
        EXPECT_FALSE (isAutoTrackColour (argb & 0x00ffffffu)) << "alpha counts: " << std::hex << argb;
        EXPECT_FALSE (isAutoTrackColour (argb + 1)) << std::hex << argb;
    }
    EXPECT_FALSE (isAutoTrackColour (0x004a90d9));

    // Drawn colour: automatic values follow the track's position, others stay.
    EXPECT_EQ (displayTrackColour (0xff4a90d9, 13), 0xffa583d9u);
    EXPECT_EQ (displayTrackColour (0xffd88a62, 2), 0xff6f96cfu);
    EXPECT_EQ (displayTrackColour (0xff123456, 5), 0xff123456u);
    EXPECT_EQ (displayTrackColour (0x004a90d9, 0), 0x004a90d9u);
}

TEST_F (ArrangementTest, AProjectChangeStoresPaletteColoursOnceAndUserColoursStay)
{
    makeTracks (5);
    song().tracks[4].colour = 0xff123456;
    changed();

    const juce::uint32 expected[] = { 0xffd99a5b, 0xffa583d9, 0xff6f96cf, 0xffcf8a68, 0xff123456 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (song().tracks[(size_t) i].colour, expected[i]) << i;

    // Palette colours are never replaced again, also after the tracks move.
    std::swap (song().tracks[0], song().tracks[1]);
    changed();
    EXPECT_EQ (song().tracks[0].colour, 0xffa583d9u);
    EXPECT_EQ (song().tracks[1].colour, 0xffd99a5bu);
    EXPECT_EQ (song().tracks[4].colour, 0xff123456u);
}

TEST_F (ArrangementTest, ThePickersColourReachesOnlyTheTrackItWasOpenedFor)
{
    makeTracks (3);
    juce::ColourSelector selector;
    auto& listener = arrangement().colourListener;
    listener.setTarget (&arrangement(), 1);
    selector.addChangeListener (&listener);

    const auto generation = editor->projectGeneration;
    const auto undoable = song().canUndo();
    selector.setCurrentColour (juce::Colour (0xff336699), juce::dontSendNotification);
    listener.changeListenerCallback (&selector);
    EXPECT_EQ (song().tracks[1].colour, 0xff336699u);
    EXPECT_GT (editor->projectGeneration, generation);
    EXPECT_EQ (song().canUndo(), undoable); // no undo step
    ASSERT_TRUE (waitForIdle());

    // Another broadcaster is ignored.
    juce::ChangeBroadcaster other;
    selector.setCurrentColour (juce::Colour (0xff112233), juce::dontSendNotification);
    listener.changeListenerCallback (&other);
    EXPECT_EQ (song().tracks[1].colour, 0xff336699u);

    // The track at index 1 is deleted while the picker is open: index 1 now holds another track.
    const auto third = song().tracks[2];
    song().removeTrack (1);
    changed();
    listener.changeListenerCallback (&selector);
    EXPECT_EQ (song().tracks[1].colour, third.colour);

    // A track index that no longer exists changes nothing either.
    song().removeTrack (1);
    changed();
    listener.changeListenerCallback (&selector);
    ASSERT_EQ (song().tracks.size(), 1u);
    EXPECT_EQ (song().tracks[0].colour, 0xffd99a5bu);

    selector.removeChangeListener (&listener);
}
