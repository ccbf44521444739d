#include "ZeroSharedBlock.h"
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "platform/CrossProcessEvent.h"
#include "platform/PrivateTempFolder.h"
#include "platform/SharedMemory.h"
#include "plugins/IsolatedSharedBlock.h"
#include "plugins/IsolatedTransport.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace IsolatedPlugin;
using velmora::platform::CrossProcessEvent;

using velmora::test::zeroBlock;

namespace
{
// n system-exclusive events whose packed records use exactly `total` bytes.
juce::MidiBuffer sysexFilling (int total, int events)
{
    juce::MidiBuffer buffer;
    int left = total;
    for (int e = 0; e < events; ++e)
    {
        const int record = e == events - 1 ? left : total / events;
        left -= record;
        std::vector<juce::uint8> bytes ((size_t) (record - midiRecordHeadBytes), 0x11);
        bytes.front() = 0xf0;
        bytes.back() = 0xf7;
        buffer.addEvent (bytes.data(), (int) bytes.size(), e);
    }
    return buffer;
}

void putRecord (IsolatedSharedBlock& block, int offset, int32_t position, int32_t count)
{
    std::memcpy (block.midi + offset, &position, 4);
    std::memcpy (block.midi + offset + 4, &count, 4);
}
} // namespace

TEST (IsolatedSharedBlock, LayoutMatchesTheWireFormat)
{
    const std::pair<size_t, size_t> fields[] = {
        { offsetof (IsolatedSharedBlock, command), 0 },          { offsetof (IsolatedSharedBlock, sampleRate), 32 },
        { offsetof (IsolatedSharedBlock, tailSeconds), 88 },     { offsetof (IsolatedSharedBlock, timeInSamples), 96 },
        { offsetof (IsolatedSharedBlock, hasPosition), 128 },    { offsetof (IsolatedSharedBlock, editorOpen), 136 },
        { offsetof (IsolatedSharedBlock, workerValues), 140 },   { offsetof (IsolatedSharedBlock, hostValues), 262284 },
        { offsetof (IsolatedSharedBlock, changed), 524428 },     { offsetof (IsolatedSharedBlock, textIndex), 786572 },
        { offsetof (IsolatedSharedBlock, text), 786580 },        { offsetof (IsolatedSharedBlock, audio), 787604 },
        { offsetof (IsolatedSharedBlock, midi), 4981908 },       { offsetof (IsolatedSharedBlock, reserved), 5244052 },
        { sizeof (IsolatedSharedBlock), 5244056 },
    };
    for (const auto& [actual, expected] : fields)
        EXPECT_EQ (actual, expected);

    auto block = zeroBlock();
    const auto* base = reinterpret_cast<const char*> (block.get());
    EXPECT_EQ (reinterpret_cast<const char*> (&block->audio[3][0]) - base, 787604 + 3 * 131072);
}

TEST (IsolatedSharedBlock, CommandsAndTimeouts)
{
    struct Case { IsolatedCommand command; int number; int realtime; int offline; };
    const Case cases[] = {
        { IsolatedCommand::load, 1, 120000, 120000 },      { IsolatedCommand::prepare, 2, 30000, 30000 },
        { IsolatedCommand::release, 3, 3000, 3000 },       { IsolatedCommand::processBlock, 4, 100, 30000 },
        { IsolatedCommand::getState, 5, 30000, 30000 },    { IsolatedCommand::setState, 6, 120000, 120000 },
        { IsolatedCommand::setProgram, 7, 120000, 120000 }, { IsolatedCommand::openEditor, 8, 10000, 10000 },
        { IsolatedCommand::closeEditor, 9, 3000, 3000 },   { IsolatedCommand::reset, 10, 3000, 3000 },
        { IsolatedCommand::syncParameters, 11, 10000, 10000 }, { IsolatedCommand::parameterText, 12, 10000, 10000 },
        { IsolatedCommand::valueForText, 13, 10000, 10000 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ ((int) c.command, c.number);
        EXPECT_TRUE (isValidCommand (c.number));
        EXPECT_EQ (commandTimeoutMs (c.command, false), c.realtime) << commandName (c.command);
        EXPECT_EQ (commandTimeoutMs (c.command, true), c.offline) << commandName (c.command);
    }
    EXPECT_FALSE (isValidCommand (0));
    EXPECT_FALSE (isValidCommand (14));
    EXPECT_EQ (commandSettleTimeoutMs (IsolatedCommand::setProgram, 120000), 120000);
    EXPECT_EQ (commandSettleTimeoutMs (IsolatedCommand::parameterText, 10000), 10000);
    EXPECT_EQ (commandSettleTimeoutMs (IsolatedCommand::processBlock, 0), 0);
}

TEST (IsolatedSharedBlock, MidiPackedUpToTheLimitAndNoFurther)
{
    auto block = zeroBlock();

    const auto exact = sysexFilling (maxMidiBytes, 8);
    ASSERT_TRUE (writeMidiEvents (*block, exact));
    EXPECT_EQ (block->midiBytes, maxMidiBytes);

    juce::MidiBuffer back;
    ASSERT_TRUE (readMidiEvents (*block, back));
    EXPECT_EQ (back.getNumEvents(), 8);

    block->midiBytes = 1234;
    EXPECT_FALSE (writeMidiEvents (*block, sysexFilling (maxMidiBytes + 1, 8)));
    EXPECT_EQ (block->midiBytes, 1234); // untouched on refusal
}

TEST (IsolatedSharedBlock, MidiRoundTripKeepsPositionsAndBytes)
{
    auto block = zeroBlock();
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 17);
    in.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 40);
    in.addEvent (juce::MidiMessage::noteOff (1, 60), 511);
    ASSERT_TRUE (writeMidiEvents (*block, in));
    EXPECT_EQ (block->midiBytes, 3 * (8 + 3));

    juce::MidiBuffer out;
    out.addEvent (juce::MidiMessage::noteOn (5, 1, 1.0f), 0); // cleared by the read
    ASSERT_TRUE (readMidiEvents (*block, out));
    ASSERT_EQ (out.getNumEvents(), 3);
    auto it = out.begin();
    EXPECT_EQ ((*it).samplePosition, 17);
    EXPECT_TRUE ((*it).getMessage().isNoteOn());
    ++it;
    EXPECT_EQ ((*it).getMessage().getControllerValue(), 100);
    ++it;
    EXPECT_EQ ((*it).samplePosition, 511);

    block->midiBytes = 0;
    EXPECT_TRUE (readMidiEvents (*block, out));
    EXPECT_TRUE (out.isEmpty());
}

