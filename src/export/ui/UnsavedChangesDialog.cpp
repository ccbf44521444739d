#include "export/ui/UnsavedChangesDialog.h"

#include "core/Localisation.h"

UnsavedChangesTexts makeUnsavedChangesTexts (const juce::File& projectFile)
{
    UnsavedChangesTexts t;
    t.title = uiText ("Unsaved Changes", "未保存の変更");
    t.message = uiText ("This project contains changes that have not been saved.", "このプロジェクトには保存されていない変更があります。");
    t.question = uiText ("Would you like to save before continuing?", "続行する前に保存しますか？");
    t.destinationLabel = uiText ("Save destination", "保存先");
    t.destination = projectFile != juce::File() ? projectFile.getFullPathName() : juce::String ("Documents / Velmora / Projects");
    t.cancel = uiText ("Cancel", "キャンセル");
    t.discard = uiText ("Discard", "破棄");
    t.save = uiText ("Save", "保存");
    return t;
}

int UnsavedChangesDialog::runModal (juce::Component* parent, const UnsavedChangesTexts& texts)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::AlertWindow window (texts.title,
                              texts.message + "\n" + texts.question + "\n\n" + texts.destinationLabel + ": " + texts.destination,
                              juce::MessageBoxIconType::WarningIcon, parent);
    // Button results: Save 1 (Return), Discard 2, Cancel 0 (Escape).
    window.addButton (texts.save, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton (texts.discard, 2);
    window.addButton (texts.cancel, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    const std::pair<juce::String, juce::String> tips[] = {
        { texts.cancel, uiText ("Return without continuing", "続行せずに戻る") },
        { texts.discard, uiText ("Continue without saving", "保存せずに続行") },
        { texts.save, uiText ("Save the project and continue", "プロジェクトを保存して続行") },
    };
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            for (const auto& [text, tip] : tips)
                if (button->getButtonText() == text)
                    button->setTooltip (tip);
    return window.runModalLoop();
#else
    juce::ignoreUnused (parent, texts);
    return 0;
#endif
}
