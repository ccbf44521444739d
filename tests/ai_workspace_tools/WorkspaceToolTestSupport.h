#pragma once

#include "TestAppData.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/AppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace velmora::test
{
inline juce::var workspaceArgs (const juce::String& json)
{
    auto parsed = juce::JSON::parse (json);
    EXPECT_TRUE (parsed.isObject()) << json;
    return parsed;
}

// A fresh app-data folder with the Full access workspace below it.
class WorkspaceToolTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        workspace = appDataDirectory().getChildFile ("ai-cli-workspace").getChildFile ("full");
        ASSERT_TRUE (workspace.createDirectory());
    }

    juce::Result run (const juce::String& tool, const juce::var& arguments, WorkspaceTools::CancelCheck cancel = {})
    {
        result = juce::var();
        return WorkspaceTools::execute (tool, arguments, workspace, cancel, result);
    }

    juce::File workspace;
    juce::var result;
};
} // namespace velmora::test
