#include "editors/drums/DrumPatternEdits.h"

DrumPattern makeDefaultDrumPattern (int numSteps)
{
    DrumPattern pattern;
    pattern.id = createProjectId();
    pattern.name = "Drum Pattern";
    pattern.numSteps = numSteps;

    static const std::pair<const char*, int> rows[] = {
        { "Kick", 36 }, { "Snare", 38 }, { "Hi-Hat", 42 }, { "Open HH", 46 },
        { "Crash", 49 }, { "Ride", 51 }, { "Low Tom", 45 }, { "Mid Tom", 48 },
    };

    for (const auto& [name, pitch] : rows)
    {
        DrumRow row;
        row.name = name;
        row.pitch = pitch;
        row.numSteps = numSteps;
        for (auto& step : row.steps)
            step = DrumStep { false, 100 };
        pattern.rows.push_back (row);
    }

    if (numSteps >= 16)
    {
        auto set = [&pattern] (int row, int step, int velocity)
        {
            pattern.rows[(size_t) row].steps[(size_t) step] = DrumStep { true, velocity };
        };

        for (int s : { 0, 8 })
            set (0, s, 100);
        for (int s : { 4, 12 })
            set (1, s, 90);
        for (int s = 0; s < 16; s += 2)
            set (2, s, 75);
    }

    return pattern;
}

namespace drumedit
{
namespace
{
DrumStep* stepAt (DrumPattern& pattern, int row, int step)
{
    if (row < 0 || row >= (int) pattern.rows.size() || step < 0 || step >= DrumRow::maxSteps)
        return nullptr;
    return &pattern.rows[(size_t) row].steps[(size_t) step];
}
} // namespace

bool toggleStep (DrumPattern& pattern, int row, int step)
{
    auto* s = stepAt (pattern, row, step);
    if (s == nullptr)
        return false;

    s->active = ! s->active;
    if (s->active && s->velocity == 0)
        s->velocity = 100;
    return true;
}

bool setStepVelocity (DrumPattern& pattern, int row, int step, int velocity)
{
    auto* s = stepAt (pattern, row, step);
    if (s == nullptr)
        return false;

    s->velocity = juce::jlimit (1, 127, velocity);
    return true;
}

void setStepCount (DrumPattern& pattern, int n)
{
    pattern.numSteps = n;
    for (auto& row : pattern.rows)
        row.numSteps = n;
}

void clearSteps (DrumPattern& pattern)
{
    for (auto& row : pattern.rows)
        for (auto& step : row.steps)
            step.active = false;
}

void fillRandom (DrumPattern& pattern, juce::Random& random)
{
    const int shown = juce::jmin (pattern.numSteps, DrumRow::maxSteps);

    for (size_t r = 0; r < pattern.rows.size(); ++r)
    {
        const double p = r <= 1 ? 0.25 : (r == 2 ? 0.5 : 0.15);
        auto& row = pattern.rows[r];

        for (int s = 0; s < shown; ++s)
        {
            auto& step = row.steps[(size_t) s];
            step.active = p > random.nextDouble();
            if (step.active)
                step.velocity = 70 + random.nextInt (57);
        }
    }
}
} // namespace drumedit
