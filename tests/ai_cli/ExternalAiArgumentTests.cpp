#include "ai/service/cli/ExternalAiArguments.h"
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
        { "--ai=\"two words\"", true, "two words", {}, 900 },
        { "\"--ai=two words\"", true, "two words", {}, 900 },
        { "--ai two words", true, "two", {}, 900 },
        { "--ai first --ai-file=" + promptFile.getFullPathName(), true, "from a file", {}, 900 },
        { "--ai-file=" + promptFile.getFullPathName() + " --ai later", true, "later", {}, 900 },
        { "--ai=x --ai-timeout=x", true, "x", {}, 30 },
        { "--ai=x --ai-timeout=100000", true, "x", {}, 7200 },
        { "--ai=x --ai-timeout=45s", true, "x", {}, 45 },
        { "--ai=x --ai-result=/tmp/t/song.vlmx", false, {}, "--ai-result must name a .json file: /tmp/t/song.vlmx", 900 },
        { "--ai=x --ai-result=/usr/x.json", false, {}, "--ai-result cannot write into /usr", 900 },
        { "--ai=x --ai-save=relative.vlmx", false, {}, "--ai-save needs an absolute path: relative.vlmx", 900 },
        { "--ai=x --ai-save=/tmp/t/out.json", false, {}, "--ai-save must name a .vlmx file: /tmp/t/out.json", 900 },
        { "--ai", false, {}, "--ai needs a prompt (--ai \"...\" or --ai-file=<absolute path>).", 900 },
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
        EXPECT_EQ (options.resultFile, appData.folder().getChildFile ("agent/last-result.json")) << c.line;
        if (c.ok)
        {
            EXPECT_EQ (options.prompt, c.prompt) << c.line;
            EXPECT_EQ (options.timeoutSeconds, c.timeout) << c.line;
            EXPECT_EQ (options.resultFile, appData.folder().getChildFile ("agent/last-result.json"));
        }
    }

    // A refused --ai-result path is never kept: the error answer goes to the default file.
    for (const juce::String& refused : { "--ai-result=" + appData.folder().getChildFile ("Song.vlmx").getFullPathName(),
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

// An option error is answered in the default result file; a refused --ai-result path (here an
// existing project) is never written.
TEST (ExternalAiArguments, OptionErrorNeverWritesARefusedPath)
{
    velmora::test::ScopedAppData appData;
    const auto song = appData.folder().getChildFile ("song.vlmx");
    song.replaceWithText ("{\"version\": 1}\r\n");
    juce::MemoryBlock before;
    song.loadFileAsData (before);

    ExternalAiOptions options;
    juce::String error;
    ASSERT_FALSE (parseExternalAiArguments ("--ai=x --ai-result=" + song.getFullPathName(), options, error));
    ASSERT_TRUE (writeExternalAiOptionError (options, error));

    juce::MemoryBlock after;
    song.loadFileAsData (after);
    EXPECT_EQ (after, before);
    const auto answer = juce::JSON::parse (appData.folder().getChildFile ("agent/last-result.json"));
    EXPECT_EQ (answer["status"].toString(), "error");
    EXPECT_EQ (answer["note"].toString(), "--ai-result must name a .json file: " + song.getFullPathName());
    EXPECT_EQ (answer.getDynamicObject()->getProperties().size(), 2);

    // An accepted path takes the busy answer.
    const auto chosen = appData.folder().getChildFile ("out/r.json");
    ASSERT_TRUE (parseExternalAiArguments ("--ai=\"next one\" --ai-result=" + chosen.getFullPathName(), options, error));
    ASSERT_TRUE (writeExternalAiBusyResult (options));
    const auto busy = juce::JSON::parse (chosen);
    EXPECT_EQ (juce::JSON::toString (busy, true),
               "{\"status\": \"busy\", \"prompt\": \"next one\", \"note\": \"Another --ai request is still running.\"}");
}
