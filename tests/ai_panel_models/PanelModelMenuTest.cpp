#include "ai/panel/AIModelPicker.h"
#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelParts.h"
#include "core/AppData.h"
#include "core/SecureCredentialStore.h"
#include "editor/MainComponentParts.h"
#include "settings/SettingsComponent.h"

#include "MessagePump.h"
#include "TestAppData.h"
#include "../ui/UiTestSupport.h"

#undef KeyPress

namespace velmora::test
{
namespace
{
// A private HOME and a PATH holding only a fake cursor-agent (no claude), a catalogue from
// models.json and a windowless editor. The agents' installed answers are cached per process;
// every test here sets up the same programs.
class PanelModelMenuTest : public UiTest
{
protected:
    PanelModelMenuTest()
    {
        setLanguage (UiLanguage::English);
        home.getChildFile ("bin").createDirectory();
        const auto agent = home.getChildFile ("bin").getChildFile ("cursor-agent");
        agent.replaceWithText ("#!/bin/sh\nexit 1\n");
        agent.setExecutePermission (true);
        appData.folder().getChildFile ("models.json").replaceWithText (R"([
            {"id": "openai/gpt-6-astra", "displayName": "GPT-6 Astra", "supportsReasoning": true, "inputCostPerMillion": 3, "outputCostPerMillion": 15},
            {"id": "vendor/three", "displayName": "Three Levels", "supportsReasoning": true},
            {"id": "vendor/locked", "displayName": "Locked", "supportsReasoning": true, "reasoningEffortLocked": true, "defaultReasoningEffort": "high"},
            {"id": "local/cursor-cli/auto", "displayName": "Cursor Auto"},
            {"id": "local/claude-cli/opus", "displayName": "Claude Opus"}])");
    }

    ~PanelModelMenuTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        home.deleteRecursively();
    }

    void build (std::initializer_list<std::pair<const char*, const char*>> settings = {})
    {
        {
            juce::PropertiesFile file (createSettingsFileOptions());
            for (const auto& [key, value] : settings)
                file.setValue (key, value);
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
        auto& auth = editor->getAuthManager();
        if (! auth.isModelCatalogLoaded())
            auth.refreshModelCatalogAsync ({});
        // Up to 30 s: on a loaded machine the refused catalogue request and its fallback take
        // longer than the 3 s this waited before.
        for (int i = 0; i < 3000 && ! auth.isModelCatalogLoaded(); ++i)
            pump (10);
        EXPECT_TRUE (auth.isModelCatalogLoaded()) << "the model catalogue did not load within 30 s";
        pump (50);
        appData.folder().getChildFile ("cursor-models.json").replaceWithText (
            R"({"models": [{"id": "local/cursor-cli/auto", "name": "Auto"}, {"id": "local/cursor-cli/gpt-5", "name": "GPT-5"}]})");
    }

    static juce::String stored (const char* key)
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        return file.containsKey (key) ? file.getValue (key) : "<absent>";
    }

    static void store (const char* key, const juce::String& value)
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        if (juce::String (key).endsWith ("piKey"))
            SecureCredentialStore::writeValue (file, key, value);
        else
            file.setValue (key, value);
        file.saveIfNeeded();
    }

    const AIModelPickerEntry* find (const std::vector<AIModelPickerEntry>& entries, const juce::String& id)
    {
        for (const auto& e : entries)
            if (e.id == id)
                return &e;
        return nullptr;
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    ScopedAppData appData;
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-home-" + juce::Uuid().toString());
    ScopedEnv homeEnv { "HOME", home.getFullPathName().toRawUTF8() };
    ScopedEnv pathEnv { "PATH", (home.getFullPathName() + "/bin").toRawUTF8() };
    ScopedEnv noQuorKey { "ARVALE_API_KEY", nullptr };
    std::unique_ptr<MainComponent> editor;
    AIPanelComponent* panel = nullptr;
};

