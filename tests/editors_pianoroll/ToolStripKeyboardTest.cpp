#include "PianoRollTestSupport.h"

using namespace velmora::test;

namespace
{
// Counts the repaint requests of the component it is attached to (a component with a cached
// image hands every repaint to it), whatever the display does with them.
struct RepaintCounter final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}
    int requests = 0;
};
} // namespace

TEST_F (NoteGridTest, ToolStripPressesChooseToolsOnlyOnButtons)
{
    auto* strip = roll->getToolStrip();
    std::vector<NoteEditTool> changes;
    strip->onToolChanged = [&changes] (NoteEditTool t) { changes.push_back (t); };
    auto click = [&] (int x)
    {
        const juce::Point<float> at ((float) x, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        strip->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, left(),
                                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, strip, strip,
                                            now, at, now, 1, false));
    };

    click (42);
    click (43);
    EXPECT_TRUE (changes.empty());
    click (44);
    click (44);
    EXPECT_EQ (changes, (std::vector<NoteEditTool> { NoteEditTool::Pencil, NoteEditTool::Pencil }));
    click (80);
    EXPECT_EQ (strip->selectedTool, NoteEditTool::Eraser);

    EXPECT_EQ (strip->buttonAt ({ 8, 2 }), 0);
    EXPECT_EQ (strip->buttonAt ({ 41, 10 }), 0);
    EXPECT_EQ (strip->buttonAt ({ 8, strip->getHeight() - 2 }), -1);
    strip->setSize (100, strip->getHeight());
    EXPECT_EQ (strip->buttonAt ({ 99, 10 }), 2) << "a narrow strip still answers inside the visible part";

    strip->setTool (NoteEditTool::Eraser);
    EXPECT_EQ (changes.back(), NoteEditTool::Eraser);
    EXPECT_EQ (changes.size(), 4u) << "setTool runs the callback for the chosen tool too";

    EXPECT_EQ (NoteToolStripComponent::toolHint (NoteEditTool::Select),
               "Select (1) - drag notes to move, edge to resize, empty area to marquee-select");
    EXPECT_EQ (NoteToolStripComponent::toolHint (static_cast<NoteEditTool> (7)), "");
}

TEST_F (NoteGridTest, ToolStripRepaintsOncePerChangeOfHoveredButton)
{
    juce::Component window;
    NoteToolStripComponent strip (*editor);
    window.setSize (200, 32);
    strip.setBounds (0, 0, 200, 32);
    window.addAndMakeVisible (strip);
    auto* counter = new RepaintCounter();
    strip.setCachedComponentImage (counter); // owned by the strip

    auto move = [&] (int x)
    {
        const juce::Point<float> at ((float) x, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        strip.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip,
                                           now, at, now, 0, false));
        pump (20);
    };
    move (10);
    const int start = counter->requests;
    move (12);
    move (20);
    EXPECT_EQ (counter->requests, start) << "moves inside one button do not repaint";
    move (50);
    EXPECT_EQ (counter->requests, start + 1);
    EXPECT_EQ (strip.hoveredButton, 1);
    EXPECT_EQ (strip.getTooltip(), NoteToolStripComponent::toolHint (NoteEditTool::Pencil));
    move (43);
    move (42);
    EXPECT_EQ (counter->requests, start + 2);
    EXPECT_EQ (strip.hoveredButton, -1);
}

TEST (PianoKeyboard, TopKeyIsWhiteAndBlackKeysSpanSixtyTwoPercent)
{
    velmora::test::TolerantXErrors xErrors;
    juce::ScopedJuceInitialiser_GUI gui;
    PianoKeyboardComponent keyboard;
    keyboard.setSize (100, 300);
    juce::Image image (juce::Image::ARGB, 100, 300, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (50, 5).getARGB(), 0xffd8dde1u) << "pitch 127 is white";
    EXPECT_EQ (image.getPixelAt (30, 14 + 6).getARGB(), 0xff202326u) << "F# 126";
    EXPECT_EQ (image.getPixelAt (61, 14 + 6).getARGB(), 0xff33383du) << "its right edge";
    EXPECT_EQ (image.getPixelAt (62, 14 + 6).getARGB(), 0xffccd2d7u);

    keyboard.scrollY = 7;
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        keyboard.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (30, 14 + 6 - 7).getARGB(), 0xff202326u) << "rows follow the scroll offset";
}
