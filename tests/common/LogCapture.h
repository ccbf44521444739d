#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace velmora::test
{
// Collects the application log while it exists (any thread), then restores the previous logger.
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return captured;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        captured.clear();
    }

    bool contains (const juce::String& line) const { return lines().contains (line); }

    int count (const juce::String& line) const
    {
        int n = 0;
        for (const auto& l : lines())
            n += l == line ? 1 : 0;
        return n;
    }

    juce::StringArray startingWith (const juce::String& prefix) const
    {
        juce::StringArray found;
        for (const auto& l : lines())
            if (l.startsWith (prefix))
                found.add (l);
        return found;
    }

    int countStarting (const juce::String& prefix) const { return startingWith (prefix).size(); }
    bool containsStart (const juce::String& prefix) const { return countStarting (prefix) > 0; }

protected:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        captured.add (message);
    }

private:
    juce::Logger* previous = nullptr;
    mutable std::mutex mutex;
    juce::StringArray captured;
};
} // namespace velmora::test