TEST_F (PanelModelMenuTest, MenuEntries)
{
    build ({ { "ai.model", "local/claude-cli/My-Model" }, { "ai.credentialMode", "agent" } });
    EXPECT_EQ (panel->modelId, "local/claude-cli/My-Model");
    auto entries = panel->buildModelMenuEntries();

    for (const auto* id : { "local/claude-cli", "local/claude-cli/__custom__", "local/claude-cli/My-Model", "local/claude-cli/opus" })
    {
        const auto* e = find (entries, id);
        ASSERT_NE (e, nullptr) << id;
        EXPECT_FALSE (e->selectable) << id << ": Claude Code is not installed";
        EXPECT_TRUE (e->external);
        EXPECT_EQ (e->group, "Claude Code");
    }
    EXPECT_EQ (find (entries, "local/claude-cli/My-Model")->label, "my-model");
    EXPECT_TRUE (find (entries, "local/cursor-cli")->selectable) << "the fake cursor-agent is installed";
    EXPECT_EQ (find (entries, "local/cursor-cli/gpt-5")->label, "GPT-5");
    EXPECT_EQ (std::count_if (entries.begin(), entries.end(), [] (const AIModelPickerEntry& e) { return e.id == "local/cursor-cli/auto"; }), 1);
    EXPECT_EQ (find (entries, "quor/quor-latest")->label, "quor-composer-alpha");
    EXPECT_EQ (find (entries, "openai/gpt-6-astra")->group, "openai");
    EXPECT_EQ (find (entries, "auto")->group, "auto");
    EXPECT_FALSE (find (entries, "auto")->external);
    EXPECT_EQ (find (entries, "__direct__"), nullptr);
    ASSERT_NE (find (entries, "__custom__opencode_go"), nullptr);
    EXPECT_EQ (find (entries, "__custom__opencode_go")->group, "Opencode go");

    store ("ai.directModel", "fixture-model");
    store ("ai.directBaseUrl", "http://localhost:11434/v1");
    entries = panel->buildModelMenuEntries();
    ASSERT_NE (find (entries, "__direct__"), nullptr);
    EXPECT_EQ (find (entries, "__direct__")->label, "fixture-model");
    EXPECT_EQ (find (entries, "__direct__")->group, "Local API");

    // The menu's picker, and the custom id dialog pre-filled with the current model part.
    std::unique_ptr<AIModelPicker> picker;
    panel->modelMenuAnswer = [&picker] (std::unique_ptr<AIModelPicker> p) { picker = std::move (p); };
    panel->showModelMenu();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getSelectedId(), "local/claude-cli/My-Model");
    juce::String prefilled;
    panel->customModelDialogAnswer = [&prefilled] (juce::AlertWindow& window)
    {
        prefilled = window.getTextEditorContents ("modelId");
        return 0;
    };
    panel->handleModelChoice ("local/claude-cli/__custom__");
    EXPECT_EQ (prefilled, "my-model");
}

TEST_F (PanelModelMenuTest, PickerHeightFollowsTheDisplay)
{
    EXPECT_EQ (AIPanelComponent::modelPickerHeightFor ({ 100, 200, 200, 30 }), 280);
    EXPECT_EQ (AIPanelComponent::modelPickerHeightFor ({ 100, 900, 200, 30 }), 480);
    EXPECT_EQ (AIPanelComponent::modelPickerHeightFor ({ 100, 400, 200, 30 }), 384);
    EXPECT_EQ (AIPanelComponent::modelPickerHeightFor ({ -5000, -5000, 200, 30 }), 480);
}

TEST_F (PanelModelMenuTest, Choices)
{
    build ({ { "ai.credentialMode", "account" } });
    panel->selectModel ("openai/gpt-6-astra");
    EXPECT_EQ (panel->reasoningEffort, "low");
    panel->handleModelChoice ("__effort__/auto");
    EXPECT_EQ (panel->reasoningEffort, "");
    EXPECT_EQ (stored ("ai.reasoningEffort"), "");
    panel->handleModelChoice ("__effort__/high");
    EXPECT_EQ (stored ("ai.reasoningEffort"), "high");

    panel->handleModelChoice ("quor/quor-latest");
    EXPECT_EQ (stored ("ai.credentialMode"), "agent");
    EXPECT_EQ (panel->modeBox.getSelectedId(), 1);
    EXPECT_EQ (panel->modelButton.getButtonText(), "quor-composer-alpha");
    EXPECT_EQ (stored ("ai.model"), "quor/quor-latest");

    panel->handleModelChoice ("auto");
    EXPECT_EQ (stored ("ai.credentialMode"), "agent");
    EXPECT_EQ (panel->modelButton.getButtonText(), "Model: Auto");

    store ("ai.directModel", "fixture-model");
    panel->handleModelChoice ("__direct__");
    EXPECT_EQ (stored ("ai.credentialMode"), "personal_api_key");
    EXPECT_EQ (panel->modelId, "fixture-model");

    panel->handleModelChoice ("openai/x");
    EXPECT_EQ (stored ("ai.credentialMode"), "account");
    EXPECT_EQ (stored ("ai.model"), "openai/x");

    // Custom ids: empty selects the bare route; any other text is kept as typed.
    juce::String answer;
    panel->customModelDialogAnswer = [&answer] (juce::AlertWindow& window)
    {
        window.getTextEditor ("modelId")->setText (answer);
        return 1;
    };
    answer = "  ";
    panel->handleModelChoice ("local/claude-cli/__custom__");
    EXPECT_EQ (panel->modelId, "local/claude-cli");
    answer = "Opus-X";
    panel->handleModelChoice ("local/claude-cli/__custom__");
    EXPECT_EQ (panel->modelId, "local/claude-cli/Opus-X");
    EXPECT_EQ (stored ("ai.credentialMode"), "agent");
    EXPECT_EQ (stored ("ai.model"), "local/claude-cli/Opus-X");
    panel->customModelDialogAnswer = [] (juce::AlertWindow& window)
    {
        window.getTextEditor ("modelId")->setText ("ignored");
        return 0;
    };
    panel->handleModelChoice ("local/cursor-cli/__custom__");
    EXPECT_EQ (panel->modelId, "local/claude-cli/Opus-X") << "Cancel changes nothing";
}

