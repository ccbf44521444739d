#include "ai/service/ExternalAiArguments.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

TEST (ExternalAiArguments, RecognitionAndParsing)
{
    velmora::test::ScopedAppData appData;
    const auto promptFile = appData.folder().getChildFile ("prompt.txt");
    promptFile.replaceWithText ("  from a file  ");

    EXPECT_TRUE (hasExternalAiArguments ("--ai \"write a bass line\""));
    EXPECT_TRUE (hasExternalAiArguments ("\"--ai=hello\""));
    EXPECT_FALSE (hasExternalAiArguments ("--ai-result=/tmp/r.json"));
    EXPECT_FALSE (hasExternalAiArguments ("--aim"));

    struct Case { juce::String line; bool ok; juce::String prompt, error; int timeout; };
    const std::vector<Case> cases {
        { "--ai \"write a bass line\"", true, "write a bass line", {}, 900 },
        { "--ai=x --ai-timeout=5", true, "x", {}, 30 },
        { "--ai=x --ai-timeout=99999", true, "x", {}, 7200 },
        { "--ai-file=" + promptFile.getFullPathName(), true, "from a file", {}, 900 },
        { "--ai-file=relative.txt", false, {}, "--ai-file needs an absolute path: relative.txt", 900 },
        { "--ai-file=/no/such/file.txt", false, {}, "--ai-file not found: /no/such/file.txt", 900 },
        { "--ai=x --ai-result=out.json", false, {}, "--ai-result needs an absolute path: out.json", 900 },
        { "--ai=x --ai-result=/tmp/out.txt", false, {}, "--ai-result must name a .json file: /tmp/out.txt", 900 },
        { "--ai=x --ai-save=/usr/share/x.vlmx", false, {}, "--ai-save cannot write into /usr", 900 },
        { "--ai=\"   \"", false, {}, "--ai needs a prompt (--ai \"...\" or --ai-file=<absolute path>).", 900 },
    };
    for (const auto& c : cases)
    {
        ExternalAiOptions options;
        juce::String error;
        EXPECT_EQ (parseExternalAiArguments (c.line, options, error), c.ok) << c.line;
        EXPECT_EQ (error, c.error) << c.line;
        if (c.ok)
        {
            EXPECT_EQ (options.prompt, c.prompt) << c.line;
            EXPECT_EQ (options.timeoutSeconds, c.timeout) << c.line;
            EXPECT_EQ (options.resultFile, appData.folder().getChildFile ("agent/last-result.json"));
        }
    }

    // A refused --ai-result path is never kept: the error answer goes to the default file.
    for (const juce::String refused : { "--ai-result=" + appData.folder().getChildFile ("Song.vlmx").getFullPathName(),
                                        juce::String ("--ai-result=/etc/velmora.json") })
    {
        ExternalAiOptions options;
        juce::String error;
        EXPECT_FALSE (parseExternalAiArguments ("--ai=x " + refused, options, error)) << refused;
        EXPECT_EQ (options.resultFile, appData.folder().getChildFile ("agent/last-result.json")) << refused;
        EXPECT_EQ (options.saveFile, juce::File()) << refused;
    }
    {
        ExternalAiOptions options;
        juce::String error;
        EXPECT_FALSE (parseExternalAiArguments ("--ai=x --ai-save=/etc/x.vlmx", options, error));
        EXPECT_EQ (options.saveFile, juce::File());
    }

    const auto result = appData.folder().getChildFile ("agent/nested/r.json");
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("status", "error");
    ASSERT_TRUE (writeAiResultJson (result, juce::var (obj)));
    EXPECT_EQ (juce::JSON::parse (result)["status"].toString(), "error");
}
