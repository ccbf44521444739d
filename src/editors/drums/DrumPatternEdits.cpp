#include "editors/drums/DrumPatternEdits.h"

#include <algorithm>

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

DrumPattern makeEmptyDrumPattern (int numSteps)
{
    auto pattern = makeDefaultDrumPattern (numSteps);
    drumedit::clearSteps (pattern);
    return pattern;
}

std::optional<DrumPattern> drumPatternFromClip (const MidiClip& clip, int ppq)
{
    const int step = ppq / 4;
    if (step <= 0 || clip.lengthTick <= 0 || clip.lengthTick % step != 0)
        return std::nullopt;
    const int n = clip.lengthTick / step;
    if (n > DrumRow::maxSteps)
        return std::nullopt;

    auto pattern = makeEmptyDrumPattern (n);
    if (clip.name.isNotEmpty())
        pattern.name = clip.name;

    for (const auto& note : clip.notes)
    {
        if (note.startTick < 0 || note.startTick % step != 0 || note.startTick / step >= n)
            return std::nullopt;
        const auto row = std::find_if (pattern.rows.begin(), pattern.rows.end(),
                                       [&note] (const DrumRow& r) { return r.pitch == note.pitch; });
        if (row == pattern.rows.end())
            return std::nullopt;
        auto& cell = row->steps[(size_t) (note.startTick / step)];
        if (cell.active)
            return std::nullopt;
        cell = DrumStep { true, juce::jlimit (1, 127, note.velocity) };
    }
    return pattern;
}

namespace drumedit
{
bool sameSteps (const DrumPattern& a, const DrumPattern& b)
{
    if (a.name != b.name || a.numSteps != b.numSteps || a.rows.size() != b.rows.size())
        return false;
    for (size_t r = 0; r < a.rows.size(); ++r)
    {
        const auto& x = a.rows[r];
        const auto& y = b.rows[r];
        if (x.name != y.name || x.pitch != y.pitch || x.numSteps != y.numSteps)
            return false;
        for (size_t s = 0; s < x.steps.size(); ++s)
            if (x.steps[s].active != y.steps[s].active || x.steps[s].velocity != y.steps[s].velocity)
                return false;
    }
    return true;
}

bool hasShownActiveStep (const DrumPattern& pattern)
{
    for (const auto& row : pattern.rows)
        for (int s = 0; s < juce::jmin (pattern.numSteps, row.numSteps, DrumRow::maxSteps); ++s)
            if (row.steps[(size_t) s].active)
                return true;
    return false;
}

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