TEST_F (PanelModelMenuTest, OpencodeRowOpensTheSettingsWindow)
{
    build();
    std::unique_ptr<AIModelPicker> picker;
    panel->modelMenuAnswer = [&picker] (std::unique_ptr<AIModelPicker> p) { picker = std::move (p); };
    panel->showModelMenu();
    ASSERT_NE (picker, nullptr);
    picker->externalButton.triggerClick();
    pump (20);
    int row = -1;
    for (size_t r = 0; r < picker->getVisibleRows().size(); ++r)
        if (picker->getEntries()[(size_t) picker->getVisibleRows()[r]].id == "__custom__opencode_go")
            row = (int) r;
    ASSERT_GE (row, 0);
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    picker->chooseRow (row, false);
    pump (50);
    SettingsComponent* settings = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::ResizableWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* s = dynamic_cast<SettingsComponent*> (w->getContentComponent()))
                settings = s;
    EXPECT_GT (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
    ASSERT_NE (settings, nullptr);
    juce::TabbedComponent* tabs = nullptr;
    for (auto* c : settings->getChildren())
        if (auto* t = dynamic_cast<juce::TabbedComponent*> (c))
            tabs = t;
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getCurrentTabIndex(), SettingsComponent::tabForInitialPage (5));
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* w = dynamic_cast<juce::ResizableWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dynamic_cast<SettingsComponent*> (w->getContentComponent()) != nullptr)
                delete w;
}

TEST_F (PanelModelMenuTest, ButtonsAndEffort)
{
    build ({ { "ai.credentialMode", "personal_api_key" } });
    store ("ai.apiKey", "k");
    panel->selectModel ("vendor/some-very-long-model-name");
    EXPECT_EQ (panel->modelButton.getButtonText(), "some-very-long-mo...");
    EXPECT_EQ (shortModelLabel (" a/b/nineteen-characters "), "nineteen-characte...");
    EXPECT_EQ (shortModelLabel ("a/eighteen-character"), "eighteen-character");

    store ("ai.credentialMode", "account");
    panel->selectModel ("openai/gpt-6-astra");
    EXPECT_EQ (panel->reasoningEffort, "low");
    EXPECT_EQ (panel->effortButton.getButtonText(), "Low");
    panel->handleModelChoice ("__effort__/xhigh");
    panel->selectModel ("vendor/three");
    EXPECT_EQ (panel->supportedEffortLevels(), juce::StringArray ("low", "medium", "high"));
    EXPECT_EQ (panel->reasoningEffort, "");
    EXPECT_EQ (panel->effortButton.getButtonText(), "Auto");

    // The effort menu: "Auto (default)" then the levels; result 3 is the second level.
    juce::StringArray items;
    panel->effortMenuAnswer = [&items] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text);
        return 3;
    };
    panel->showEffortMenu();
    EXPECT_EQ (items, juce::StringArray ("Auto (default)", "Low", "Medium", "High"));
    EXPECT_EQ (panel->reasoningEffort, "medium");
    EXPECT_EQ (stored ("ai.reasoningEffort"), "medium");

    panel->selectModel ("vendor/locked");
    EXPECT_EQ (panel->reasoningEffort, "high") << "a locked model shows its catalogue default";

    panel->selectModel ("vendor/three");
    panel->layoutModelControls ({ 0, 0, 127, 40 });
    EXPECT_FALSE (panel->effortButton.isVisible());
    panel->layoutModelControls ({ 0, 0, 400, 40 });
    EXPECT_TRUE (panel->effortButton.isVisible());
}
juce::Component* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* c : root.getChildren())
        if (auto* found = findById (*c, id))
            return found;
    return nullptr;
}

TEST_F (PanelModelMenuTest, RealMenuHoldsThePickerAboveTheButton)
{
    build();
    editor->setBounds (0, 0, 1400, 900);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (true);
    for (int i = 0; i < 100 && ! juce::Process::isForegroundProcess(); ++i)
        pump (10);
    panel->setBounds (980, 0, 420, 900);
    panel->conversationShown = true;
    panel->resized();
    pump (50);
    ASSERT_TRUE (panel->modelButton.isShowing());
    const auto button = panel->modelButton.getScreenBounds();

    panel->showModelMenu();
    juce::Component::SafePointer<juce::Component> menuWindow;
    for (int i = 0; i < 200 && menuWindow == nullptr; ++i)
    {
        pump (2);
        for (int c = 0; c < juce::Desktop::getInstance().getNumComponents(); ++c)
            if (auto* comp = juce::Desktop::getInstance().getComponent (c); comp != editor.get() && comp->isShowing()
                                                                          && findById (*comp, "model-list") != nullptr)
                menuWindow = comp;
    }
    ASSERT_NE (menuWindow.getComponent(), nullptr);
    auto* picker = findById (*menuWindow, "model-list")->getParentComponent();
    EXPECT_EQ (picker->getWidth(), 440);
    EXPECT_EQ (picker->getHeight(), AIPanelComponent::modelPickerHeightFor (button));
    EXPECT_LE (menuWindow->getScreenBounds().getBottom(), button.getY());
    menuWindow->setAlpha (1.0f);
    savePng (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds()), "ai-panel-model-menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    pump (50);
}
} // namespace
} // namespace velmora::test
