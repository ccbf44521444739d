// The project home self-test's export, home-screen and list-input groups on an editor of its own:
// every check passes, in order, and the pictures have their sizes.
#include "../editor/EditorTestSupport.h"

#include "selftest/ProjectHomeSmoke.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
class ProjectHomeSmoke : public UiTest
{
protected:
    ScopedAppData appData;
};

TEST_F (ProjectHomeSmoke, ExportHomeAndListGroupsPass)
{
    pointAccountAtClosedPort();
    const auto folder = appData.folder().getChildFile ("project-home-smoke");
    testing::internal::CaptureStdout();
    const bool passed = runProjectHomeSmokeGroups (folder);
    juce::StringArray lines;
    lines.addLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());

    EXPECT_TRUE (passed) << lines.joinIntoString ("\n");
    juce::StringArray labels;
    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.startsWith ("PASS ")) << line;
        labels.add (line.fromFirstOccurrenceOf (" ", false, false));
    }
    const juce::StringArray expected {
        "audio export dialog stops active playback before file selection", "export defaults to current playback sample rate",
        "cancelled export dialog leaves playback stopped", "MIDI export dialog stops active playback",
        "export suspension silences callback and parks transport", "untouched startup is clean", "empty home visible",
        "empty home screenshot", "fixture saved", "fixture saved", "fixture saved", "fixture saved",
        "home reference size screenshot", "approved home screenshot", "resume card has no nested button",
        "home is an opaque full-size startup screen", "full overlay screenshot", "home compact screenshot",
        "long recent list has scrollbar", "visible project row receives pointer input", "wheel over saved project scrolls list",
        "tilt wheel over saved project scrolls vertical list", "wheel at first project stays at start without propagation",
        "resume card receives pointer input", "wheel over resume card scrolls without keyboard focus",
        "startup margin receives pointer input", "wheel over overlay margin scrolls list", "layout preserves scroll position",
        "scrollbar reaches final project", "scrolled list screenshot",
    };
    EXPECT_EQ (labels, expected);

    struct Picture { const char* name; int width, height; };
    for (const auto& [name, width, height] : { Picture { "home-recent.png", 1588, 992 }, Picture { "home-approved.png", 3136, 1914 },
                                               Picture { "home-overlay.png", 3176, 1984 }, Picture { "home-compact.png", 1000, 680 },
                                               Picture { "home-scrolled.png", 1000, 680 } })
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
        EXPECT_EQ (image.getWidth(), width) << name;
        EXPECT_EQ (image.getHeight(), height) << name;
    }
}
} // namespace
} // namespace velmora::test
