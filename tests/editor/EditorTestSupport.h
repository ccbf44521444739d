#pragma once

#include "editor/MainComponentParts.h"
#include "model/ProjectUndoManager.h"

#include "LogCapture.h"
#include "TestAppData.h"
#include "../ui/UiTestSupport.h"

// Xlib names macros after JUCE classes.
#undef KeyPress

#include <functional>

namespace velmora::test
{
// One scripted rebuild: `count` steps, each reporting its progress, the last one returning true.
// A step index in `throwAt` throws a standard exception with `throwText` instead.
struct ScriptedRebuild
{
    int count = 3;
    int throwAt = -1;
    juce::String throwText { "scripted step failure" };
    int stepMs = 0; // how long each step holds the message thread

    int stepsBackToBack = 0; // steps that ran with no message handled since the step before

    int created = 0;     // step functions made
    int stepsRun = 0;    // step calls, over all step functions
    juce::StringArray overlayTexts; // the overlay's text after each progress report
    std::function<void (int index)> afterStep; // runs inside each step, after its report

    MainComponent::StepFunction make (MainComponent& editor, const MainComponent::RebuildProgress& progress)
    {
        ++created;
        auto next = std::make_shared<int> (0);
        auto loopTurned = std::make_shared<bool> (true);
        return [this, &editor, progress, next, loopTurned]
        {
            const int index = (*next)++;
            ++stepsRun;
            if (! *loopTurned)
                ++stepsBackToBack;
            *loopTurned = false;
            juce::MessageManager::callAsync ([loopTurned] { *loopTurned = true; });
            if (stepMs > 0)
                juce::Thread::sleep (stepMs);
            if (index == throwAt)
                throw std::runtime_error (throwText.toStdString());
            progress (index, count, "Track " + juce::String (index + 1));
            overlayTexts.add (editor.getLoadingOverlay().getText());
            if (afterStep)
                afterStep (index);
            return index + 1 >= count;
        };
    }
};

// Points the account service at a closed 127.0.0.1 port (unless a test chose a server already), so
// that an editor's account and model-catalogue refreshes fail at once and never leave the machine.
inline void pointAccountAtClosedPort()
{
    juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
    if (file.containsKey ("auth.serverUrl"))
        return;
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const int port = socket.getBoundPort();
    socket.close();
    file.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (port));
    file.saveIfNeeded();
}

// A windowless editor with a fresh app-data folder, captured log, alerts and scripted rebuilds.
class EditorTest : public UiTest
{
protected:
    EditorTest()
    {
        setLanguage (UiLanguage::English);
    }

    ~EditorTest() override { editor.reset(); }

    // Builds the editor; the constructor's own rebuild runs with the scripted steps.
    void makeEditor (bool scripted = true)
    {
        pointAccountAtClosedPort();
        editor = std::make_unique<MainComponent> (false);
        editor->showAlert = [this] (const juce::String& title, const juce::String& message) { alerts.add (title + "|" + message); };
        editor->askUnsavedChanges = [this] { ++questions; return unsavedAnswer; };
        if (scripted)
            editor->createRebuildSteps = [this] (MusicProject&, bool, const MainComponent::RebuildProgress& progress)
            {
                return script.make (*editor, progress);
            };
    }

    // Runs the message loop until the condition holds or the time is up; returns the condition.
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    static void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

    bool waitForIdle() { return pumpUntil ([this] { return ! editor->isRebuildPending(); }); }

    MusicProject& song() { return editor->getProject(); }

    ScopedAppData appData;
    LogCapture log;
    ScriptedRebuild script;
    std::unique_ptr<MainComponent> editor;
    juce::StringArray alerts;
    int questions = 0, unsavedAnswer = 2;
};
} // namespace velmora::test
