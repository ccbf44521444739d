#pragma once

#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelParts.h"
#include "ui/Theme.h"
#include "editor/MainComponentParts.h"

#include "MessagePump.h"
#include "TestAppData.h"
#include "../editor/EditorTestSupport.h"
#include "../ui/UiTestSupport.h"

#undef KeyPress

namespace velmora::test
{
// A windowless editor as the panel's real host, with a fresh app-data folder. The account
// service points at a closed 127.0.0.1 port so that the catalogue refresh fails at once.
class PanelTest : public UiTest
{
protected:
    PanelTest()
    {
        setLanguage (UiLanguage::English);
        pointAccountAtClosedPort();
        editor = std::make_unique<MainComponent> (false);
        panel = editor->getAiPanel();
        panel->signedInQuery = [this] { return signedIn; };
        panel->poppedOutQuery = [this] { return poppedOut; };
        panel->setBounds (0, 0, 420, 800);
        pump (50);
    }

    ~PanelTest() override { editor.reset(); }

    static void pump (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    void relayout()
    {
        panel->resized();
        pump (30);
    }

    void snapshot (const juce::String& name)
    {
        savePng (panel->createComponentSnapshot (panel->getLocalBounds()), name);
    }

    ScopedAppData appData;
    bool signedIn = false, poppedOut = false;
    std::unique_ptr<MainComponent> editor;
    AIPanelComponent* panel = nullptr;
};
} // namespace velmora::test
