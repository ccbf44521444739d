#include "selftest/SmokeDispatch.h"

#include "editor/MainComponent.h"
#include "platform/AlsaMessages.h"
#include "platform/DisplayAccess.h"
#include "ui/JapaneseLookAndFeel.h"

#include <memory>

namespace
{
// Swallows every line: JUCE's default log output is standard error. The ALSA library's own
// messages are routed here too while a runner runs.
class NullLogger final : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// The run's surroundings, undone in reverse order when it ends.
class SmokeScope final
{
public:
    explicit SmokeScope (SmokeRunOptions options)
    {
        if (juce::Logger::getCurrentLogger() == nullptr)
        {
            nullLogger = std::make_unique<NullLogger>();
            juce::Logger::setCurrentLogger (nullLogger.get());
        }
        platform::routeAlsaMessagesToLog();
        // Before a runner's first window.
        nameWindowManagerProtocols();
        if (options.draws)
        {
            lookAndFeel = std::make_unique<JapaneseLookAndFeel>();
            juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        }
    }

    ~SmokeScope()
    {
        if (lookAndFeel != nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        platform::restoreAlsaMessagePrinter();
        if (nullLogger != nullptr && juce::Logger::getCurrentLogger() == nullLogger.get())
            juce::Logger::setCurrentLogger (nullptr);
    }

private:
    std::unique_ptr<NullLogger> nullLogger;
    std::unique_ptr<JapaneseLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (SmokeScope)
};
} // namespace

ProcessRole::Outcome runSmokeRunner (const std::function<bool()>& runner, SmokeRunOptions options)
{
    const SmokeScope scope (options);
    return { runner() ? 0 : 1, false };
}

ProcessRole::Outcome runExitCodeSmokeRunner (const std::function<int()>& runner, SmokeRunOptions options)
{
    const SmokeScope scope (options);
    return { runner(), false };
}

ProcessRole::Outcome runEditorSmokeRunner (const std::function<bool (MainComponent&)>& runner, SmokeRunOptions options)
{
    const SmokeScope scope (options);
    bool passed = false;
    {
        auto editor = std::make_unique<MainComponent> (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        passed = runner (*editor);
    }
    return { passed ? 0 : 1, false };
}
