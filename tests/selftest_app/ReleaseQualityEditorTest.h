#pragma once

// A windowless editor holding the release quality run's fixture song, for the suites of the run's
// check groups, and the lines a group prints.
#include "../editor/EditorTestSupport.h"

#include "selftest/ReleaseQualitySmoke.h"
#include "selftest/SmokeHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test
{
class ReleaseQualityEditorTest : public UiTest
{
protected:
    ~ReleaseQualityEditorTest() override { editor.reset(); }

    void SetUp() override
    {
        pointAccountAtClosedPort();
        editor = std::make_unique<MainComponent> (false);
        makeEditorUnattended (*editor);
        loadReleaseQualityFixtureSong (*editor);
        ASSERT_TRUE (waitForLoadAndRebuild (*editor));
    }

    // The lines printed on standard output while group runs.
    static juce::StringArray printedLines (const std::function<void()>& group)
    {
        testing::internal::CaptureStdout();
        group();
        juce::StringArray lines;
        lines.addLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
        return lines;
    }

    ScopedAppData appData;
    std::unique_ptr<MainComponent> editor;
};
} // namespace velmora::test
