#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelParts.h"
#include "core/AppData.h"
#include "editor/MainComponentParts.h"

#include "MessagePump.h"
#include "TestAppData.h"
#include "../ui/UiTestSupport.h"

#undef KeyPress

namespace velmora::test
{
namespace
{
class PanelModeTest : public UiTest
{
protected:
    PanelModeTest() { setLanguage (UiLanguage::English); }
    ~PanelModeTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
    }

    static juce::String storedMode()
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        return file.containsKey ("ai.mode") ? file.getValue ("ai.mode") : "<absent>";
    }

    void build (const char* mode)
    {
        if (mode != nullptr)
        {
            juce::PropertiesFile file (createSettingsFileOptions());
            file.setValue ("ai.mode", mode);
            file.saveIfNeeded();
        }
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        const int port = socket.getBoundPort();
        socket.close();
        {
            juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
            file.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (port));
            file.saveIfNeeded();
        }
        editor = std::make_unique<MainComponent> (false);
        panel = editor->getAiPanel();
        panel->setBounds (0, 0, 420, 800);
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    ScopedAppData appData;
    std::unique_ptr<MainComponent> editor;
    AIPanelComponent* panel = nullptr;
};

TEST_F (PanelModeTest, StoredModesRead)
{
    const std::pair<const char*, int> cases[] = { { "CHAT", 3 }, { "Chat_Only", 5 }, { "analysis", 2 }, { "compose", 1 } };
    for (const auto& [text, id] : cases)
    {
        build (text);
        EXPECT_EQ (panel->modeBox.getSelectedId(), id) << text;
        editor.reset();
    }
}

TEST_F (PanelModeTest, MissingModeIsAutoAndWrittenOnceAfterConstruction)
{
    build (nullptr);
    EXPECT_EQ (panel->modeBox.getSelectedId(), 3);
    EXPECT_EQ (storedMode(), "<absent>") << "the asynchronous first selection has not run yet";
    pump (50);
    EXPECT_EQ (storedMode(), "chat");
    EXPECT_EQ (panel->modeButton.getButtonText(), "Auto");
}

TEST_F (PanelModeTest, MenuChoicesSelectAndSave)
{
    build ("compose");
    pump (30);
    std::vector<std::pair<int, bool>> rows;
    panel->modeMenuAnswer = [&rows] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            rows.emplace_back (it.getItem().itemID, it.getItem().isTicked);
        return 5;
    };
    panel->showModeMenu();
    EXPECT_EQ (rows, (std::vector<std::pair<int, bool>> { { 3, false }, { 1, true }, { 4, false }, { 2, false }, { 5, false } }));
    EXPECT_EQ (panel->modeBox.getSelectedId(), 5);
    EXPECT_EQ (storedMode(), "chat_only");
    EXPECT_EQ (panel->modeButton.getButtonText(), "Chat");
    EXPECT_EQ (panel->promptEditor.getTextToShowWhenEmpty(), "Ask anything about music or this app...");

    panel->modeMenuAnswer = [] (const juce::PopupMenu&) { return 3; };
    panel->showModeMenu();
    EXPECT_EQ (storedMode(), "chat");
    EXPECT_EQ (panel->modeButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1a1a1c));

    panel->modeMenuAnswer = [] (const juce::PopupMenu&) { return 0; };
    panel->showModeMenu();
    EXPECT_EQ (panel->modeBox.getSelectedId(), 3) << "dismissing changes nothing";
}

TEST_F (PanelModeTest, TooltipWhileARequestRuns)
{
    build ("chat");
    pump (30);
    panel->generating = true;
    panel->modeMenuAnswer = [] (const juce::PopupMenu&) { return 1; };
    panel->showModeMenu();
    EXPECT_EQ (panel->modeButton.getButtonText(), "Compose");
    EXPECT_EQ (panel->modeButton.getTooltip(), "Mode changes apply to your next request. The current request keeps its original mode.");
    EXPECT_EQ (panel->modeButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff28282c));
    panel->generating = false;
    panel->updateModeButton();
    EXPECT_EQ (panel->modeButton.getTooltip(), "Click to choose: Auto / Compose / Arrange / Analyze / Chat");
}

TEST_F (PanelModeTest, MenuOpensUpwardsInOneColumn)
{
    build ("arrange");
    editor->setBounds (0, 0, 1400, 900);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // A menu closes itself while the process has no focused window.
    editor->toFront (true);
    for (int i = 0; i < 100 && ! juce::Process::isForegroundProcess(); ++i)
        pump (10);
    panel->setBounds (980, 0, 420, 900);
    panel->conversationShown = true;
    panel->resized();
    pump (50);
    ASSERT_TRUE (panel->modeButton.isShowing());
    const auto button = panel->modeButton.getScreenBounds();

    panel->showModeMenu();
    juce::Component::SafePointer<juce::Component> menuWindow;
    juce::Rectangle<int> menu;
    for (int i = 0; i < 200 && menuWindow == nullptr; ++i)
    {
        pump (2);
        for (int c = 0; c < juce::Desktop::getInstance().getNumComponents(); ++c)
            if (auto* comp = juce::Desktop::getInstance().getComponent (c); comp != editor.get() && comp->isShowing()
                                                                          && comp->getHeight() > 100)
                menuWindow = comp;
    }
    ASSERT_NE (menuWindow.getComponent(), nullptr);
    menu = menuWindow->getScreenBounds();
    menuWindow->setAlpha (1.0f);
    savePng (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds()), "ai-panel-mode-menu.png");
    EXPECT_LE (menu.getBottom(), button.getY());
    EXPECT_GE (menu.getHeight(), 5 * 36);
    EXPECT_LT (menu.getHeight(), 6 * 36 + 40) << "one column of five 36-px items";

    juce::PopupMenu::dismissAllActiveMenus();
    pump (50);
    EXPECT_EQ (panel->modeBox.getSelectedId(), 4);
}
} // namespace
} // namespace velmora::test
