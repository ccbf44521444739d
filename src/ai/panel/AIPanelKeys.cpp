#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "editor/MainComponent.h"
#include "model/ClipboardImport.h"
#include "model/MusicProject.h"

#include <limits>

//==============================================================================
AIPanelComponent::PromptEditor::~PromptEditor() = default;

void AIPanelComponent::PromptEditor::paintOverChildren (juce::Graphics& g)
{
    const auto placeholder = getTextToShowWhenEmpty();
    if (placeholder.isEmpty() || hasKeyboardFocus (false) || ! isEmpty())
    {
        juce::TextEditor::paintOverChildren (g);
        return;
    }
    // Where TextEditor puts its one-line placeholder: the indents inside the border.
    const auto border = getBorder();
    const juce::Rectangle<int> area (border.getLeft() + getLeftIndent(), border.getTop() + getTopIndent(),
                                     getWidth() - border.getLeftAndRight() - getLeftIndent(),
                                     getHeight() - border.getTopAndBottom() - 2 * getTopIndent());
    g.setColour (placeholderColour);
    g.setFont (getFont());
    Theme::drawWholeText (g, placeholder, area, getJustificationType(), std::numeric_limits<int>::max());
    getLookAndFeel().drawTextEditorOutline (g, getWidth(), getHeight(), *this);
}

bool AIPanelComponent::PromptEditor::keyPressed (const juce::KeyPress& key)
{
    if (onKeyPress && onKeyPress (key))
        return true;
    if (key.getKeyCode() != juce::KeyPress::returnKey)
        return juce::TextEditor::keyPressed (key);

    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
    {
        setReturnKeyStartsNewLine (true);
        if (! juce::TextEditor::keyPressed (juce::KeyPress (juce::KeyPress::returnKey)))
            insertTextAtCaret ("\n");
        setReturnKeyStartsNewLine (false);
        if (onNewLine)
            onNewLine();
        return true;
    }

    if (onSubmit)
        onSubmit();
    return true;
}

void AIPanelComponent::PromptEditor::focusGained (juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
    if (onFocusChange)
        onFocusChange();
}

void AIPanelComponent::PromptEditor::focusLost (juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    if (onFocusChange)
        onFocusChange();
}

//==============================================================================
bool AIPanelComponent::editableTextEditorHasFocus() const
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
            return ! editor->isReadOnly();
    return false;
}

bool AIPanelComponent::keyPressed (const juce::KeyPress& key)
{
    if (owner.handlePlayWhileTypingKey (key))
        return true;

    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        if (editableTextEditorHasFocus())
            return false;
        owner.togglePlaybackFromKey (key);
        return true;
    }

    if (isPoppedOut() && ! editableTextEditorHasFocus())
        return owner.keyPressed (key);
    return false;
}

bool AIPanelComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const bool ctrlV = (key.getKeyCode() == 'V' || key.getKeyCode() == 'v') && mods.isCtrlDown() && ! mods.isShiftDown();
    if (! ctrlV)
        return false;

    const auto files = ClipboardImport (pastedAttachmentsFolder());
    if (files.isEmpty())
        return false;
    for (const auto& file : files)
        pendingAttachments.push_back (file);
    refreshChatHeader();
    return true;
}

//==============================================================================
void AIPanelComponent::onSendClicked()
{
    const auto now = nowMs();
    if (generating.load() && conversationShown)
    {
        // A second click within 700 ms of the sending click never stops the new request.
        if ((juce::uint32) (now - lastSendClickMs) >= 700u)
            requestStop();
        return;
    }
    lastSendClickMs = now;
    sendPromptFromEditor();
}

void AIPanelComponent::onSessionSearchChanged()
{
    const int generation = ++sessionSearchGeneration;
    juce::WeakReference<juce::Component> weak (this);
    juce::Timer::callAfterDelay (140, [weak, generation]
    {
        if (auto* panel = panelFromWeakReference (weak))
            if (panel->sessionSearchGeneration == generation)
                panel->refreshSessionList();
    });
}

void AIPanelComponent::continueQuorCommandPlan()
{
    // The Quor plan continuation: its caller (the Quor command planning) posts it with a weak
    // reference; the checks below run when it arrives.
    if (requestCancelFlag != nullptr && requestCancelFlag->load())
        return;
    auto& project = owner.getProject();
    requestSongTabId = project.getActiveTabId();
    startQuorCommand();
}
