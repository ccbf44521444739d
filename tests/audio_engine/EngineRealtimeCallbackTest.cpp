// The engine's device callback on a real-time thread beside a thread that reads the meters and the
// processor list, both pinned to the same two busy cores, as the device's thread meets the
// mixer's meters in the program. The callback must never wait for the reader, and the reader never
// takes the callback's gate: no block is silent while the song's notes sound (heard in the output
// itself), and the blocks' times with the reader and shortly after it are distributed as those of
// the blocks far from any read, judged by a high percentile and by the share of blocks over a few
// milliseconds, so that no single block (one stop of the machine) decides.
// A virtual machine's cores are themselves stopped now and then for several milliseconds (the
// host runs something else): a probe of higher priority on each core sees those stops as late
// wake-ups, and a block is judged by its time less the stops of its core while it ran, and less
// the time it was preempted without giving up its core itself. A wait of the callback for another
// thread counts whole: spinning, it runs and the probes preempt it on time; sleeping, it gives up
// its core itself. The times are not judged (a skip) only where real-time priority is refused,
// where the stops of the callback's own cores took the blocks of more than a quarter of the
// rounds, or where they fell in more blocks than the percentile leaves out.
//
// Also here: a block whose core a thread above the callback's priority takes for 30 ms, and one
// that computes for 30 ms, each in the engine's deadline line.

#include "EngineTestSupport.h"

#include "audio/EngineDiagnostics.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace velmora::test;

namespace
{
constexpr double realtimeRate = 48000.0;
constexpr int realtimeBlock = 512;
constexpr double budgetMs = realtimeBlock * 1000.0 / realtimeRate; // 10.67 ms

// The template song's tracks repeated, as a mixer full of tracks shows them.
MusicProject repeatedTemplate (int numTracks)
{
    MusicProject project;
    const auto templateTracks = project.tracks;
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        auto track = templateTracks[(size_t) t % templateTracks.size()];
        track.id = createProjectId();
        track.name << " " << t;
        project.tracks.push_back (std::move (track));
    }
    project.tabs.clear();
    project.normaliseTabs();
    return project;
}

// The first two CPUs the process may run on (one when it may run on only one).
cpu_set_t twoCores()
{
    cpu_set_t allowed, chosen;
    CPU_ZERO (&allowed);
    CPU_ZERO (&chosen);
    sched_getaffinity (0, sizeof (allowed), &allowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
        {
            CPU_SET (cpu, &chosen);
            ++taken;
        }
    return chosen;
}

void pinToCores (const cpu_set_t& cores)
{
    pthread_setaffinity_np (pthread_self(), sizeof (cores), &cores);
}

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long monotonicNs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}

