#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Score { struct Page; }

// One page as an RGB bitmap at scale pixels per point: white, every item filled in order with the
// score ink. Each side is scale × page side in single precision, rounded half to even; a side
// below one pixel or beyond 65535 (or a scale that is not a number) gives a null image. Reads only
// the page and the font cache, so it may run while another thread engraves.
juce::Image renderScorePageImage (const Score::Page& page, float scale);
