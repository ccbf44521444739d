#pragma once

#include <atomic>

// The song clock shared by the audio callback and the user interface.
//
// Lock-free: every field but tickCarry is an individual atomic that any thread may read.
// The owner writes endBehaviour, endTick and loopEnabled directly; everything else goes
// through the setters, which keep positionTicks >= 0, tempoBpm in 20..300, ppq in 24..9600
// and the loop ticks >= 0. tickCarry belongs to the thread that calls advance (the audio
// thread), which also reads it to place the play head between ticks.
class TransportState final
{
public:
    TransportState() = default;

    std::atomic<int> playState { 0 };          // 0 stopped or paused, 1 playing
    std::atomic<bool> recording { false };     // suppresses the end-of-song stop
    std::atomic<bool> scrubbing { false };     // the user drags the playhead
    std::atomic<int> positionTicks { 0 };
    std::atomic<float> tempoBpm { 120.0f };
    std::atomic<int> ppq { 480 };
    std::atomic<int> endBehaviour { 2 };       // 2 = stop and return to 0, anything else = stop at the end
    std::atomic<int> endTick { 0 };            // 0 = no end
    std::atomic<bool> loopEnabled { false };
    std::atomic<int> loopStartTick { 0 };
    std::atomic<int> loopEndTick { 0 };        // exclusive; a range with end <= start never wraps
    double tickCarry = 0.0;                    // audio thread only, in [0, 1)
    std::atomic<bool> resetCarry { false };    // zero tickCarry at the next advance

    void play() noexcept;
    void stop() noexcept;
    void pause() noexcept;
    void togglePlayPause() noexcept;
    void setRecording (bool shouldRecord) noexcept;
    void setPositionTicks (int ticks) noexcept;
    void setTempoBpm (float bpm) noexcept;
    void setPpq (int ticksPerQuarter) noexcept;
    void setLoopRange (int startTick, int endTickExclusive) noexcept;

    // Audio thread, once per device block (also for blocks that render nothing).
    void advance (int numSamples, double sampleRate) noexcept;

    double ticksToSeconds (int ticks) const noexcept;
    int secondsToTicks (double seconds) const noexcept;

    bool isRolling() const noexcept
    {
        return playState.load() == 1 && ! scrubbing.load();
    }

    // Tempo and ticks per quarter read and clamped again, as every conversion uses them.
    double currentTempo() const noexcept;
    int currentPpq() const noexcept;

    static constexpr float minTempo = 20.0f, maxTempo = 300.0f;
    static constexpr int minPpq = 24, maxPpq = 9600;

private:
    TransportState (const TransportState&) = delete;
    TransportState& operator= (const TransportState&) = delete;
};
