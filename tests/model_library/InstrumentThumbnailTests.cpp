#include "TestAppData.h"

#include "core/InstrumentThumbnails.h"

using namespace velmora::test;

class InstrumentThumbnails : public AppDataTest {};

TEST_F (InstrumentThumbnails, FileNamesAreStableAndClean)
{
    const auto folder = appData().getChildFile ("instrument-thumbnails");
    const auto nameOf = [] (const char* display, const char* key)
    {
        return instrumentThumbnailFile (juce::String::fromUTF8 (display), juce::String::fromUTF8 (key)).getFileName();
    };

    EXPECT_EQ (instrumentThumbnailFile ("Grand", {}), folder.getChildFile ("Grand.png"));

    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        { { "Grand", "" }, "Grand.png" },
        { { "Grand", "ab" }, "Grand-26a7.png" },
        // 64-bit wrap-around, printed unsigned and without leading zeros.
        { { "Synth", "VST3-56534558636C617373696B4669787475726553796E74" }, "Synth-3880d9f8fefdf55b.png" },
        // Code points, not UTF-8 bytes.
        { { "Keys", "\xc3\x9cn\xc3\xaf\xe2\x80\x94\xf0\x9d\x84\x9e" }, "Keys-55b80db2b.png" },
        // Illegal characters are removed, not replaced.
        { { "A/B\\C:D*E?F\"G<H>I|J#K@L,M;N^O", "" }, "ABCDEFGHIJKLMNO.png" },
        { { "..", "" }, "...png" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (nameOf (input.first, input.second), juce::String (expected)) << input.first;

    // Same name and key: same file; another key: another file; the folder is not created.
    EXPECT_EQ (instrumentThumbnailFile ("Pad", "k1"), instrumentThumbnailFile ("Pad", "k1"));
    EXPECT_NE (instrumentThumbnailFile ("Pad", "k1"), instrumentThumbnailFile ("Pad", "k2"));
    EXPECT_FALSE (folder.exists());

    // Cut to 80 characters after cleaning, before the key part.
    const auto longName = juce::String::repeatedString ("ab:", 60); // 120 legal characters after cleaning
    EXPECT_EQ (instrumentThumbnailFile (longName, "ab").getFileName(),
               juce::String::repeatedString ("ab", 40) + "-26a7.png");
    EXPECT_EQ (instrumentThumbnailFile (longName, "ab").getParentDirectory(), folder);
}
