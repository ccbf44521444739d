#include "PanelTestSupport.h"

#include "ai/service/sessions/ChatSessionStore.h"
#include "audio/TransportState.h"
#include "editor/midi/StepInput.h"
#include "platform/X11Clipboard.h"

using namespace velmora::test;

namespace
{
juce::KeyPress returnWith (juce::ModifierKeys mods) { return juce::KeyPress (juce::KeyPress::returnKey, mods, 0); }

juce::String readSetting (const juce::String& key)
{
    juce::PropertiesFile file (createSettingsFileOptions());
    return file.getValue (key);
}

void removeSetting (const juce::String& key)
{
    juce::PropertiesFile file (createSettingsFileOptions());
    file.removeValue (key);
    file.saveIfNeeded();
}

void writeSessions (const juce::String& title)
{
    ChatSessionStore::getFile().replaceWithText (
        "{\"activeSessionId\":\"s1\",\"sessions\":[{\"id\":\"s1\",\"title\":\"" + title
        + "\",\"autoTitle\":false,\"createdMs\":1,\"updatedMs\":2,\"turns\":[],\"artifacts\":[]}]}");
}

juce::String firstSessionTitle()
{
    const auto& sessions = ChatSessionStore::instance().getSessions();
    return sessions.empty() ? juce::String() : sessions.front().title;
}

// xclip serving one file under one target until stopped (it runs in the foreground).
struct ClipboardOffer
{
    ClipboardOffer (const juce::File& content, const juce::String& target)
    {
        started = process.start (juce::StringArray { "xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i",
                                                     content.getFullPathName() }, 0);
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (started && ! offered && juce::Time::getMillisecondCounter() < end)
        {
            offered = velmora::platform::X11Clipboard().getTargets().contains (target);
            if (! offered)
                juce::Thread::sleep (20);
        }
    }
    ~ClipboardOffer() { process.kill(); }

    juce::ChildProcess process;
    bool started = false, offered = false;
};
} // namespace

TEST_F (PanelTest, ReturnSubmitsAndModifiedReturnBreaksTheLine)
{
    int submits = 0, newLines = 0;
    panel->promptEditor.onSubmit = [&] { ++submits; };
    panel->promptEditor.onNewLine = [&] { ++newLines; };
    panel->promptEditor.setText ("ab", false);
    panel->promptEditor.setCaretPosition (1);

    const juce::ModifierKeys mods[] { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier };
    for (const auto& m : mods)
        EXPECT_TRUE (panel->promptEditor.keyPressed (returnWith (m)));
    EXPECT_EQ (panel->promptEditor.getText(), "a\n\n\nb");
    EXPECT_EQ (newLines, 3);
    EXPECT_EQ (submits, 0);
    EXPECT_FALSE (panel->promptEditor.getReturnKeyStartsNewLine());

    EXPECT_TRUE (panel->promptEditor.keyPressed (returnWith ({})));
    EXPECT_EQ (submits, 1);
    EXPECT_EQ (panel->promptEditor.getText(), "a\n\n\nb");
}

TEST_F (PanelTest, PlainReturnWhileGeneratingInTheConversationDoesNotSend)
{
    panel->conversationShown = true;
    panel->generating = true;
    panel->promptEditor.setText ("hello", false);
    // Signed out without a key: the send gate refuses whatever the model catalogue holds by then.
    panel->modelId = "openai/gpt-4o";
    const auto refusal = "AI is unavailable. Login or an API key configured in Settings is required. Your prompt has been retained.";
    EXPECT_TRUE (panel->promptEditor.keyPressed (returnWith ({})));
    EXPECT_FALSE (panel->transcriptEditor.getText().contains (refusal));
    panel->generating = false;
    EXPECT_TRUE (panel->promptEditor.keyPressed (returnWith ({})));
    // Sent: refused by the send gate, and the prompt stays.
    EXPECT_TRUE (panel->transcriptEditor.getText().contains (refusal));
    EXPECT_EQ (panel->promptEditor.getText(), "hello");
}

