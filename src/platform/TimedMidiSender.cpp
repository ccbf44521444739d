#include "platform/TimedMidiSender.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace velmora::platform
{
namespace
{
constexpr double maxWaitMs = 2.0;

struct RecordHeader
{
    double dueMs;
    int size;
};
} // namespace

struct TimedMidiSender::Impl final : juce::Thread
{
    Impl (std::function<void (const juce::MidiMessage&)> s, int capacity, std::function<double()> c)
        : juce::Thread ("MIDI output sender"),
          send (std::move (s)),
          clock (c ? std::move (c) : std::function<double()> ([] { return juce::Time::getMillisecondCounterHiRes(); })),
          fifo (juce::jmax (1024, capacity)),
          storage ((size_t) juce::jmax (1024, capacity))
    {
    }

    ~Impl() override { stopThread (5000); }

    // Copies bytes into or out of the ring at the fifo's two-part position.
    void copyIn (int start1, int size1, int start2, int size2, const juce::uint8* from)
    {
        if (size1 > 0)
            std::memcpy (storage.data() + start1, from, (size_t) size1);
        if (size2 > 0)
            std::memcpy (storage.data() + start2, from + size1, (size_t) size2);
    }

    void copyOut (int start1, int size1, int start2, int size2, juce::uint8* to) const
    {
        if (size1 > 0)
            std::memcpy (to, storage.data() + start1, (size_t) size1);
        if (size2 > 0)
            std::memcpy (to + size1, storage.data() + start2, (size_t) size2);
    }

    bool push (double dueMs, const juce::uint8* data, int size) noexcept
    {
        const int total = (int) sizeof (RecordHeader) + size;
        if (size <= 0 || fifo.getFreeSpace() < total)
            return false;

        const RecordHeader header { dueMs, size };
        int s1, n1, s2, n2;
        fifo.prepareToWrite ((int) sizeof (header), s1, n1, s2, n2);
        copyIn (s1, n1, s2, n2, reinterpret_cast<const juce::uint8*> (&header));
        fifo.finishedWrite (n1 + n2);
        fifo.prepareToWrite (size, s1, n1, s2, n2);
        copyIn (s1, n1, s2, n2, data);
        fifo.finishedWrite (n1 + n2);
        return true;
    }

    // Under sendLock: the next record's header, without taking it.
    bool peek (RecordHeader& header) const
    {
        if (fifo.getNumReady() < (int) sizeof (RecordHeader))
            return false;
        int s1, n1, s2, n2;
        fifo.prepareToRead ((int) sizeof (header), s1, n1, s2, n2);
        copyOut (s1, n1, s2, n2, reinterpret_cast<juce::uint8*> (&header));
        return true;
    }

    void take (const RecordHeader& header, std::vector<juce::uint8>& bytes)
    {
        fifo.finishedRead ((int) sizeof (header));
        bytes.resize ((size_t) header.size);
        int s1, n1, s2, n2;
        fifo.prepareToRead (header.size, s1, n1, s2, n2);
        copyOut (s1, n1, s2, n2, bytes.data());
        fifo.finishedRead (n1 + n2);
    }

    void run() override
    {
        std::vector<juce::uint8> bytes;
        while (! threadShouldExit())
        {
            double waitMs = maxWaitMs;
            {
                const std::lock_guard guard (sendLock);
                RecordHeader header {};
                while (peek (header))
                {
                    const auto now = clock();
                    if (header.dueMs > now)
                    {
                        waitMs = juce::jlimit (0.5, maxWaitMs, header.dueMs - now);
                        break;
                    }
                    take (header, bytes);
                    send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
                }
            }
            wake.wait ((int) std::ceil (waitMs));
        }
    }

    void discard()
    {
        const std::lock_guard guard (sendLock);
        fifo.finishedRead (fifo.getNumReady());
    }

    std::function<void (const juce::MidiMessage&)> send;
    std::function<double()> clock;
    juce::AbstractFifo fifo;
    std::vector<juce::uint8> storage;
    std::mutex sendLock; // sending thread and discard; never the producer
    juce::WaitableEvent wake;
    std::atomic<int> dropped { 0 };
};

TimedMidiSender::TimedMidiSender (std::function<void (const juce::MidiMessage&)> send, int capacityBytes,
                                  std::function<double()> clock)
    : impl (std::make_unique<Impl> (std::move (send), capacityBytes, std::move (clock)))
{
}

TimedMidiSender::~TimedMidiSender() = default;

void TimedMidiSender::start()
{
    impl->startThread();
}

void TimedMidiSender::stop (int timeoutMs)
{
    impl->signalThreadShouldExit();
    impl->wake.signal();
    impl->stopThread (timeoutMs);
}

bool TimedMidiSender::isRunning() const
{
    return impl->isThreadRunning();
}

void TimedMidiSender::queueBlock (const juce::MidiBuffer& buffer, double startMs, double sampleRate) noexcept
{
    // No wake-up from here: signalling would take the event's lock on the audio thread. The sender
    // looks at least every maxWaitMs.
    for (const auto metadata : buffer)
    {
        const auto due = startMs + (sampleRate > 0.0 ? metadata.samplePosition * 1000.0 / sampleRate : 0.0);
        if (! impl->push (due, metadata.data, metadata.numBytes))
            impl->dropped.fetch_add (1);
    }
}

void TimedMidiSender::discardPending()
{
    impl->discard();
}

int TimedMidiSender::getDroppedCount() const noexcept
{
    return impl->dropped.load();
}
} // namespace velmora::platform
