#include "score/ScorePageImage.h"

#include "score/MusicFontCache.h"
#include "score/ScorePage.h"

#include <cmath>

juce::Image renderScorePageImage (const Score::Page& page, float scale)
{
    // Default rounding mode: to nearest, halves to even.
    const float widthPixels = scale * page.width;
    const float heightPixels = scale * page.height;
    const float roundedWidth = std::nearbyint (widthPixels);
    const float roundedHeight = std::nearbyint (heightPixels);

    // Also false for NaN and infinities.
    if (! (roundedWidth >= 1.0f && roundedHeight >= 1.0f && roundedWidth < 65536.0f && roundedHeight < 65536.0f))
        return {};

    const auto width = static_cast<int> (roundedWidth);
    const auto height = static_cast<int> (roundedHeight);

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    const auto toPixels = juce::AffineTransform::scale (scale);

    // The whole bitmap, not just scale × page size: rounding up would otherwise leave a partly
    // covered, grey last row and column on the cleared (black) image.
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colour (Score::inkArgb));

    auto& font = MusicFontCache::instance();

    for (const auto& item : page.items)
    {
        if (item.glyph != 0)
            g.fillPath (font.glyphPath (item.glyph), item.transform.followedBy (toPixels));
        else
            g.fillPath (item.path, toPixels);
    }

    return image;
}
