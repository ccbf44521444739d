// The AI panel's two measures: the transcript's padding line count and the welcome card hit test.

#include "../ui/UiTestSupport.h"

#include "ai/panel/AssistantWelcomeContent.h"
#include "ai/panel/TranscriptPadding.h"
#include "ui/Theme.h"

using namespace velmora::test;

class PanelMeasures : public UiTest {};

TEST_F (PanelMeasures, PaddingIsOneMoreThanTheLinesIn195PxPlusACaret)
{
    for (const float height : { 12.0f, 15.0f, 20.0f, 31.0f })
        for (const float spacing : { 0.5f, 1.0f, 1.6f })
        {
            juce::TextEditor source;
            source.setMultiLine (true, true);
            source.setFont (themeFont (height));
            source.setLineSpacing (spacing);

            // The same measurement, made here with the same font.
            juce::TextEditor probe;
            probe.setMultiLine (true, true);
            probe.setSize (200, 100);
            probe.setFont (source.getFont());
            probe.setLineSpacing (juce::jmax (1.0f, spacing));
            probe.setText ("M\nM", false);
            const auto top = probe.getCaretRectangleForCharIndex (0);
            const int step = juce::jmax (1, probe.getCaretRectangleForCharIndex (2).getY() - top.getY());
            ASSERT_GT (step, 1) << "the second line lies below the first";

            const int expected = 1 + (top.getHeight() + 195) / step;
            EXPECT_EQ (transcriptPaddingLineCount (source), expected) << height << " " << spacing;

            // The editor's size, text and scroll position change nothing; the source is untouched.
            source.setSize (37, 900);
            source.setText ("line\nline\nline\nline\nline\nline\nline\nline", false);
            source.moveCaretToEnd();
            EXPECT_EQ (transcriptPaddingLineCount (source), expected);
            EXPECT_EQ (source.getText(), "line\nline\nline\nline\nline\nline\nline\nline");
            EXPECT_EQ (source.getWidth(), 37);
        }
}

TEST_F (PanelMeasures, CardIndexAtFollowsTheRectangleEdgesAndListOrder)
{
    AssistantWelcomeContent content;
    EXPECT_EQ (content.cardIndexAt ({ 0, 0 }), -1) << "no cards";

    content.cardBounds = { { 10, 20, 100, 50 },   // 0
                           { 60, 40, 100, 50 },   // 1 overlaps 0
                           { 300, 0, 0, 40 },     // 2 zero width
                           { 400, 0, 40, 0 } };   // 3 zero height

    struct Case { int x, y, index; };
    for (const auto& c : { Case { 10, 20, 0 },    // left and top edges inside
                           Case { 109, 69, 0 },
                           Case { 110, 30, -1 },  // right edge outside
                           Case { 30, 70, -1 },   // bottom edge outside
                           Case { 9, 30, -1 },
                           Case { 70, 50, 0 },    // overlap: the lower index
                           Case { 110, 50, 1 },
                           Case { 159, 89, 1 },
                           Case { 300, 10, -1 },  // zero-width card
                           Case { 400, 0, -1 },   // zero-height card
                           Case { -5, -5, -1 } })
        EXPECT_EQ (content.cardIndexAt ({ c.x, c.y }), c.index) << c.x << "," << c.y;
}