void addNs (timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L)
    {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

// A thread of higher real-time priority on one core, waking every millisecond: a wake-up later
// than it asked is a time its core did not run (it preempts every thread of the test). Its stops
// [asked, woke) are kept in a list made before it starts.
struct StopProbe
{
    static constexpr long periodNs = 1000000L, lateNs = 200000L;

    int cpu = -1;
    bool granted = false;
    std::vector<std::pair<long long, long long>> stops = std::vector<std::pair<long long, long long>> (200000);
    std::atomic<size_t> count { 0 };
    std::atomic<bool> ready { false };

    void run (int onCpu, int priority, const std::atomic<bool>& stop)
    {
        cpu = onCpu;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (onCpu, &one);
        pinToCores (one);
        sched_param param {};
        param.sched_priority = priority;
        granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        ready = true;
        timespec next {};
        clock_gettime (CLOCK_MONOTONIC, &next);
        while (! stop.load())
        {
            addNs (next, periodNs);
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const auto asked = (long long) next.tv_sec * 1000000000LL + next.tv_nsec;
            const auto woke = monotonicNs();
            if (woke - asked > lateNs)
            {
                if (const auto n = count.load(); n < stops.size())
                {
                    stops[n] = { asked, woke };
                    count = n + 1;
                }
                // A stop longer than a period: the next wake-up is counted from now.
                next.tv_sec = (time_t) (woke / 1000000000LL);
                next.tv_nsec = (long) (woke % 1000000000LL);
            }
        }
    }

    // How long [from, to) overlaps this probe's stops.
    long long stoppedWithin (long long from, long long to) const
    {
        const auto n = count.load();
        const auto first = std::lower_bound (stops.begin(), stops.begin() + (long) n, from,
                                             [] (const std::pair<long long, long long>& s, long long t) { return s.second <= t; });
        long long total = 0;
        for (auto it = first; it != stops.begin() + (long) n && it->first < to; ++it)
            total += std::min (to, it->second) - std::max (from, it->first);
        return total;
    }
};

class RealtimeCallbackTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        project = repeatedTemplate (24);
        scheduler.setTransportClock (&transport);
        engine = std::make_unique<AudioEngine> (false);
        engine->transport = &transport;
        engine->midiOutputScheduler = &scheduler;
        engine->setProject (project);
        engine->installTrackProcessors (makeBuiltInProcessors (project));
        engine->audioDeviceAboutToStart (&device);
        transport.setLoopRange (0, juce::jmax (project.ppq * 4, project.getContentEndTick()));
        transport.loopEnabled = true;
        transport.play();
    }

    void TearDown() override { engine.reset(); }

    juce::ScopedJuceInitialiser_GUI juce;
    MusicProject project;
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Real-time callback probe", "Test", realtimeRate, realtimeBlock };
    std::unique_ptr<AudioEngine> engine;
};

