#include "platform/EmbeddedFonts.h"
#include "platform/FontFiles.h"

#include <gtest/gtest.h>

namespace
{
TEST (FontFiles, OnlyReadableFontFilesBecomeTypefaces)
{
    const void* data = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE (Theme::embeddedFontBytes (Theme::EmbeddedFont::BravuraMusic, data, size));
    EXPECT_EQ (size, 512924u);
    EXPECT_EQ (juce::String::createStringFromData (data, 4), "OTTO");
    EXPECT_TRUE (Platform::isReadableFontFile (data, size));
    const auto bravura = Platform::typefaceFromFontFile (data, size);
    ASSERT_NE (bravura, nullptr);
    EXPECT_EQ (bravura->getName(), "Bravura");

    // A cut-off file, bytes that only start like a font, and nothing at all.
    const char fake[] = "OTTO\0\x01\0\0 not a table directory";
    const std::pair<const void*, std::size_t> bad[] = { { data, 64 }, { fake, sizeof (fake) }, { nullptr, 0 }, { data, 0 } };
    for (const auto& [bytes, length] : bad)
    {
        EXPECT_FALSE (Platform::isReadableFontFile (bytes, length)) << length;
        EXPECT_EQ (Platform::typefaceFromFontFile (bytes, length), nullptr) << length;
    }
}
} // namespace