TEST (IsolatedSharedBlock, MalformedReturnedMidiIsRejected)
{
    struct Case { const char* label; int32_t midiBytes; int32_t count; int eventsKept; };
    const Case cases[] = {
        { "size over the limit", maxMidiBytes + 1, 3, 0 },
        { "negative size read as unsigned", -8, 3, 0 },
        { "record with no bytes", 11 + 8, 0, 1 },
        { "record past midiBytes", 11 + 8 + 3, 4, 1 },
        { "truncated record head", 11 + 5, 3, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto block = zeroBlock();
        putRecord (*block, 0, 3, 3);
        const juce::uint8 noteOn[] = { 0x90, 60, 100 };
        std::memcpy (block->midi + 8, noteOn, 3);
        putRecord (*block, 11, 9, c.count);
        std::memcpy (block->midi + 19, noteOn, 3);
        block->midiBytes = c.midiBytes;

        juce::MidiBuffer out;
        EXPECT_FALSE (readMidiEvents (*block, out));
        EXPECT_EQ (out.getNumEvents(), c.eventsKept);
    }
}

TEST (IsolatedSharedBlock, TextFieldKeepsRoomForTheTerminator)
{
    auto block = zeroBlock();
    const juce::String exact = juce::String::repeatedString ("a", 1023);
    writeText (*block, exact);
    EXPECT_EQ (readText (*block), exact);

    writeText (*block, juce::String::repeatedString ("b", 1500));
    EXPECT_EQ (readText (*block).length(), 1023);
    EXPECT_EQ (block->text[1023], 0);

    // A character is never cut in half: 341 three-byte characters use 1,023 bytes, 342 do not fit.
    const auto kana = juce::String::repeatedString (juce::String::fromUTF8 ("\xe3\x81\x82"), 342);
    writeText (*block, kana);
    EXPECT_EQ (readText (*block), kana.substring (0, 341));

    std::memset (block->text, 'x', sizeof (block->text)); // no terminator at all
    EXPECT_EQ (readText (*block).length(), 1024);
}

TEST (IsolatedSharedBlock, HostValuesAreClampedAndFlagged)
{
    auto block = zeroBlock();
    const std::pair<float, float> cases[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.25f, 0.25f }, { std::nanf (""), 0.0f } };
    for (const auto& [given, stored] : cases)
    {
        storeHostValue (*block, 2, given);
        EXPECT_EQ (loadHostValue (*block, 2), stored);
        EXPECT_TRUE (takeChangedFlag (*block, 2));
        EXPECT_FALSE (takeChangedFlag (*block, 2));
    }
    storeHostValue (*block, maxParameters, 0.5f); // out of range: ignored
    EXPECT_EQ (loadWorkerValue (*block, -1), 0.0f);
    EXPECT_TRUE (fitsAudioBlock (32, 32768));
    EXPECT_FALSE (fitsAudioBlock (33, 1));
    EXPECT_FALSE (fitsAudioBlock (2, 32769));
}

// --- The transport between two real processes -----------------------------------------------

