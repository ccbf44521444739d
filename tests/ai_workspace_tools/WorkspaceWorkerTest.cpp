#include "WorkspaceToolTestSupport.h"

#include "ai/tools/WorkspaceToolWorker.h"

#include <stdexcept>

using namespace velmora::test;

TEST (WorkspaceWorker, EveryFailureOfTheBodyBecomesTheErrorText)
{
    struct Case
    {
        const char* name;
        std::function<juce::Result (juce::var&)> body;
        juce::String error;
        bool keepsResult;
    };
    const std::vector<Case> cases {
        { "ok", [] (juce::var& r) { r = juce::JSON::parse ("{\"a\": 1}"); return juce::Result::ok(); }, {}, true },
        { "failed", [] (juce::var& r) { r = juce::JSON::parse ("{\"a\": 1}"); return juce::Result::fail ("Nope."); }, "Nope.", true },
        { "standard exception", [] (juce::var&) -> juce::Result { throw std::runtime_error ("disk gone"); }, "disk gone", false },
        { "empty message", [] (juce::var&) -> juce::Result { throw std::runtime_error (""); }, WorkspaceTools::workerFailedText, false },
        { "anything else", [] (juce::var&) -> juce::Result { throw 42; }, WorkspaceTools::workerFailedText, false },
    };
    for (const auto& c : cases)
    {
        const auto outcome = WorkspaceTools::runCatchingEverything (c.body);
        EXPECT_EQ (outcome.error, c.error) << c.name;
        EXPECT_EQ (outcome.result.isObject(), c.keepsResult) << c.name;
    }
    EXPECT_EQ (juce::String (WorkspaceTools::workerFailedText), "Agent worker failed unexpectedly.");
}

TEST_F (WorkspaceToolTest, InstalledBinaryAndItsDigest)
{
    auto make = [this] (const juce::String& path, const char* bytes)
    {
        const auto file = workspace.getChildFile (path);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (bytes));
        return file;
    };

    // This machine's library wins over another architecture's and over stray libraries.
    make ("A.vst3/Contents/aarch64-linux/A.so", "arm");
    make ("A.vst3/Contents/Resources/helper.so", "helper");
    const auto own = make ("A.vst3/Contents/x86_64-linux/A.so", "abc");
    // A bundle whose library is named otherwise, a single-file plug-in and an empty bundle.
    const auto other = make ("B.vst3/Contents/x86_64-linux/b-core.so", "b");
    const auto single = make ("C.vst3", "c");
    ASSERT_TRUE (workspace.getChildFile ("D.vst3/Contents").createDirectory());

#if defined (__x86_64__)
    EXPECT_EQ (WorkspaceTools::findInstalledPluginBinary (workspace.getChildFile ("A.vst3")), own);
#endif
    EXPECT_EQ (WorkspaceTools::findInstalledPluginBinary (workspace.getChildFile ("B.vst3")), other);
    EXPECT_EQ (WorkspaceTools::findInstalledPluginBinary (single), single);
    EXPECT_EQ (WorkspaceTools::findInstalledPluginBinary (workspace.getChildFile ("D.vst3")), juce::File());
    EXPECT_EQ (WorkspaceTools::findInstalledPluginBinary (workspace.getChildFile ("missing.vst3")), juce::File());

    EXPECT_EQ (WorkspaceTools::sha256OfFile (own), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (WorkspaceTools::sha256OfFile (workspace.getChildFile ("missing")), "");
}
