#include "platform/TimedMidiSender.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using velmora::platform::TimedMidiSender;

namespace
{
// What reached the device, with the (test) clock value at which it was sent.
struct SentLog
{
    std::mutex mutex;
    std::vector<std::pair<juce::MidiMessage, double>> sent;

    size_t size()
    {
        const std::lock_guard guard (mutex);
        return sent.size();
    }
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    for (int i = 0; i < timeoutMs && ! condition(); ++i)
        juce::Thread::sleep (1);
    return condition();
}
} // namespace

TEST (TimedMidiSender, SendsEachMessageWhenDueInQueueOrder)
{
    std::atomic<double> now { 1000.0 };
    SentLog log;
    TimedMidiSender sender ([&] (const juce::MidiMessage& m)
                            {
                                const std::lock_guard guard (log.mutex);
                                log.sent.emplace_back (m, now.load());
                            },
                            4096, [&] { return now.load(); });
    sender.start();
    ASSERT_TRUE (sender.isRunning());

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    juce::uint8 payload[62];
    for (int i = 0; i < 62; ++i)
        payload[i] = (juce::uint8) i;
    block.addEvent (juce::MidiMessage::createSysExMessage (payload, 62), 240); // due at 1005 ms
    block.addEvent (juce::MidiMessage::noteOff (1, 60), 480);                  // due at 1010 ms
    sender.queueBlock (block, 1000.0, 48000.0);

    ASSERT_TRUE (waitFor ([&] { return log.size() == 1; }));
    juce::Thread::sleep (30);
    EXPECT_EQ (log.size(), 1u); // the clock stands at 1000 ms: nothing else is due

    now = 1007.0;
    ASSERT_TRUE (waitFor ([&] { return log.size() == 2; }));
    now = 1010.0;
    ASSERT_TRUE (waitFor ([&] { return log.size() == 3; }));

    const std::lock_guard guard (log.mutex);
    EXPECT_TRUE (log.sent[0].first.isNoteOn());
    ASSERT_TRUE (log.sent[1].first.isSysEx());
    EXPECT_EQ (log.sent[1].first.getRawDataSize(), 64);
    EXPECT_EQ (std::memcmp (log.sent[1].first.getSysExData(), payload, 62), 0);
    EXPECT_GE (log.sent[1].second, 1005.0);
    EXPECT_TRUE (log.sent[2].first.isNoteOff());
    EXPECT_EQ (sender.getDroppedCount(), 0);
}

TEST (TimedMidiSender, FullQueueDropsAndDiscardForgetsWhatIsNotDue)
{
    SentLog log;
    TimedMidiSender sender ([&] (const juce::MidiMessage& m)
                            {
                                const std::lock_guard guard (log.mutex);
                                log.sent.emplace_back (m, 0.0);
                            },
                            1024, [] { return 0.0; }); // time stands still: nothing after 0 ms is due
    sender.start();

    juce::MidiBuffer block;
    for (int i = 0; i < 200; ++i)
        block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480 + i);
    sender.queueBlock (block, 0.0, 48000.0);
    EXPECT_GT (sender.getDroppedCount(), 0);

    sender.discardPending();
    juce::MidiBuffer now;
    now.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0);
    sender.queueBlock (now, 0.0, 48000.0);
    ASSERT_TRUE (waitFor ([&] { return log.size() == 1; }));
    juce::Thread::sleep (20);
    EXPECT_EQ (log.size(), 1u);
    EXPECT_TRUE (log.sent[0].first.isControllerOfType (123));

    sender.stop (1000);
    EXPECT_FALSE (sender.isRunning());
}
