// The self-tests' PNG snapshot writer.
#include "TestAppData.h"

#include "selftest/fixtures/SelfTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Filled final : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
};

TEST (SelfTestSnapshot, WritesTwiceTheSizeOverALongerFileAndFailsOnAnUnwritablePath)
{
    juce::ScopedJuceInitialiser_GUI gui;
    velmora::test::ScopedAppData scratch;
    Filled component;
    component.setSize (300, 200);

    const auto file = scratch.folder().getChildFile ("shot.png");
    ASSERT_TRUE (file.replaceWithData (juce::HeapBlock<char> (4 << 20, true).get(), 4 << 20));
    ASSERT_TRUE (saveComponentSnapshotPng (component, file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 600);
    EXPECT_EQ (image.getHeight(), 400);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::orange);
    // No bytes of the older 4 MB file remain after the PNG's end marker.
    const juce::String tail (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 8, 4);
    EXPECT_EQ (tail, "IEND");
    EXPECT_LT (file.getSize(), (juce::int64) (1 << 20));

    EXPECT_FALSE (saveComponentSnapshotPng (component, scratch.folder().getChildFile ("missing/dir/shot.png")));
}
} // namespace

#include "selftest/fixtures/SelfTestCallbacks.h"

namespace
{
TEST (SelfTestCallbacksKeys, OnlyShiftSpaceIsConsumedAndCounted)
{
    int counter = 0;
    const auto callback = makeShiftSpaceCounter (counter);
    struct Case { juce::KeyPress key; bool consumed; };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0), true },
        { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::spaceKey), false },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (callback (c.key), c.consumed) << c.key.getTextDescription();
    EXPECT_EQ (counter, 1);
}
} // namespace
