#pragma once

#include <JuceHeader.h>

#include <mutex>

namespace velmora::test
{
// Collects the lines written through juce::Logger while it exists.
class ScopedLogCapture final : public juce::Logger
{
public:
    ScopedLogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~ScopedLogCapture() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines() const
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return captured;
    }

    bool contains (const juce::String& line) const { return lines().contains (line); }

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
