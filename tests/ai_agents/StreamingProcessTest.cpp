#include "AgentFixture.h"

#include "ai/service/agents/StreamingProcess.h"

#include <chrono>

using namespace velmora::test::agents;

namespace
{
class StreamingProcessTest : public AgentTest {};
} // namespace

TEST_F (StreamingProcessTest, SilentProgramFinishesWithNoOutputAndItsExitCode)
{
    StreamingProcess process;
    ASSERT_TRUE (process.start ({ "sh", "-c", "exit 7" }, true, {}));
    ASSERT_TRUE (process.waitForExit (5000));
    EXPECT_EQ (process.takeOutput().getSize(), 0u);
    EXPECT_EQ (process.getExitCode(), 7);
    EXPECT_FALSE (process.endedBySignal());
}

TEST_F (StreamingProcessTest, StandardStreamsGoWhereTheyAreSent)
{
    const auto input = root.getChildFile ("input.txt");
    input.replaceWithText ("from the file");

    {
        StreamingProcess process;
        ASSERT_TRUE (process.start ({ "sh", "-c", "cat; echo err >&2" }, false, input));
        ASSERT_TRUE (process.waitForExit (5000));
        EXPECT_EQ (process.takeOutput().toString(), "from the file"); // unmerged standard error is gone
    }
    {
        StreamingProcess process;
        ASSERT_TRUE (process.start ({ "sh", "-c", "echo out; echo err >&2" }, true, {}));
        ASSERT_TRUE (process.waitForExit (5000));
        EXPECT_EQ (process.takeOutput().toString(), "out\nerr\n");
    }
    {
        StreamingProcess process;
        EXPECT_FALSE (process.start ({ "sh", "-c", "cat" }, false, root.getChildFile ("missing.txt")));
        EXPECT_FALSE (process.isFinished() && process.getExitCode() != 0);
    }
    {
        StreamingProcess process;
        EXPECT_FALSE (process.start ({ "no-such-program-velmora" }, false, {}));
    }
}

TEST_F (StreamingProcessTest, WhatTheProgramLeftRunningEndsWithIt)
{
    const auto marker = "31.4" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    {
        StreamingProcess process;
        ASSERT_TRUE (process.start ({ "sh", "-c", "sleep " + marker + " & echo started" }, true, {}));
        EXPECT_TRUE (process.waitForExit (3000));
        EXPECT_EQ (process.takeOutput().toString(), "started\n");
        EXPECT_FALSE (processWithArgumentRuns (marker));
    }
    {
        StreamingProcess process;
        ASSERT_TRUE (process.start ({ "sh", "-c", "sleep " + marker + " & sleep 600" }, true, {}));
        EXPECT_TRUE (processWithArgumentStarts (marker));
        EXPECT_FALSE (process.isFinished());
        process.terminate();
        EXPECT_TRUE (process.waitForExit (3000));
        EXPECT_FALSE (processWithArgumentRuns (marker));
    }
}

TEST_F (StreamingProcessTest, DestructionEndsAGrandchildThatLeftTheGroupWithoutHanging)
{
    const auto marker = "41.1" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
    auto process = std::make_unique<StreamingProcess>();
    // setsid takes the sleeper out of the group and the session; the keeper still finds it.
    ASSERT_TRUE (process->start ({ "sh", "-c", "setsid sleep " + marker + " & echo x; sleep 600" }, true, {}));
    EXPECT_TRUE (processWithArgumentStarts (marker));
    const auto destroying = std::chrono::steady_clock::now();
    process.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - destroying, std::chrono::milliseconds (2200));
    EXPECT_FALSE (processWithArgumentRuns (marker));
}

TEST_F (StreamingProcessTest, SignalWeDidNotSendIsNeverACleanExit)
{
    StreamingProcess process;
    ASSERT_TRUE (process.start ({ "sh", "-c", "kill -TERM $$" }, true, {}));
    ASSERT_TRUE (process.waitForExit (5000));
    EXPECT_EQ (process.getExitCode(), 128 + SIGTERM);
    EXPECT_TRUE (process.endedBySignal());
}

TEST (Utf8Prefix, IncompleteCharacterWaitsForTheNextPiece)
{
    const juce::String text = juce::String::fromUTF8 ("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5");
    const auto utf8 = text.toUTF8();
    const auto size = std::strlen (utf8.getAddress());
    // Every split point: the two deliveries together are the text, and neither holds a broken character.
    for (size_t split = 0; split <= size; ++split)
    {
        juce::MemoryBlock carry;
        const auto first = takeCompleteUtf8Prefix (carry, juce::MemoryBlock (utf8.getAddress(), split));
        const auto second = takeCompleteUtf8Prefix (carry, juce::MemoryBlock (utf8.getAddress() + split, size - split));
        EXPECT_EQ (first + second, text) << split;
        EXPECT_FALSE (first.containsChar (0xfffd)) << split;
        EXPECT_EQ (carry.getSize(), 0u);
    }
}

TEST (Utf8Prefix, MalformedBytesNeverReachTheTextAsTheyAre)
{
    const std::pair<std::string, const char*> cases[] = {
        { std::string ("a\xc0\x80" "b", 4), "a\xef\xbf\xbd\xef\xbf\xbd" "b" },   // overlong NUL
        { std::string ("a\0b", 3), "ab" },                                          // NUL byte
        { std::string ("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },  // surrogate
        { std::string ("\xf4\x90\x80\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // past U+10FFFF
        { std::string ("ok \xe2\x99\xab"), "ok \xe2\x99\xab" },
    };
    for (const auto& [bytes, expected] : cases)
    {
        juce::MemoryBlock carry;
        const auto text = takeCompleteUtf8Prefix (carry, juce::MemoryBlock (bytes.data(), bytes.size()));
        EXPECT_EQ (text, juce::String::fromUTF8 (expected));
        EXPECT_EQ (text.length(), juce::String::fromUTF8 (text.toRawUTF8()).length()); // length and terminator agree
    }
}
