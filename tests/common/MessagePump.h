#pragma once

#include <juce_events/juce_events.h>

namespace velmora::test
{
// Runs the message loop until done() holds or the time is up; true when it held.
template <typename Done>
bool pumpUntil (Done done, int timeoutMs = 20000)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        mm->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace velmora::test
