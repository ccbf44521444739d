#include "editors/TimelinePrompts.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "ui/WindowPlacement.h"

#include <memory>

void showTimelineMenu (MainComponent& owner, const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                       std::function<void (int)> callback)
{
    if (owner.answerPopupMenu)
    {
        callback (owner.answerPopupMenu (menu));
        return;
    }
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options, std::move (callback));
}

namespace
{
std::unique_ptr<juce::AlertWindow> makePromptWindow (const TimelineTextPrompt& prompt, const juce::String& text)
{
    auto window = std::make_unique<juce::AlertWindow> (prompt.title, prompt.message, juce::MessageBoxIconType::QuestionIcon);
    const auto okText = prompt.okText.isNotEmpty() ? prompt.okText : uiText ("OK", "OK");
    const auto cancelText = prompt.cancelText.isNotEmpty() ? prompt.cancelText : uiText ("Cancel", "キャンセル");
    window->addTextEditor ("name", text, prompt.editorLabel);
    // The buttons come first in an alert window's focus order: the field joins them, above them, so
    // it is the one that has the keys (its text selected) whenever the prompt takes the focus.
    window->getTextEditor ("name")->setExplicitFocusOrder (1);
    if (prompt.withKeys)
    {
        window->addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton (cancelText, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
    else
    {
        window->addButton (okText, 1);
        window->addButton (cancelText, 0);
    }
    return window;
}
} // namespace

bool runTimelineTextPrompt (MainComponent& owner, const TimelineTextPrompt& prompt, juce::String& text)
{
    if (owner.answerTextPrompt)
        return owner.answerTextPrompt (prompt.title, text);

#if JUCE_MODAL_LOOPS_PERMITTED
    auto window = makePromptWindow (prompt, text);
    WindowPlacement::placeOverRequester (*window, &owner);
    if (window->runModalLoop() != 1)
        return false;
    text = window->getTextEditorContents ("name");
    return true;
#else
    juce::ignoreUnused (prompt);
    return false;
#endif
}

void launchTimelineTextPrompt (MainComponent& owner, const TimelineTextPrompt& prompt, const juce::String& text,
                               std::function<void (bool, const juce::String&)> done)
{
    if (owner.answerTextPrompt)
    {
        auto answer = text;
        const bool ok = owner.answerTextPrompt (prompt.title, answer);
        done (ok, answer);
        return;
    }

    auto* window = makePromptWindow (prompt, text).release();
    WindowPlacement::placeOverRequester (*window, &owner);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, done = std::move (done)] (int result)
    {
        // Read before the window deletes itself (deleteWhenDismissed runs after this callback).
        done (result == 1, window->getTextEditorContents ("name"));
    }), true);
}
