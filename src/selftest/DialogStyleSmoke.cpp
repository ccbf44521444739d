#include "selftest/DialogStyleSmoke.h"

#include "ai/panel/AIModelPicker.h"
#include "ai/panel/AIPanelComponent.h"
#include "ai/service/models/PanelSettingValues.h"
#include "platform/DisplayAccess.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "ui/JapaneseLookAndFeel.h"

#include <iostream>

namespace
{
// A failed step is named on standard error; standard output carries only the verdict lines.
bool dialogStepFailed (const juce::String& what)
{
    std::cerr << "dialog-style-smoke: " << what << std::endl;
    return false;
}

juce::MouseEvent dialogMouseEvent (juce::Component& target, juce::Point<float> position, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, clicks, false };
}

template <typename ComponentType>
ComponentType* dialogChildWithId (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
        if (child->getComponentID() == id)
            return dynamic_cast<ComponentType*> (child);
    return nullptr;
}

bool dialogChildrenInside (juce::Component& parent, bool visibleOnly)
{
    for (auto* child : parent.getChildren())
        if ((! visibleOnly || child->isVisible()) && ! parent.getLocalBounds().contains (child->getBounds()))
            return false;
    return true;
}

// One alert built by the look-and-feel's factory, checked off the desktop and pictured.
bool checkConfirmationAlert (juce::LookAndFeel& lookAndFeel, const juce::File& folder, bool japanese)
{
    const auto title = japanese ? juce::String (juce::CharPointer_UTF8 ("アカウントの確認")) : juce::String ("Confirm your account");
    const auto message = japanese
        ? juce::String (juce::CharPointer_UTF8 ("AI アシスタントで作曲を続けるには、Velmora アカウントにサインインしてください。"))
        : juce::String ("Sign in to your Velmora account to keep composing with the AI assistant.");
    const auto continueText = japanese ? juce::String (juce::CharPointer_UTF8 ("続ける")) : juce::String ("Continue");
    const auto closeText = japanese ? juce::String (juce::CharPointer_UTF8 ("閉じる")) : juce::String ("Close");
    const juce::String language = japanese ? "ja" : "en";

    std::unique_ptr<juce::AlertWindow> alert (lookAndFeel.createAlertWindow (title, message, continueText, closeText, {},
                                                                             juce::MessageBoxIconType::InfoIcon, 2, nullptr));
    if (alert == nullptr)
        return dialogStepFailed ("no " + language + " alert");
    alert->removeFromDesktop();

    bool ok = true;
    if (alert->isOnDesktop() || alert->isVisible())
        ok = dialogStepFailed ("the " + language + " alert is still shown");
    if (! dialogChildrenInside (*alert, false))
        ok = dialogStepFailed ("a child of the " + language + " alert lies outside it");

    juce::Array<juce::Component*> buttons;
    for (auto* child : alert->getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            buttons.add (child);
    if (buttons.size() < 2)
        ok = dialogStepFailed ("the " + language + " alert has fewer than two buttons");
    else if (buttons[0]->getBounds().intersects (buttons[1]->getBounds()))
        ok = dialogStepFailed ("the " + language + " alert's buttons overlap");

    if (! saveComponentSnapshotPng (*alert, folder.getChildFile ("confirmation-" + language + ".png"), 2.0f))
        ok = dialogStepFailed ("confirmation-" + language + ".png was not written");
    return ok;
}

//==============================================================================
// What the first picker's callbacks record.
struct DialogPickerRecord
{
    juce::String modelId { "local/claude-cli" };
    juce::String effort;
    int closeCount = 0;
};

std::vector<ModelPickerEntry> dialogPickerEntries()
{
    return { { "google/gemini", "Gemini 3 Flash", "Google", false, true },
             { "openai/gpt-6-astra", "GPT-6 Astra", "OpenAI", false, true },
             { "anthropic/opus", "Claude Opus 5", "Anthropic", false, true },
             { "openai/gpt-5.6-luna", "GPT-5.6 Luna", "OpenAI", false, true },
             { "local/claude-cli", "Claude Code", "Anthropic", true, true },
             { "local/unavailable", "Unavailable", "Other", true, false } };
}

void clickDialogButton (juce::Button& button)
{
    if (button.onClick)
        button.onClick();
}

void typeDialogPickerSearch (juce::TextEditor& search, const juce::String& text)
{
    search.setText (text, false);
    if (search.onTextChange)
        search.onTextChange();
}

bool pickerChildrenFitAndSectionButtonsAreLarge (AIModelPicker& picker)
{
    if (! dialogChildrenInside (picker, true))
        return dialogStepFailed ("a visible picker child lies outside the picker");
    for (auto* child : picker.getChildren())
        if (child->getComponentID().startsWith ("connections-") && (child->getHeight() < 44 || child->getWidth() < 200))
            return dialogStepFailed (child->getComponentID() + " is smaller than 200 x 44");
    return true;
}

// Row 0 drawn normally, hovered and after the pointer left: the hover fill shows at (8, 20), the
// white text stays white, and leaving restores the normal look.
bool rowHoverLooksRight (juce::Component& row)
{
    const auto snapshot = [&row] { return row.createComponentSnapshot (row.getLocalBounds(), true, 1.0f); };
    const auto normal = snapshot();
    row.mouseEnter (dialogMouseEvent (row, { 20.0f, 20.0f }, 0));
    const auto hover = snapshot();
    row.mouseExit (dialogMouseEvent (row, { 20.0f, 20.0f }, 0));
    const auto after = snapshot();

    if (normal.getWidth() <= 8 || normal.getHeight() <= 20)
        return dialogStepFailed ("model row 0 is too small to check its hover look");
    if (hover.getPixelAt (8, 20) == normal.getPixelAt (8, 20))
        return dialogStepFailed ("hovering model row 0 changes nothing at (8, 20)");
    for (int y = 0; y < normal.getHeight(); ++y)
        for (int x = 0; x < normal.getWidth(); ++x)
            if (normal.getPixelAt (x, y) == juce::Colours::white && hover.getPixelAt (x, y) != juce::Colours::white)
                return dialogStepFailed ("hovering model row 0 dims its white text");
    if (after.getPixelAt (8, 20) != normal.getPixelAt (8, 20))
        return dialogStepFailed ("model row 0 keeps its hover look after the pointer left");
    return true;
}

bool runDialogFirstPicker (const juce::File& folder)
{
    DialogPickerRecord record;
    const auto onSelect = [&record] (const juce::String& text)
    {
        if (text.startsWith ("__effort__/"))
            record.effort = text.fromFirstOccurrenceOf ("/", false, false);
        else
            record.modelId = text;
    };
    const auto onClose = [&record] { ++record.closeCount; };
    const auto effortState = [&record]
    {
        return AIModelPicker::EffortState { { "low", "medium", "high", "xhigh", "max" }, record.effort };
    };

    AIModelPicker picker (dialogPickerEntries(), "local/claude-cli", onSelect, 480, onClose, effortState, false);

    auto* subscription = dialogChildWithId<juce::Button> (picker, "connections-subscription");
    auto* external = dialogChildWithId<juce::Button> (picker, "connections-external");
    if (subscription == nullptr || external == nullptr)
        return dialogStepFailed ("the picker has no section buttons");

    // The picker's own order: within a provider the higher version first, so GPT-6 before GPT-5.6.
    const juce::StringArray subscriptionOrder { "openai/gpt-6-astra", "openai/gpt-5.6-luna", "anthropic/opus", "google/gemini" };
    if (picker.getNumRows() != 4)
        return dialogStepFailed ("the subscription section shows " + juce::String (picker.getNumRows()) + " rows, not 4");
    for (int row = 0; row < subscriptionOrder.size(); ++row)
    {
        picker.chooseRow (row, false);
        if (record.modelId != subscriptionOrder[row] || record.closeCount != 0)
            return dialogStepFailed ("choosing subscription row " + juce::String (row) + " recorded " + record.modelId);
    }

    clickDialogButton (*external);
    if (picker.getNumRows() != 2)
        return dialogStepFailed ("the other connections show " + juce::String (picker.getNumRows()) + " rows, not 2");
    picker.chooseRow (1, true);
    if (record.modelId != subscriptionOrder[3] || record.closeCount != 0)
        return dialogStepFailed ("choosing the unavailable row changed something");
    picker.chooseRow (0, true);
    if (record.modelId != "local/claude-cli" || record.closeCount != 1)
        return dialogStepFailed ("choosing Claude Code with close did not record it and close");

    clickDialogButton (*subscription);
    picker.chooseRow (1, false);

    auto* high = dialogChildWithId<AIModelPicker::EffortButton> (picker, "effort-high");
    if (high == nullptr)
        return dialogStepFailed ("the picker has no effort-high button");
    clickDialogButton (*high);
    if (record.effort != "high" || record.closeCount != 1)
        return dialogStepFailed ("clicking effort-high recorded \"" + record.effort + "\"");
    high->mouseDoubleClick (dialogMouseEvent (*high, { 20.0f, 20.0f }, 2));
    if (record.effort != "high" || record.closeCount != 2)
        return dialogStepFailed ("double-clicking effort-high did not choose it and close");

    auto* list = dialogChildWithId<juce::ListBox> (picker, "model-list");
    auto* search = dialogChildWithId<juce::TextEditor> (picker, "model-search");
    if (list == nullptr || search == nullptr)
        return dialogStepFailed ("the picker has no model-list or model-search");
    if (! (search->getY() > subscription->getBottom() && search->getBottom() < list->getY()))
        return dialogStepFailed ("the search box is not between the section buttons and the list");
    if (! pickerChildrenFitAndSectionButtonsAreLarge (picker))
        return false;

    auto* row = list->getComponentForRowNumber (0);
    if (row == nullptr)
        return dialogStepFailed ("model row 0 has no component");
    if (row->getMouseCursor() != juce::MouseCursor (juce::MouseCursor::PointingHandCursor))
        return dialogStepFailed ("model row 0 does not show the pointing hand");
    if (! rowHoverLooksRight (*row))
        return false;

    row->mouseUp (dialogMouseEvent (*row, { 20.0f, 20.0f }, 1));
    if (record.modelId != subscriptionOrder[0] || record.closeCount != 2)
        return dialogStepFailed ("a single click on row 0 recorded " + record.modelId + " or closed");
    row->mouseUp (dialogMouseEvent (*row, { 20.0f, 20.0f }, 2));
    if (record.closeCount != 3)
        return dialogStepFailed ("a double click on row 0 did not close");

    picker.chooseRow (1, false);
    if (auto* hovered = list->getComponentForRowNumber (0))
        hovered->mouseEnter (dialogMouseEvent (*hovered, { 20.0f, 20.0f }, 0));

    typeDialogPickerSearch (*search, "claude");
    if (picker.getNumRows() != 2)
        return dialogStepFailed ("\"claude\" shows " + juce::String (picker.getNumRows()) + " rows, not 2");
    typeDialogPickerSearch (*search, "local/claude");
    if (picker.getNumRows() != 1)
        return dialogStepFailed ("\"local/claude\" shows " + juce::String (picker.getNumRows()) + " rows, not 1");
    picker.chooseRow (0, false);
    if (record.modelId != "local/claude-cli")
        return dialogStepFailed ("the search hit recorded " + record.modelId);
    typeDialogPickerSearch (*search, {});
    if (picker.getNumRows() != 4)
        return dialogStepFailed ("a cleared search shows " + juce::String (picker.getNumRows()) + " rows, not 4");

    if (! saveComponentSnapshotPng (picker, folder.getChildFile ("model-picker.png"), 2.0f))
        return dialogStepFailed ("model-picker.png was not written");
    clickDialogButton (*external);
    if (! saveComponentSnapshotPng (picker, folder.getChildFile ("model-picker-external.png"), 2.0f))
        return dialogStepFailed ("model-picker-external.png was not written");
    return true;
}

bool runDialogProviderPicker (const juce::File& folder)
{
    juce::String chosen;
    std::vector<ModelPickerEntry> entries { { "vendor/model-one", "Model One", "vendor/model-one", true, true },
                                            { "vendor/model-two", "Model Two", "vendor/model-two", true, true } };
    AIModelPicker picker (std::move (entries), {}, [&chosen] (const juce::String& id) { chosen = id; }, 400, [] {}, {}, true);

    auto* search = dialogChildWithId<juce::TextEditor> (picker, "model-search");
    if (search == nullptr)
        return dialogStepFailed ("the provider picker has no model-search");
    for (auto* child : picker.getChildren())
        if (child->getComponentID().startsWith ("connections-") && child->isVisible())
            return dialogStepFailed ("the provider picker shows " + child->getComponentID());
    if (picker.getNumRows() != 2)
        return dialogStepFailed ("the provider picker shows " + juce::String (picker.getNumRows()) + " rows, not 2");

    typeDialogPickerSearch (*search, "MODEL-TWO");
    if (picker.getNumRows() != 1)
        return dialogStepFailed ("\"MODEL-TWO\" shows " + juce::String (picker.getNumRows()) + " rows, not 1");
    picker.chooseRow (0, false);
    if (chosen != "vendor/model-two")
        return dialogStepFailed ("the provider search hit recorded " + chosen);
    typeDialogPickerSearch (*search, "missing");
    if (picker.getNumRows() != 0)
        return dialogStepFailed ("\"missing\" shows " + juce::String (picker.getNumRows()) + " rows, not 0");
    typeDialogPickerSearch (*search, {});
    if (! saveComponentSnapshotPng (picker, folder.getChildFile ("provider-model-search.png"), 2.0f))
        return dialogStepFailed ("provider-model-search.png was not written");
    return true;
}

//==============================================================================
bool promptFontSettingRuleHolds()
{
    juce::PropertySet settings;
    settings.setValue ("ui.promptFontSize4", 11);
    if (readPromptFontSize (settings) != 16.0f)
        return dialogStepFailed ("the old prompt size key was read");
    settings.setValue ("ui.promptFontSize5", 24);
    if (readPromptFontSize (settings) != 24.0f)
        return dialogStepFailed ("a stored prompt size of 24 did not read as 24");
    settings.setValue ("ui.promptFontSize5", 99);
    if (readPromptFontSize (settings) != 28.0f)
        return dialogStepFailed ("a stored prompt size of 99 did not read as 28");
    settings.removeValue ("ui.promptFontSize5");
    if (readPromptFontSize (settings) != 16.0f)
        return dialogStepFailed ("a removed prompt size did not read as 16");
    return true;
}

bool requestModeTextsRoundTrip()
{
    for (int mode = 1; mode <= 5; ++mode)
        if (parseAIRequestMode (storedRequestModeName (mode).trim().toLowerCase()) != mode)
            return dialogStepFailed ("the mode text of " + juce::String (mode) + " does not map back");
    if (parseAIRequestMode ("chat") != 3 || parseAIRequestMode ("unknown") != 3)
        return dialogStepFailed ("\"chat\" or \"unknown\" is not the Auto mode");
    return true;
}
} // namespace

