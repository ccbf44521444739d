// The repaint recorder on plain components: what JUCE marks, in the watched component's
// coordinates, and nothing else.
#include "selftest/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// True when the two lists cover the same pixels.
bool sameArea (const juce::RectangleList<int>& a, const juce::RectangleList<int>& b)
{
    auto onlyA = a, onlyB = b;
    onlyA.subtract (b);
    onlyB.subtract (a);
    return onlyA.isEmpty() && onlyB.isEmpty();
}

struct Tree
{
    Tree()
    {
        parent.setBounds (0, 0, 200, 100);
        child.setBounds (50, 20, 100, 50);
        parent.addAndMakeVisible (child);
        parent.setVisible (true);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component parent, child;
};

TEST (RepaintRecorder, RecordsWhatJuceMarksInTheWatchedComponent)
{
    struct Row
    {
        const char* what;
        std::function<void (Tree&)> act;
        juce::RectangleList<int> expected;
        int repaints;
    };
    const Row rows[] = {
        { "nothing", [] (Tree&) {}, {}, 0 },
        { "the component whole", [] (Tree& t) { t.parent.repaint(); }, { { 0, 0, 200, 100 } }, 1 },
        { "a child's area, moved by the child's position", [] (Tree& t) { t.child.repaint (10, 10, 5, 5); }, { { 60, 30, 5, 5 } }, 1 },
        { "clipped to the child, then to the component", [] (Tree& t) { t.child.repaint (90, 40, 50, 50); }, { { 140, 60, 10, 10 } }, 1 },
        { "two strips", [] (Tree& t) { t.parent.repaint (10, 0, 7, 100); t.parent.repaint (100, 0, 7, 100); },
          [] { juce::RectangleList<int> l ({ 10, 0, 7, 100 }); l.add ({ 100, 0, 7, 100 }); return l; }(), 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Tree tree;
        RepaintRecorder recorder (tree.parent);
        row.act (tree);
        EXPECT_TRUE (sameArea (recorder.getArea(), row.expected)) << recorder.getArea().getBounds().toString();
        EXPECT_EQ (recorder.getNumRepaints(), row.repaints);
        recorder.clear();
        EXPECT_TRUE (recorder.getArea().isEmpty());
    }
}

TEST (RepaintRecorder, AHiddenChildMarksNothing)
{
    Tree tree;
    tree.child.setVisible (false);
    RepaintRecorder recorder (tree.parent);
    tree.child.repaint();
    EXPECT_TRUE (recorder.getArea().isEmpty());
    EXPECT_EQ (recorder.getNumRepaints(), 0);
}

// A watched child still paints itself inside its parent; the recorder's end removes it.
TEST (RepaintRecorder, LeavesPaintingAsItWas)
{
    struct Red final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    };
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component parent;
    Red child;
    parent.setBounds (0, 0, 200, 100);
    child.setBounds (50, 20, 100, 50);
    parent.addAndMakeVisible (child);
    {
        RepaintRecorder recorder (child);
        const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (60, 30), juce::Colours::red);
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    }
    EXPECT_EQ (child.getCachedComponentImage(), nullptr);
}
} // namespace