TEST_F (PanelTest, SpaceTypesInThePromptAndTogglesPlaybackElsewhere)
{
    editor->setBounds (0, 0, 1400, 900);
    editor->addToDesktop (0);
    editor->setVisible (true);
    panel->setBounds (980, 0, 420, 800);
    panel->conversationShown = true;
    relayout();
    auto& transport = editor->getTransport();

    panel->promptEditor.setText ("ab", false);
    panel->promptEditor.setCaretPosition (1);
    EXPECT_TRUE (panel->promptEditor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_EQ (panel->promptEditor.getText(), "a b");
    EXPECT_EQ (transport.playState.load(), 0);

    // With the editable prompt focused the panel leaves Space alone.
    panel->promptEditor.grabKeyboardFocus();
    if (panel->promptEditor.hasKeyboardFocus (true))
        EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    // With the read-only transcript focused, Space toggles playback once.
    panel->transcriptEditor.grabKeyboardFocus();
    ASSERT_TRUE (panel->transcriptEditor.hasKeyboardFocus (true));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (transport.playState.load(), 1);
    editor->stopPlayback();
    editor->removeFromDesktop();
}

TEST_F (PanelTest, MainWindowShortcutsReachTheMainWindowOnlyWhilePoppedOut)
{
    juce::Component::unfocusAllComponents();
    editor->setStepInputEnabled (true);
    auto& transport = editor->getTransport();
    transport.positionTicks.store (0);
    const auto right = juce::KeyPress (juce::KeyPress::rightKey);

    poppedOut = false;
    EXPECT_FALSE (panel->keyPressed (right));
    EXPECT_EQ (transport.positionTicks.load(), 0);

    poppedOut = true;
    EXPECT_TRUE (panel->keyPressed (right));
    EXPECT_EQ (transport.positionTicks.load(), editor->getStepInput().stepLength);

    relayout();
    EXPECT_EQ (panel->popOutButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x99")));
    EXPECT_EQ (panel->popOutButton.getTooltip(), "Dock back into the main window");
}

TEST_F (PanelTest, StopNeedsSevenHundredMillisecondsAfterTheSendingClick)
{
    juce::uint32 now = 0xfffffe00u; // the counter wraps between the send and the stop
    panel->millisecondClock = [&] { return now; };
    panel->promptEditor.setText ("compose something", false);
    panel->sendButton.triggerClick();
    pump (20);
    EXPECT_EQ (panel->lastSendClickMs, 0xfffffe00u);

    // The request starts (its own work sets these).
    auto flag = std::make_shared<std::atomic<bool>> (false);
    panel->requestCancelFlag = flag;
    panel->generating = true;
    panel->conversationShown = true;
    panel->updateSendButton();
    EXPECT_EQ (panel->sendButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0")));
    EXPECT_TRUE (panel->sendButton.isEnabled());

    now += 300;
    panel->sendButton.triggerClick();
    pump (20);
    EXPECT_FALSE (panel->stopping.load());
    EXPECT_FALSE (flag->load());

    now += 400;
    panel->sendButton.triggerClick();
    pump (20);
    EXPECT_TRUE (panel->stopping.load());
    EXPECT_TRUE (flag->load());
    EXPECT_EQ (panel->sendButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0")));
    EXPECT_FALSE (panel->sendButton.isEnabled());
    panel->generating = false;
}

TEST_F (PanelTest, CtrlVAttachesPastedImages)
{
    juce::Image dot (juce::Image::ARGB, 4, 4, true);
    dot.setPixelAt (1, 1, juce::Colours::red);
    const auto png = appData.folder().getChildFile ("dot.png");
    {
        juce::FileOutputStream out (png);
        juce::PNGImageFormat().writeImageToStream (dot, out);
    }
    const auto ctrlV = juce::KeyPress ('V', juce::ModifierKeys::ctrlModifier, 0);
    const auto ctrlShiftV = juce::KeyPress ('V', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    const auto folder = appData.folder().getChildFile ("pasted-attachments");

    {
        ClipboardOffer offer (png, "image/png");
        ASSERT_TRUE (offer.offered);
        EXPECT_FALSE (panel->keyPressed (ctrlShiftV, &panel->promptEditor));
        EXPECT_TRUE (panel->pendingAttachments.empty());

        EXPECT_TRUE (panel->keyPressed (ctrlV, &panel->promptEditor));
        ASSERT_EQ (panel->pendingAttachments.size(), 1u);
        EXPECT_EQ (panel->pendingAttachments[0], folder.getChildFile ("pasted-image.png"));
        EXPECT_EQ (panel->attachButton.getButtonText(), "+1");

        EXPECT_TRUE (panel->keyPressed (ctrlV, &panel->promptEditor));
        ASSERT_EQ (panel->pendingAttachments.size(), 2u);
        EXPECT_EQ (panel->pendingAttachments[1], folder.getChildFile ("pasted-image2.png"));
        EXPECT_EQ (panel->attachButton.getButtonText(), "+2");
        EXPECT_TRUE (panel->attachmentStripButton.isVisible());
    }

    const auto text = appData.folder().getChildFile ("note.txt");
    text.replaceWithText ("just text");
    ClipboardOffer offer (text, "UTF8_STRING");
    ASSERT_TRUE (offer.offered);
    EXPECT_FALSE (panel->keyPressed (ctrlV, &panel->promptEditor));
    EXPECT_EQ (panel->pendingAttachments.size(), 2u);
}

TEST_F (PanelTest, OnlyTheFirstLivePanelLoadsTheSessionStore)
{
    // The fixture's panel is the first one; recreate the host so that its panel loads the file.
    editor.reset();
    ASSERT_EQ (AIPanelComponent::getLiveAiPanelCount(), 0);
    writeSessions ("First");
    editor = std::make_unique<MainComponent> (false);
    EXPECT_EQ (firstSessionTitle(), "First");

    writeSessions ("Changed");
    {
        AIPanelComponent second (*editor);
        EXPECT_EQ (AIPanelComponent::getLiveAiPanelCount(), 2);
        EXPECT_EQ (firstSessionTitle(), "First");
    }
    editor.reset();
    ASSERT_EQ (AIPanelComponent::getLiveAiPanelCount(), 0);
    editor = std::make_unique<MainComponent> (false);
    EXPECT_EQ (firstSessionTitle(), "Changed");
    panel = editor->getAiPanel();
}

TEST_F (PanelTest, QuickTypingInTheSessionSearchRebuildsTheListOnce)
{
    panel->sessionSearchEditor.setVisible (true);
    pump (200);
    const int before = panel->sessionListRebuilds;
    for (auto* c : { "a", "b", "c" })
    {
        panel->sessionSearchEditor.insertTextAtCaret (c);
        pump (50);
    }
    EXPECT_EQ (panel->sessionListRebuilds, before);
    ASSERT_TRUE (pumpUntil ([&] { return panel->sessionListRebuilds > before; }, 2000));
    pump (300);
    EXPECT_EQ (panel->sessionListRebuilds, before + 1);
}

TEST_F (PanelTest, ExternalPromptSwitchesToTheChatPageFirst)
{
    panel->showHistoryPage();
    ASSERT_EQ (panel->getActivePage(), 2);
    panel->modelId = "openai/gpt-4o";
    panel->submitExternalPrompt ("  write a waltz  ");
    EXPECT_EQ (panel->getActivePage(), 0);
    EXPECT_FALSE (panel->sessionStripBounds.isEmpty());
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("AI is unavailable. Login or an API key configured in Settings is required."));
}

TEST_F (PanelTest, ModeBoxChangeActionRunsOnceAfterConstruction)
{
    removeSetting ("ai.mode");
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        file.setValue ("ai.mode", "arrange");
        file.saveIfNeeded();
    }
    auto second = std::make_unique<AIPanelComponent> (*editor);
    // loadSettings selected the stored mode quietly; the first selection's notification follows.
    EXPECT_EQ (second->modeBox.getSelectedId(), 4);
    EXPECT_EQ (second->modeButton.getButtonText(), "Arrange");
    EXPECT_EQ (second->modelButton.getButtonText(), "Model: Auto");
    removeSetting ("ai.mode");
    pump (100);
    EXPECT_EQ (readSetting ("ai.mode"), "arrange");

    second->selectComposeMode();
    EXPECT_EQ (readSetting ("ai.mode"), "compose");
    EXPECT_EQ (second->modeButton.getButtonText(), "Compose");
    second.reset();
}

TEST_F (PanelTest, DeletingAPanelDuringARequestSetsItsCancelFlag)
{
    auto second = std::make_unique<AIPanelComponent> (*editor);
    auto flag = std::make_shared<std::atomic<bool>> (false);
    second->requestCancelFlag = flag;
    second->generating = true;
    second.reset();
    EXPECT_TRUE (flag->load());
}

TEST_F (PanelTest, LogInOpensTheSignInAddressInTheBrowser)
{
    juce::URL opened;
    panel->launchBrowser = [&] (const juce::URL& url) { opened = url; return true; };
    panel->loginButton.triggerClick();
    pump (20);
    EXPECT_TRUE (opened.toString (false).startsWith ("http://127.0.0.1:")) << opened.toString (true);
}
