#include "editors/TrackColours.h"

#include <algorithm>
#include <array>

namespace
{
constexpr std::array<juce::uint32, 12> palette {
    0xffd99a5b, 0xffa583d9, 0xff6f96cf, 0xffcf8a68, 0xff5fae9e, 0xff9db26a,
    0xffc98599, 0xffc9a95c, 0xff7d92c9, 0xffb27fc9, 0xff62b0ad, 0xff8fae72,
};

// Ascending, for the binary search.
constexpr std::array<juce::uint32, 49> automaticColours {
    0xff36a39c, 0xff3f9d92, 0xff45a9a8, 0xff4a90d9, 0xff4dbab8, 0xff5570b5, 0xff5aa6a4, 0xff5b82c4, 0xff5f7fb8,
    0xff63b7b4, 0xff6a8ecb, 0xff6d98c8, 0xff6d9a5a, 0xff6f9a4e, 0xff6fa7e8, 0xff78a8dc, 0xff79a963, 0xff7fa04a,
    0xff89a85a, 0xff8a63d8, 0xff8aa4d8, 0xff8da2bd, 0xff9364b8, 0xff97b763, 0xff9a5ec9, 0xff9aa1ad, 0xff9b6ac9,
    0xffa06fc7, 0xffa76fd7, 0xffa876d8, 0xffb08034, 0xffb58fd3, 0xffb88443, 0xffb8a56c, 0xffb95a6e, 0xffc05f75,
    0xffc07a35, 0xffc586cf, 0xffc6874c, 0xffc8914a, 0xffd06a80, 0xffd28a3f, 0xffd69455, 0xffd88a62, 0xffd99a65,
    0xffdf6f79, 0xffe38aa7, 0xffe8799b, 0xffe8996b,
};
} // namespace

juce::uint32 trackPaletteColour (int i)
{
    const int n = (int) palette.size();
    return palette[(size_t) (((i % n) + n) % n)];
}

bool isAutoTrackColour (juce::uint32 argb)
{
    return std::binary_search (automaticColours.begin(), automaticColours.end(), argb);
}

juce::uint32 displayTrackColour (juce::uint32 storedArgb, int trackIndex)
{
    return isAutoTrackColour (storedArgb) ? trackPaletteColour (trackIndex) : storedArgb;
}