TEST_F (RealtimeCallbackTest, MeterReaderOnTheSameBusyCoresNeverDelaysTheCallback)
{
    // Short rounds alternate, without the reader and then with it, so that a burst of the
    // machine's own load falls on both kinds; 20 s with the reader in all and 16 s without. The
    // blocks that start later than `afterEffectMs` after the reader's last pass are the machine's
    // room (some 1,100); every other block is judged as one with the reader (some 2,300): a reader
    // whose effect on the callback outlasts its reads by less than that shows in them.
    constexpr int rounds = 40;
    constexpr double readerRoundMs = 500.0, controlRoundMs = 400.0, afterEffectMs = 100.0;

    const auto cores = twoCores();
    std::atomic<bool> stop { false }, readerOn { false }, realtimeGranted { false }, callbackReady { false };
    std::atomic<long> reads { 0 };
    // When the reader last began or ended a pass over the meters.
    std::atomic<long long> lastReadNs { 0 };

    // Every block: when its period began and when it started and ended, on which cores, how long
    // its thread ran, whether it gave up its core itself, whether the reader was near, where the
    // song was before and after it, and the output's peak.
    struct Block
    {
        long long asked, start, end;
        int startCpu, endCpu, withReader;
        float ranMs;
        bool waited;
        long faults, switches[2];
        int fromTick, toTick;
        float peak;
    };
    std::vector<Block> blockList ((size_t) (2.0 * rounds * (readerRoundMs + controlRoundMs) / budgetMs));
    size_t blockCount = 0;

    // The probes, one per core, above the callback's priority.
    const int callbackPriority = juce::jmin (80, sched_get_priority_max (SCHED_FIFO) - 1);
    std::vector<int> coreList;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &cores))
            coreList.push_back (cpu);
    std::vector<std::unique_ptr<StopProbe>> probes;
    std::vector<std::thread> probeThreads;
    for (const auto cpu : coreList)
    {
        probes.push_back (std::make_unique<StopProbe>());
        auto* probe = probes.back().get();
        probeThreads.emplace_back ([probe, cpu, callbackPriority, &stop] { probe->run (cpu, callbackPriority + 1, stop); });
    }
    for (auto& probe : probes)
        while (! probe->ready.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::thread callbackThread ([&]
    {
        pinToCores (cores);
        sched_param param {};
        param.sched_priority = callbackPriority;
        realtimeGranted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;

        juce::AudioBuffer<float> out (2, realtimeBlock);
        timespec next {};
        clock_gettime (CLOCK_MONOTONIC, &next);
        const auto periodNs = (long) (budgetMs * 1.0e6);
        callbackReady = true;
        while (! stop.load())
        {
            const auto asked = (long long) next.tv_sec * 1000000000LL + next.tv_nsec;
            const auto readerAtStart = readerOn.load();
            float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
            rusage before {}, after {};
            getrusage (RUSAGE_THREAD, &before);
            const auto fromTick = transport.positionTicks.load();
            const auto startCore = sched_getcpu();
            const auto startNs = monotonicNs();
            const auto startCpu = callingThreadCpuMs();
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, realtimeBlock, {});
            const auto ran = (float) (callingThreadCpuMs() - startCpu);
            const auto endNs = monotonicNs();
            const auto endCore = sched_getcpu();
            getrusage (RUSAGE_THREAD, &after);
            const auto toTick = transport.positionTicks.load();
            const auto near = readerAtStart || readerOn.load() || startNs - lastReadNs.load() <= (long long) (afterEffectMs * 1.0e6);
            if (blockCount < blockList.size())
                blockList[blockCount++] = { asked, startNs, endNs, startCore, endCore, near ? 1 : 0, ran,
                                            after.ru_nvcsw != before.ru_nvcsw,
                                            after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt,
                                            { after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw },
                                            fromTick, toTick, out.getMagnitude (0, realtimeBlock) };

            // The next period, as the device's clock gives it; a late block does not make the
            // following ones come in a burst.
            addNs (next, periodNs);
            timespec now {};
            clock_gettime (CLOCK_MONOTONIC, &now);
            if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
                next = now;
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    });

    // The mixer's meters and the inspector's processor look-ups, as fast as they come.
    std::thread reader ([&]
    {
        pinToCores (cores);
        const auto numTracks = (int) project.tracks.size();
        float sink = 0.0f;
        while (! stop.load())
        {
            if (! readerOn.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            lastReadNs = monotonicNs();
            for (int t = 0; t < numTracks; ++t)
            {
                sink += engine->getTrackRmsLevel (t) + engine->getTrackLoudnessLufs (t) + engine->getTrackMeter (t, t % 2 == 0).first;
                if (auto* processor = engine->getTrackProcessor (t))
                    sink += processor->volume.load();
                sink += (float) engine->getNumTrackProcessors();
            }
            lastReadNs = monotonicNs();
            ++reads;
        }
        juce::ignoreUnused (sink);
    });

    // A busy loop on each of the two cores.
    std::vector<std::thread> busy;
    for (int b = 0; b < 2; ++b)
        busy.emplace_back ([&]
        {
            pinToCores (cores);
            volatile unsigned long spins = 0;
            while (! stop.load (std::memory_order_relaxed))
                spins = spins + 1;
        });

    while (! callbackReady.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The gate's refused tries (each a silent block) of each kind of round, taken as it ends, and
    // when each round with the reader began and ended. No list changes here. Without real-time
    // priority a few rounds are run, for the output's sake, and the blocks' times are not judged.
    const int roundsRun = realtimeGranted ? rounds : 6;
    long refused[2] = { 0, 0 };
    std::vector<std::pair<long long, long long>> readerRounds;
    engine->takeRefusedBlocks();
    for (int round = 0; round < roundsRun; ++round)
    {
        readerOn = false;
        std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (controlRoundMs));
        refused[0] += engine->takeRefusedBlocks();
        const auto roundStart = monotonicNs();
        readerOn = true;
        std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (readerRoundMs));
        readerOn = false;
        readerRounds.emplace_back (roundStart, monotonicNs());
        refused[1] += engine->takeRefusedBlocks();
    }
    stop = true;
    callbackThread.join();
    reader.join();
    for (auto& thread : busy)
        thread.join();
    for (auto& thread : probeThreads)
        thread.join();

    // The song's sounding spans: where any note of any track sounds, merged.
    std::vector<std::pair<int, int>> sounding;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            for (const auto& note : clip.notes)
                sounding.emplace_back (clip.startTick + note.startTick, clip.startTick + note.startTick + note.durationTick);
    std::sort (sounding.begin(), sounding.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : sounding)
        if (! merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, span.second);
        else
            merged.push_back (span);
    const auto notesSoundThroughout = [&merged] (int from, int to)
    {
        const auto it = std::upper_bound (merged.begin(), merged.end(), from, [] (int t, const std::pair<int, int>& s) { return t < s.first; });
        return it != merged.begin() && std::prev (it)->second >= to;
    };

    // Silent blocks, heard in the output: a block that played through the song (no loop wrap in
    // it) where a note sounded from before its start to after its end, with nothing in it.
    long silent[2] = { 0, 0 }, judgedForSound = 0;
    juce::String silentBlocks;
    for (size_t i = 0; i < blockCount; ++i)
    {
        const auto& b = blockList[i];
        if (b.toTick <= b.fromTick || ! notesSoundThroughout (b.fromTick, b.toTick))
            continue;
        ++judgedForSound;
        if (b.peak < 1.0e-5f)
        {
            if (silent[0] + silent[1] < 10)
                silentBlocks << " " << (int) i << " (ticks " << b.fromTick << "-" << b.toTick << (b.withReader != 0 ? ", reader near)" : ")");
            ++silent[b.withReader];
        }
    }

    // Each block's time less the stops of the cores it ran on (of both, when it moved or its core
    // is unknown), and less the time others ran in its place when it never gave up its core itself
    // (a wait for a lock or a sleep does).
    const bool probed = std::all_of (probes.begin(), probes.end(), [] (const auto& p) { return p->granted; });
    const auto stoppedDuring = [&] (const Block& b, long long from, long long to)
    {
        long long stopped = 0;
        if (probed)
            for (const auto& probe : probes)
                if ((b.startCpu == b.endCpu && b.startCpu == probe->cpu) || b.startCpu != b.endCpu || b.startCpu < 0)
                    stopped = std::max (stopped, probe->stoppedWithin (from, to));
        return stopped;
    };
    std::vector<float> own[2];
    long blocks[2] = { 0, 0 }, blocksStopped = 0;
    long long stoppedNs = 0;
    size_t stopCount = 0;
    for (const auto& probe : probes)
    {
        stopCount += probe->count.load();
        for (size_t i = 0; i < probe->count.load(); ++i)
            stoppedNs += probe->stops[i].second - probe->stops[i].first;
    }
    const Block* worst[2] = { nullptr, nullptr };
    for (size_t i = 0; i < blockCount; ++i)
    {
        const auto& b = blockList[i];
        auto stopped = stoppedDuring (b, b.start, b.end);
        if (stopped > 0)
            ++blocksStopped;
        if (! b.waited)
            stopped = std::max (stopped, b.end - b.start - (long long) ((double) b.ranMs * 1.0e6));
        own[b.withReader].push_back ((float) ((double) (b.end - b.start - stopped) * 1.0e-6));
        ++blocks[b.withReader];
        if (worst[b.withReader] == nullptr || b.end - b.start > worst[b.withReader]->end - worst[b.withReader]->start)
            worst[b.withReader] = &b;
    }

    // The distribution of each kind of block: a high percentile, the median, and the share of
    // blocks over a few milliseconds. A single stop of the machine moves none of them.
    constexpr double percentile = 0.99, overMs = 3.0;
    struct Spread
    {
        float median = 0.0f, high = 0.0f, worst = 0.0f;
        long over = 0;
        double overShare = 0.0;
    };
    const auto spreadOf = [&] (std::vector<float> times)
    {
        Spread spread;
        if (times.empty())
            return spread;
        std::sort (times.begin(), times.end());
        spread.median = times[times.size() / 2];
        spread.high = times[std::min (times.size() - 1, (size_t) (percentile * (double) times.size()))];
        spread.worst = times.back();
        spread.over = (long) (times.end() - std::upper_bound (times.begin(), times.end(), (float) overMs));
        spread.overShare = (double) spread.over / (double) times.size();
        return spread;
    };
    const Spread without = spreadOf (own[0]), with = spreadOf (own[1]);
    const auto describe = [] (const Block* b)
    {
        if (b == nullptr)
            return juce::String ("none");
        return juce::String ((double) (b->end - b->start) * 1.0e-6, 3) + " ms (" + juce::String (b->ranMs, 3)
               + " ms running; switches " + juce::String (b->switches[0]) + "/" + juce::String (b->switches[1])
               + ", page faults " + juce::String (b->faults) + ")";
    };

    std::printf ("callback thread: %s; cores %d; %ld blocks with the reader or within %.0f ms of its last pass "
                 "(%ld passes over the meters), %ld later; budget %.2f ms\n"
                 "blocks refused by the gate: %ld with the reader, %ld without; silent blocks heard while notes "
                 "sounded: %ld near the reader, %ld later (of %ld judged)\n"
                 "worst block near the reader: %s\nworst block later: %s\n",
                 realtimeGranted.load() ? "real-time priority (SCHED_FIFO)"
                                        : "real-time priority refused by the system, normal priority",
                 CPU_COUNT (&cores), blocks[1], afterEffectMs, reads.load(), blocks[0], budgetMs, refused[1], refused[0],
                 silent[1], silent[0], judgedForSound, describe (worst[1]).toRawUTF8(), describe (worst[0]).toRawUTF8());
    std::printf ("the cores' own stops seen by the probes%s: %zu, %.1f ms in all, in %ld blocks\n"
                 "blocks less their cores' stops, near the reader / later: median %.3f / %.3f ms, %.0fth percentile "
                 "%.3f / %.3f ms, worst %.3f / %.3f ms, over %.0f ms %ld (%.2f %%) / %ld (%.2f %%)\n",
                 probed ? "" : " (real-time priority refused: not counted)", stopCount, (double) stoppedNs * 1.0e-6,
                 blocksStopped, (double) with.median, (double) without.median, percentile * 100.0, (double) with.high,
                 (double) without.high, (double) with.worst, (double) without.worst, overMs, with.over,
                 with.overShare * 100.0, without.over, without.overShare * 100.0);

    // The output itself: no block is silent while the song's notes sound, whatever the engine counts.
    ASSERT_GT (judgedForSound, blockCount / 2) << "too few blocks played where the song's notes sound";
    EXPECT_EQ (silent[0] + silent[1], 0) << silent[1] << " block(s) near the reader and " << silent[0]
                                         << " later were silent while the song's notes sounded:" << silentBlocks;
    // Readers never take the gate: a refused block while only the meters are read is a reader's.
    EXPECT_EQ (refused[1], 0) << refused[1] << " block(s) were left silent by the gate while the meters were read";
    if (! realtimeGranted)
        GTEST_SKIP() << "real-time priority refused by the system: at normal priority the busy loops' time slices "
                        "exceed a block's budget, so the blocks' times cannot be judged here";
    ASSERT_GT (reads.load(), 1000) << "the reader hardly ran";

    // Where the cores were stopped under more blocks than the percentile leaves out, their stops
    // decide it (the probes see a stop to within their period, and a probe held as long as the
    // callback sees less of it): no room to judge the period or the blocks.
    if ((double) blocksStopped > (1.0 - percentile) * (double) blockCount)
        GTEST_SKIP() << "the machine left no room: its stops fell in " << blocksStopped << " of " << blockCount << " blocks";

    // The period, round by round: a round with the reader that gives fewer than 90 % of its
    // periods' blocks lost the rest either to stops of the core the callback was on (each block's
    // own core, from its period's start to its end), which a round may be excused for, or to the
    // program.
    int heldRounds = 0, unexplainedRounds = 0;
    juce::String unexplained;
    for (size_t r = 0; r < readerRounds.size(); ++r)
    {
        const auto [from, to] = readerRounds[r];
        long got = 0;
        long long stoppedInRound = 0;
        for (size_t i = 0; i < blockCount; ++i)
            if (const auto& b = blockList[i]; b.start >= from && b.start < to)
            {
                ++got;
                stoppedInRound += stoppedDuring (b, b.asked, b.end);
            }
        const auto periods = (double) (to - from) * 1.0e-6 / budgetMs;
        const auto lostMs = (0.9 * periods - (double) got) * budgetMs;
        if (lostMs <= 0.0)
            continue;
        if ((double) stoppedInRound * 1.0e-6 >= lostMs)
            ++heldRounds;
        else if (++unexplainedRounds > 8)
            continue;
        else
            unexplained << "\n  round " << (int) r << ": " << got << " blocks of " << juce::String (periods, 1)
                        << " periods, its cores stopped " << juce::String ((double) stoppedInRound * 1.0e-6, 1)
                        << " ms under its blocks";
    }
    EXPECT_EQ (unexplainedRounds, 0) << "the callback did not keep its period, beyond its cores' stops, in "
                                     << unexplainedRounds << " of " << rounds << " rounds:" << unexplained;
    if (heldRounds > rounds / 4)
        GTEST_SKIP() << "the machine held the callback's cores: in " << heldRounds << " of " << rounds
                     << " rounds their stops took the blocks the period gives";

    // The room itself is the program's: blocks far from any read that, less their cores' stops,
    // take half the budget are the engine's own doing.
    EXPECT_LE (without.high, 0.5 * budgetMs)
        << "the " << percentile * 100.0 << "th percentile of the blocks far from the reader is " << without.high
        << " ms, beyond any stop the probes saw";
    EXPECT_LE (with.high, without.high + 1.0f)
        << "the reader slowed the callback down: the " << percentile * 100.0 << "th percentile of the blocks is "
        << with.high << " ms with it, " << without.high << " ms without";
    EXPECT_LE (with.overShare, 2.0 * without.overShare + 0.005)
        << with.over << " blocks with the reader took over " << overMs << " ms, " << without.over << " without";
    EXPECT_LE (with.high, budgetMs) << "blocks took longer than their budget while the meters were read";
}

