#include "score/MusicFontCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
TEST (MusicFontCache, BlackNoteheadIsOneUnitHighWithItsOriginOnTheBaseline)
{
    auto& font = MusicFontCache::instance();
    ASSERT_TRUE (font.loaded());

    const auto notehead = font.glyphPath (0xE0A4).getBounds();
    EXPECT_FLOAT_EQ (notehead.getHeight(), 1.0f);
    // The notehead's centre sits on the baseline: half a unit above and below it.
    EXPECT_NEAR (notehead.getCentreY(), 0.0f, 0.01f);
    EXPECT_GT (notehead.getWidth(), 1.0f);

    // A treble clef is over six staff spaces tall; a sharp about 2.5.
    EXPECT_NEAR (font.glyphPath (0xE050).getBounds().getHeight(), 6.6f, 0.6f);
    EXPECT_NEAR (font.glyphPath (0xE262).getBounds().getHeight(), 2.8f, 0.4f);
    EXPECT_TRUE (font.glyphPath (0xE050).isUsingNonZeroWinding());
}

TEST (MusicFontCache, TwoThreadsAskingForANewCodePointShareOneOutlineMadeOnce)
{
    auto& font = MusicFontCache::instance();
    ASSERT_TRUE (font.loaded());
    constexpr juce::uint32 codePoint = 0xE4E3; // restWhole, asked for nowhere else

    const int before = font.outlinesMade();
    std::atomic<bool> go { false };
    const juce::Path* seen[2] = {};
    std::thread a ([&] { while (! go) {} seen[0] = &font.glyphPath (codePoint); });
    std::thread b ([&] { while (! go) {} seen[1] = &font.glyphPath (codePoint); });
    go = true;
    a.join();
    b.join();

    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_FALSE (seen[0]->isEmpty());
    EXPECT_EQ (font.outlinesMade(), before + 1);
    // Later requests are served from the cache: same reference, nothing made.
    EXPECT_EQ (&font.glyphPath (codePoint), seen[0]);
    EXPECT_EQ (font.outlinesMade(), before + 1);
}

TEST (MusicFontCache, BytesThatAreNotAFontGiveEmptyOutlinesForGood)
{
    const juce::MemoryBlock notAFont (4096, true);
    const char text[] = "OTTO but not a font at all";

    for (const auto& [data, size] : { std::pair<const void*, size_t> { notAFont.getData(), notAFont.getSize() },
                                      std::pair<const void*, size_t> { text, sizeof (text) },
                                      std::pair<const void*, size_t> { nullptr, 0 } })
    {
        MusicFontCache cache (data, size);
        EXPECT_FALSE (cache.loaded());
        EXPECT_EQ (cache.unitScale(), 1.0f);
        EXPECT_TRUE (cache.glyphPath (0xE0A4).isEmpty());
        EXPECT_TRUE (cache.glyphPath (0xE050).isEmpty());
        // The empty outline is cached, not tried again.
        EXPECT_EQ (&cache.glyphPath (0xE0A4), &cache.glyphPath (0xE0A4));
        EXPECT_EQ (cache.outlinesMade(), 2);
    }
}

TEST (MusicFontCache, ACodePointTheFontLacksHasAnEmptyOutline)
{
    EXPECT_TRUE (MusicFontCache::instance().glyphPath (0x10FFFD).isEmpty());
}
} // namespace
