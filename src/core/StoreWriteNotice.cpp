#include "core/StoreWriteNotice.h"

#include "core/Localisation.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace StoreWriteNotice
{
namespace
{
std::mutex stateMutex;
bool shown[2] {};
std::function<void (const juce::String&)> currentListener;

int indexOf (Road road)
{
    return road == Road::settings ? 0 : 1;
}

void deliver (const juce::String& notice)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
        return;
    juce::MessageManager::callAsync ([notice]
    {
        std::function<void (const juce::String&)> listener;
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            listener = currentListener;
        }
        if (listener)
            listener (notice);
    });
}
} // namespace

juce::String noticeText (Road road, const juce::String& reason)
{
    const auto what = road == Road::settings ? uiText ("Settings could not be saved", "設定を保存できませんでした")
                                             : uiText ("Chat history could not be saved", "チャット履歴を保存できませんでした");
    return what + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()) + ". "
           + uiText ("Changes are kept only until Velmora quits.", "変更は Velmora を終了するまでしか保持されません。");
}

void reportFailure (Road road, const juce::String& reason)
{
    const auto notice = noticeText (road, reason);
    juce::Logger::writeToLog ((road == Road::settings ? "[Settings] " : "[Chat] ") + notice);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        if (std::exchange (shown[indexOf (road)], true))
            return;
    }
    deliver (notice);
}

void reportSuccess (Road road)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    shown[indexOf (road)] = false;
}

void setListener (std::function<void (const juce::String& notice)> listener)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    currentListener = std::move (listener);
}
} // namespace StoreWriteNotice