// One track whose instrument, in one block, either hands the callback's core to a thread above the
// callback's real-time priority for 30 ms (as a virtual machine's host stops a core: the callback
// neither runs nor waits for anything of its own) or computes for 30 ms itself. The first block's
// deadline line names the machine's hold of the core, not the plug-ins or a lock; the second names
// the block's own work.
class CoreHoldTest : public PullEngineTest
{
};

TEST_F (CoreHoldTest, DeadlineLineNamesTheMachinesHoldOfTheCoreApartFromTheBlocksOwnWork)
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    sched_getaffinity (0, sizeof (allowed), &allowed);
    int core = 0;
    while (core < CPU_SETSIZE && ! CPU_ISSET (core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (core, &one);

    auto* scripted = startWithScriptedInstrument ("Worker");
    ASSERT_NE (scripted, nullptr);
    transport.play();

    const auto spinMs = [] (double ms)
    {
        const auto until = nowMs() + ms;
        while (nowMs() < until)
        {
        }
    };

    // The thread that takes the core: at the highest real-time priority, pinned to it, waiting
    // until the instrument wakes it.
    std::atomic<int> takes { 0 };
    std::atomic<bool> taken { false }, quit { false }, takerGranted { false }, takerReady { false };
    std::thread taker ([&]
    {
        pinToCores (one);
        sched_param param {};
        param.sched_priority = sched_get_priority_max (SCHED_FIFO);
        takerGranted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        takerReady = true;
        while (! quit.load())
        {
            if (takes.load() == 0)
            {
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                continue;
            }
            --takes;
            spinMs (30.0);
            taken = true;
        }
    });
    while (! takerReady.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    struct Case
    {
        const char* what;
        bool takeTheCore;
        const char* named;
        std::vector<const char*> notNamed;
    };
    const Case cases[] = {
        { "the core taken for 30 ms", true, "of them were late only because the machine held the callback's core",
          { "Heavy plug-ins", "kept from running" } },
        { "30 ms of the instrument's own work", false, "Heavy plug-ins", { "kept from running" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<bool> armed { false };
        scripted->body = [&] (juce::AudioBuffer<float>&, juce::MidiBuffer&)
        {
            if (! armed.exchange (false))
                return;
            if (c.takeTheCore)
            {
                // The taker preempts this thread at once; it goes on when the core comes back.
                taken = false;
                ++takes;
                while (! taken.load())
                {
                }
            }
            else
            {
                spinMs (30.0);
            }
        };

        // The device's thread: real-time priority, on the taker's core, a block every period.
        std::atomic<bool> granted { false }, watched { false };
        std::thread device ([&]
        {
            pinToCores (one);
            sched_param param {};
            param.sched_priority = sched_get_priority_max (SCHED_FIFO) / 2;
            granted = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
            if (! granted)
                return;
            juce::AudioBuffer<float> out (2, block);
            float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
            const auto periodMs = block * 1000.0 / rate;
            auto next = nowMs();
            const auto blockAndWait = [&]
            {
                engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, block, {});
                next += periodMs;
                std::this_thread::sleep_for (std::chrono::duration<double, std::milli> (juce::jmax (0.0, next - nowMs())));
            };
            // Until the engine's watch follows this thread's core (at most 2 s), then ten blocks,
            // the one, and ten after it.
            for (int b = 0; b < 200 && ! engine->isWatchingCallbackCore(); ++b)
                blockAndWait();
            watched = engine->isWatchingCallbackCore();
            for (int b = 0; b < 10; ++b)
                blockAndWait();
            armed = true;
            for (int b = 0; b < 11; ++b)
                blockAndWait();
        });
        device.join();
        if (! granted || ! takerGranted)
        {
            quit = true;
            taker.join();
            GTEST_SKIP() << "real-time priority refused by the system: the core cannot be taken from the callback here";
        }
        ASSERT_TRUE (watched) << "the engine's watch of the callback's core did not start";

        CapturingLogger log;
        for (int tick = 0; tick < 10; ++tick)
            engine->timerCallback();
        const auto lines = log.startingWith ("[AudioEngine] AUDIO DEADLINE: ");
        ASSERT_EQ (lines.size(), 1) << log.lines().joinIntoString ("\n");
        std::printf ("%s: %s\n", c.what, lines[0].toRawUTF8());
        EXPECT_TRUE (lines[0].contains (c.named)) << lines[0];
        for (const auto* text : c.notNamed)
            EXPECT_FALSE (lines[0].contains (text)) << lines[0];
        // Every late block held (a stop of the machine itself may add one), or the worked one not.
        const auto late = lines[0].fromFirstOccurrenceOf ("DEADLINE: ", false, false).getIntValue();
        const auto held = lines[0].contains ("of them were late only")
                              ? lines[0].upToFirstOccurrenceOf (" of them were late only", false, false).fromLastOccurrenceOf (" ", false, false).getIntValue()
                              : 0;
        if (c.takeTheCore)
            EXPECT_EQ (held, late) << lines[0];
        else
            EXPECT_LT (held, late) << "the block's own work was taken for a hold of its core: " << lines[0];
    }
    quit = true;
    taker.join();
}
} // namespace