bool runModelPickerSmoke (const juce::File& folder)
{
    return requestModeTextsRoundTrip() && runDialogFirstPicker (folder) && runDialogProviderPicker (folder);
}

bool runPromptFontSizeSmoke (const juce::File& folder)
{
    if (! promptFontSettingRuleHolds())
        return false;

    const juce::String sample ("Keep the current piano part unchanged.\n"
                               "Add strings and woodwinds on separate tracks to create a rich orchestral arrangement.");
    AIPanelComponent::PromptEditor editor;
    configurePromptEditor (editor, 16.0f);
    editor.setText (sample, false);

    const auto save = [&editor, &folder] (const juce::String& name)
    {
        return saveComponentSnapshotPng (editor, folder.getChildFile (name), 2.0f)
                   || dialogStepFailed (name + " was not written");
    };

    for (const int width : { 340, 480 })
    {
        const auto suffix = juce::String (width) + ".png";
        editor.setSize (width, 220);
        applyPromptEditorFontSize (editor, 16.0f);
        const int smallHeight = editor.getTextHeight();
        if (editor.getFont().getHeight() != 16.0f || smallHeight <= 16)
            return dialogStepFailed ("the prompt editor at size 16 and width " + juce::String (width) + " is wrong");
        if (! save ("prompt-16-" + suffix))
            return false;
        applyPromptEditorFontSize (editor, 28.0f);
        if (editor.getFont().getHeight() != 28.0f || editor.getTextHeight() <= smallHeight || editor.getText() != sample)
            return dialogStepFailed ("the prompt editor at size 28 and width " + juce::String (width) + " is wrong");
        if (! save ("prompt-28-" + suffix))
            return false;
    }

    applyPromptEditorFontSize (editor, 16.0f);
    const juce::String japanese (juce::CharPointer_UTF8 ("曲の長さは変えないで。"));
    editor.moveCaretToEnd();
    editor.insertTextAtCaret ("\n" + japanese);
    if (! editor.getText().endsWith (japanese))
        return dialogStepFailed ("the Japanese line was not inserted at the end");
    if (! save ("prompt-mixed-language.png"))
        return false;

    juce::String longText;
    for (int i = 0; i < 30; ++i)
        longText << sample;
    editor.setText (longText, false);
    if (editor.getTextHeight() <= editor.getHeight())
        return dialogStepFailed ("the long prompt does not exceed the editor's height");
    editor.moveCaretToEnd();
    if (! save ("prompt-long-scroll.png"))
        return false;

    editor.setText ({}, false);
    editor.setSize (340, 118);
    if (! save ("prompt-placeholder.png"))
        return false;

    if (editor.isOnDesktop())
        return dialogStepFailed ("the prompt editor is on the desktop");
    return true;
}

bool runDialogStyleSmoke()
{
    // Without a display no component can be measured or pictured.
    if (! isWindowDisplayAvailable())
    {
        std::cout << "Dialog style smoke: FAIL (no display)" << std::endl;
        return false;
    }

    auto lookAndFeel = std::make_unique<JapaneseLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("docs").getChildFile ("dialog-style-smoke");
    bool alertsPass = folder.createDirectory().wasOk() || dialogStepFailed ("cannot create " + folder.getFullPathName());
    for (const bool japanese : { false, true })
        alertsPass = checkConfirmationAlert (*lookAndFeel, folder, japanese) && alertsPass;

    const bool pickerPass = runModelPickerSmoke (folder) && alertsPass;
    const bool promptPass = runPromptFontSizeSmoke (folder);
    std::cout << "Prompt editor windowless smoke: " << (promptPass ? "PASS" : "FAIL") << std::endl;

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    const bool passed = promptPass && pickerPass;
    std::cout << "Dialog style smoke: " << (passed ? "PASS" : "FAIL") << std::endl;
    return passed;
}
