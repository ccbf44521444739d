#include "AudioSettingsTestSupport.h"

using namespace velmora::test;

namespace
{
class SettingsSelfTestSupport : public UiTest
{
protected:
    ScopedAppData appData;
};

struct Filled final : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::teal); }
};
} // namespace

TEST_F (SettingsSelfTestSupport, ReportPrintsEachCheckAndOnlyEverClearsTheFlag)
{
    bool allPassed = true;
    testing::internal::CaptureStdout();
    reportSettingsCheck (allPassed, "first", true);
    EXPECT_TRUE (allPassed);
    reportSettingsCheck (allPassed, "second", false);
    reportSettingsCheck (allPassed, juce::String::fromUTF8 ("三番目"), true);
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE (allPassed);
    EXPECT_EQ (output, "PASS first\nFAIL second\nPASS \xe4\xb8\x89\xe7\x95\xaa\xe7\x9b\xae\n");
}

TEST_F (SettingsSelfTestSupport, SnapshotReplacesAnOldFileAndNeedsItsFolder)
{
    Filled component;
    component.setSize (64, 40);
    const auto folder = juce::File::createTempFile ("snapshots");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("shot.png");
    juce::MemoryBlock junk (200000, true);
    ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));

    ASSERT_TRUE (saveSettingsSnapshotPng (component, file));
    EXPECT_LT (file.getSize(), 20000);
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 64);
    EXPECT_EQ (image.getHeight(), 40);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::teal);

    const auto missing = folder.getChildFile ("absent").getChildFile ("shot.png");
    EXPECT_FALSE (saveSettingsSnapshotPng (component, missing));
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (missing.getParentDirectory().exists());
    folder.deleteRecursively();
}

TEST_F (SettingsSelfTestSupport, LookupIsDepthFirstAndExact)
{
    juce::Component root, a, b, a1, b1;
    root.setComponentID ("root");
    a.setComponentID ("x");
    a1.setComponentID ("dup");
    b1.setComponentID ("dup");
    root.addChildComponent (a);
    root.addChildComponent (b); // no ID
    a.addChildComponent (a1);
    b.addChildComponent (b1);

    EXPECT_EQ (findComponentById (root, "root"), &root);
    EXPECT_EQ (findComponentById (root, "dup"), &a1);
    EXPECT_EQ (findComponentById (root, ""), &b);
    EXPECT_EQ (findComponentById (root, "Dup"), nullptr);
    EXPECT_EQ (findComponentById (a1, ""), nullptr);
    root.setComponentID ({});
    EXPECT_EQ (findComponentById (root, ""), &root);
}

TEST_F (SettingsSelfTestSupport, InspectionJudgesDetailTextAndTheDriverButton)
{
    const struct { const char* text; bool detail; } labels[] = {
        { "441 Samples", false }, { "441 samples", true }, { "Current SAMPLE RATE: 48000", true },
        { "Audio buffer size 512", true }, { "Driver format: float", true }, { "Active outputs: 2", true },
        { "Reported latency: input 0.0 ms", false },
    };
    for (const auto& l : labels)
    {
        juce::Component root;
        juce::Label label;
        label.setText (l.text, juce::dontSendNotification);
        root.addAndMakeVisible (label);
        AudioSettingsInspection found;
        inspectAudioSettingsTree (root, found);
        EXPECT_EQ (found.detailTextSeen, l.detail) << l.text;
    }

    // The text label inside a combo box counts like any other.
    {
        juce::ComboBox box;
        box.addItem ("48000 Hz sample rate", 1);
        box.setSelectedId (1, juce::dontSendNotification);
        AudioSettingsInspection found;
        inspectAudioSettingsTree (box, found);
        EXPECT_TRUE (found.detailTextSeen);
    }

    const struct { int width; bool visible; const char* text; bool matches; } buttons[] = {
        { 232, true, "Open Driver Settings", true },
        { 233, true, "Open Driver Settings", false },
        { 232, false, "Open Driver Settings", false },
        { 232, true, "Driver Settings", false },
    };
    for (const auto& b : buttons)
    {
        juce::Component root, parent;
        juce::TextButton first, last;
        first.setComponentID ("audioDriverSettings");
        last.setComponentID ("audioDriverSettings");
        first.setBounds (0, 0, 232, 32);
        last.setBounds (0, 0, b.width, 32);
        last.setButtonText (b.text);
        last.setVisible (b.visible);
        root.addChildComponent (parent); // hidden parent: only the button's own flag counts
        parent.addAndMakeVisible (first);
        parent.addChildComponent (last);
        AudioSettingsInspection found;
        inspectAudioSettingsTree (root, found);
        EXPECT_EQ (found.driverSettingsButton, &last);
        EXPECT_EQ (found.driverSettingsButtonMatches, b.matches) << b.width << " " << b.text;
    }
}
