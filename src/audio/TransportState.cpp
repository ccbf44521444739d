#include "audio/TransportState.h"

#include <algorithm>
#include <cmath>

void TransportState::play() noexcept
{
    scrubbing.store (false);
    playState.store (1);
}

void TransportState::stop() noexcept
{
    scrubbing.store (false);
    playState.store (0);
    positionTicks.store (0);
    resetCarry.store (true);
}

void TransportState::pause() noexcept
{
    playState.store (0);
}

void TransportState::togglePlayPause() noexcept
{
    if (playState.load() == 1)
        pause();
    else
        play();
}

void TransportState::setRecording (bool shouldRecord) noexcept
{
    recording.store (shouldRecord);
}

void TransportState::setPositionTicks (int ticks) noexcept
{
    positionTicks.store (std::max (ticks, 0));
    resetCarry.store (true);
}

void TransportState::setTempoBpm (float bpm) noexcept
{
    // NaN compares false both ways, so it would slip through std::clamp.
    if (std::isnan (bpm))
        bpm = minTempo;

    tempoBpm.store (std::clamp (bpm, minTempo, maxTempo));
}

void TransportState::setPpq (int ticksPerQuarter) noexcept
{
    ppq.store (std::clamp (ticksPerQuarter, minPpq, maxPpq));
}

void TransportState::setLoopRange (int startTick, int endTickExclusive) noexcept
{
    loopStartTick.store (std::max (startTick, 0));
    loopEndTick.store (std::max (endTickExclusive, 0));
}

double TransportState::currentTempo() const noexcept
{
    auto t = tempoBpm.load();

    if (std::isnan (t))
        t = minTempo;

    return (double) std::clamp (t, minTempo, maxTempo);
}

int TransportState::currentPpq() const noexcept
{
    return std::clamp (ppq.load(), minPpq, maxPpq);
}

void TransportState::advance (int numSamples, double sampleRate) noexcept
{
    if (playState.load() != 1 || numSamples < 1 || ! std::isfinite (sampleRate) || sampleRate <= 1000.0)
        return;

    if (resetCarry.exchange (false))
        tickCarry = 0.0;

    const auto p = (double) currentPpq();
    const auto t = currentTempo();

    const double exact = p * (t / 60.0) / sampleRate * (double) numSamples + tickCarry;
    const double whole = std::trunc (exact);
    tickCarry = exact - whole;

    // 64-bit so that a position near the top of the int range cannot wrap negative.
    auto next = (long long) positionTicks.load() + (long long) whole;

    if (loopEnabled.load())
    {
        const long long loopStart = loopStartTick.load();
        const long long loopEnd = loopEndTick.load();

        if (loopEnd > loopStart && next >= loopEnd)
            next = loopStart + (next - loopEnd) % (loopEnd - loopStart);
    }
    else
    {
        const long long end = endTick.load();

        if (end > 0 && next >= end && ! recording.load())
        {
            playState.store (0);
            recording.store (false);
            tickCarry = 0.0;
            resetCarry.store (true);
            next = endBehaviour.load() == 2 ? 0 : end;
        }
    }

    positionTicks.store ((int) std::clamp (next, 0LL, 2147483647LL));
}

double TransportState::ticksToSeconds (int ticks) const noexcept
{
    return (double) std::max (ticks, 0) / (double) currentPpq() * (60.0 / currentTempo());
}

int TransportState::secondsToTicks (double seconds) const noexcept
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 0;

    const double ticks = (double) currentPpq() * (currentTempo() * seconds / 60.0);

    if (ticks > 2147483647.0)
        return 2147483647;

    return (int) ticks;
}
