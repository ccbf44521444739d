#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace velmora::platform
{
// A MIDI output's timed queue: one producer (the audio thread) hands blocks of messages with their
// due times, a thread of its own sends each one when it is due. The queue's room is reserved at
// construction, so queuing never allocates, SysEx included; a message that does not fit is dropped
// (counted). Messages go out in the order they were queued, at most about 2 ms late: the producer
// never wakes the thread (that would take a lock on the audio thread), the thread looks by itself.
class TimedMidiSender final
{
public:
    // send runs on the sending thread; clock is the high-resolution millisecond counter (tests may
    // give their own).
    explicit TimedMidiSender (std::function<void (const juce::MidiMessage&)> send, int capacityBytes = 1 << 18,
                              std::function<double()> clock = {});
    ~TimedMidiSender();

    void start();
    // Stops the thread, waiting at most timeoutMs; messages not yet due stay queued.
    void stop (int timeoutMs);
    bool isRunning() const;

    // Producer only. Each message is due at startMs + samplePosition * 1000 / sampleRate.
    void queueBlock (const juce::MidiBuffer& buffer, double startMs, double sampleRate) noexcept;

    // Drops everything queued and not yet sent. Not while the producer queues.
    void discardPending();

    int getDroppedCount() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (TimedMidiSender)
};
} // namespace velmora::platform
