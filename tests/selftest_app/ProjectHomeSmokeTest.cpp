// The project home self-test on an editor of its own: the whole run passes with its check lines in
// order and its pictures at their sizes; the catalog check fails for exactly the language whose
// home text lacks a translation.
#include "../editor/EditorTestSupport.h"

#include "selftest/ProjectHomeSmoke.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace velmora::test
{
namespace
{
class ProjectHomeSmoke : public UiTest
{
protected:
    ScopedAppData appData;
};

TEST_F (ProjectHomeSmoke, WholeRunPassesWithItsLinesAndPictures)
{
    pointAccountAtClosedPort();
    const auto folder = appData.folder().getChildFile ("project-home-smoke");
    testing::internal::CaptureStdout();
    const bool passed = runProjectHomeSmoke (folder);
    juce::StringArray lines;
    lines.addLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());

    EXPECT_TRUE (passed) << lines.joinIntoString ("\n");
    juce::StringArray labels;
    for (const auto& line : lines)
    {
        EXPECT_TRUE (line.startsWith ("PASS ")) << line;
        labels.add (line.fromFirstOccurrenceOf (" ", false, false));
    }
    juce::StringArray expected {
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
        "recent opens exact path without chooser", "selection removes startup screen from editor tree",
        "selected project editor frame", "opened project without edits is clean", "new clears current file and closes home",
        "new has zero tracks and no stale selection", "new tab has no demo track references", "new project shell screenshot",
        "empty new timeline screenshot", "new project without edits is clean",
        "home stays visible with recovery available", "unopened recovery does not prompt for saving",
        "startup automatically resumes recent", "auto-resume opt-out leaves project unopened",
        "recovery resumes without disposable save destination", "loaded recovery is already persisted",
        "idle recovery load needs no new write", "first edit after load is not skipped", "recovery original retained",
        "recovery retained in persistent history", "missing auto-resume setting resumes recent by default",
    };
    for (int language = 0; language < 10; ++language)
        expected.addArray ({ "home locale catalog complete", "localized home screenshot" });
    EXPECT_EQ (labels, expected);

    struct Picture { const char* name; int width, height; };
    for (const auto& [name, width, height] : { Picture { "home-recent.png", 1588, 992 }, Picture { "home-approved.png", 3136, 1914 },
                                               Picture { "home-overlay.png", 3176, 1984 }, Picture { "home-compact.png", 1000, 680 },
                                               Picture { "home-scrolled.png", 1000, 680 }, Picture { "new-project-shell.png", 2000, 1360 },
                                               Picture { "home-Russian.png", 2200, 1460 }, Picture { "home-ChineseTraditional.png", 2200, 1460 } })
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
        EXPECT_EQ (image.getWidth(), width) << name;
        EXPECT_EQ (image.getHeight(), height) << name;
    }
}

TEST (ProjectHomeCatalog, MissingTranslationFailsOnlyItsLanguage)
{
    using velmora::i18n::uiTextColumnCount;
    const int count = velmora::i18n::uiTextRowCount;
    std::unique_ptr<const char*[][uiTextColumnCount]> copy (new const char*[(size_t) count][uiTextColumnCount]);
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < uiTextColumnCount; ++c)
            copy[r][c] = velmora::i18n::uiTextRows[r][c];
    // Korean loses "Recent projects": every row of that key, so that no later duplicate fills it.
    for (int r = 0; r < count; ++r)
        if (copy[r][0] != nullptr && std::strcmp (copy[r][0], "Recent projects") == 0)
            copy[r][(int) UiLanguage::Korean - 1] = nullptr;

    for (int n = 1; n <= 10; ++n)
    {
        const auto language = static_cast<UiLanguage> (n);
        EXPECT_EQ (isHomeCatalogComplete (language, copy.get(), count), language != UiLanguage::Korean) << n;
        EXPECT_TRUE (isHomeCatalogComplete (language, velmora::i18n::uiTextRows, velmora::i18n::uiTextRowCount)) << n;
    }
}
} // namespace
} // namespace velmora::test