TEST (IsolatedTransport, RequestAndReplyCrossProcesses)
{
    const auto name = IsolatedTransport::makeBaseName();
    EXPECT_TRUE (name.startsWith ("/VelmoraPlugin-"));
    EXPECT_EQ (name.fromFirstOccurrenceOf ("-", false, false).length(), 32);

    IsolatedTransport proxy;
    ASSERT_TRUE (proxy.open (name, true)) << proxy.lastError;
    for (size_t i = 0; i < sizeof (IsolatedSharedBlock); i += 4096)
        ASSERT_EQ (reinterpret_cast<const char*> (proxy.block)[i], 0);

    // The block is private to this user.
    const int fd = ::shm_open ((name + "-map").toRawUTF8(), O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    struct stat info {};
    ASSERT_EQ (::fstat (fd, &info), 0);
    ::close (fd);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A second creator with the same name is refused (O_EXCL).
    IsolatedTransport intruder;
    EXPECT_FALSE (intruder.open (name, true));
    intruder.close();

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        IsolatedTransport worker;
        if (! worker.open (name, false))
            ::_exit (3);
        worker.setOtherProcess (::getppid());
        for (int served = 0; served < 2; ++served)
        {
            if (worker.requestEvent->wait (5000, &worker.otherProcess) != CrossProcessEvent::WaitResult::signalled)
                ::_exit (4);
            auto& b = *worker.block;
            if (b.command == (int32_t) IsolatedCommand::processBlock)
            {
                for (int i = 0; i < b.numSamples; ++i)
                    b.audio[0][i] *= 2.0f;
                b.ok = 1;
            }
            b.latencySamples = 64;
            worker.replyEvent->signal();
        }
        ::_exit (0);
    }

    proxy.setOtherProcess (child);
    auto& b = *proxy.block;

    b.command = (int32_t) IsolatedCommand::processBlock;
    b.ok = 0;
    b.numSamples = 4;
    b.numChannels = 1;
    for (int i = 0; i < 4; ++i)
        b.audio[0][i] = 0.25f * (float) i;
    proxy.replyEvent->reset();
    proxy.requestEvent->signal();
    ASSERT_EQ (proxy.replyEvent->wait (5000, &proxy.otherProcess), CrossProcessEvent::WaitResult::signalled);
    EXPECT_EQ (b.ok, 1);
    EXPECT_EQ (b.audio[0][3], 1.5f);

    // A refused command: the worker replies with ok left at 0.
    b.command = (int32_t) IsolatedCommand::setProgram;
    b.ok = 0;
    proxy.requestEvent->signal();
    ASSERT_EQ (proxy.replyEvent->wait (5000, &proxy.otherProcess), CrossProcessEvent::WaitResult::signalled);
    EXPECT_EQ (b.ok, 0);
    EXPECT_EQ (b.latencySamples, 64);

    // The worker has ended: a wait for a reply that never comes ends at once, not at its time-out.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    proxy.requestEvent->signal();
    EXPECT_EQ (proxy.replyEvent->wait (10000, &proxy.otherProcess), CrossProcessEvent::WaitResult::processEnded);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child); // the watch did not reap the child
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);

    proxy.close();
    EXPECT_LT (::shm_open ((name + "-map").toRawUTF8(), O_RDONLY, 0), 0); // the name is gone
}

TEST (IsolatedTransport, WorkerCannotOpenAMissingBlock)
{
    IsolatedTransport worker;
    EXPECT_FALSE (worker.open (IsolatedTransport::makeBaseName(), false));
    EXPECT_FALSE (worker.isOpen());
    EXPECT_TRUE (worker.lastError.isNotEmpty());
}

TEST (CrossProcessEvent, AutoResetSemantics)
{
    alignas (16) char storage[CrossProcessEvent::storageSize] = {};
    CrossProcessEvent event (storage, true);
    ASSERT_TRUE (event.isValid());

    EXPECT_EQ (event.wait (0), CrossProcessEvent::WaitResult::timedOut);
    event.signal();
    event.signal(); // a set event stays set once
    EXPECT_EQ (event.wait (0), CrossProcessEvent::WaitResult::signalled);
    EXPECT_EQ (event.wait (0), CrossProcessEvent::WaitResult::timedOut);

    event.signal();
    event.reset();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (event.wait (60), CrossProcessEvent::WaitResult::timedOut);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 55.0);

    std::thread signaller ([&] { juce::Thread::sleep (30); event.signal(); });
    EXPECT_EQ (event.wait (5000), CrossProcessEvent::WaitResult::signalled);
    signaller.join();
}

TEST (PrivateTempFolder, IsFreshAndPrivate)
{
    const auto a = velmora::platform::createPrivateTempFolder ("velmora-test-exchange");
    const auto b = velmora::platform::createPrivateTempFolder ("velmora-test-exchange");
    ASSERT_TRUE (a.isDirectory());
    ASSERT_TRUE (b.isDirectory());
    EXPECT_NE (a, b);
    struct stat info {};
    ASSERT_EQ (::stat (a.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    a.deleteRecursively();
    b.deleteRecursively();
}
