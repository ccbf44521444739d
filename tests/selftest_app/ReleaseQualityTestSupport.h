#pragma once

#include "../editor/EditorTestSupport.h"

#include "selftest/ReleaseQualitySmoke.h"
#include "selftest/SmokeHarness.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test
{
// A windowless editor holding the release quality run's fixture track after its first rebuild, as
// the run starts its groups, with an output folder inside a fresh application-data folder.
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
        output = appData.folder().getChildFile ("quality-output");
        ASSERT_TRUE (output.createDirectory());
    }

    // The lines a group printed on standard output.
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
    juce::File output;
};
} // namespace velmora::test
