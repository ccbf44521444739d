// The attach menu and the file chooser of the prompt's attachments. Message thread; the menu and
// the chooser answer asynchronously and hold only a weak reference to the panel.
#include "ai/panel/AIPanelComponent.h"

#include "core/Localisation.h"

namespace
{
constexpr int attachFilesId = 1;
constexpr int clearAllId = 2;
constexpr int removeFirstId = 100;
} // namespace

void AIPanelComponent::showAttachMenu()
{
    if (pendingAttachments.empty())
    {
        chooseAttachments();
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (attachFilesId, uiText ("Attach files...", "ファイルを添付..."));
    for (size_t i = 0; i < pendingAttachments.size(); ++i)
        menu.addItem (removeFirstId + (int) i,
                      juce::String::fromUTF8 ("\xe2\x9c\x95 ") + pendingAttachments[i].getFileName());
    menu.addSeparator();
    menu.addItem (clearAllId, uiText ("Clear all attachments", "添付をすべて削除"));

    juce::WeakReference<juce::Component> weak (this);
    auto onResult = [weak] (int result)
    {
        auto* panel = panelFromWeakReference (weak);
        if (panel == nullptr || result == 0)
            return;
        if (result == attachFilesId)
            panel->chooseAttachments();
        else if (result == clearAllId)
            panel->pendingAttachments.clear();
        else if (const auto index = (size_t) (result - removeFirstId);
                 result >= removeFirstId && index < panel->pendingAttachments.size())
            panel->pendingAttachments.erase (panel->pendingAttachments.begin() + (std::ptrdiff_t) index);
        panel->refreshChatHeader();
    };

    if (attachMenuAnswer != nullptr)
    {
        onResult (attachMenuAnswer (menu));
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&attachButton), onResult);
}

void AIPanelComponent::chooseAttachments()
{
    const auto title = uiText ("Attach files (text / MIDI / image / audio)", "ファイルを添付 (テキスト / MIDI / 画像 / 音声)");
    juce::WeakReference<juce::Component> weak (this);
    auto onChosen = [weak] (const juce::Array<juce::File>& chosen)
    {
        auto* panel = panelFromWeakReference (weak);
        if (panel == nullptr)
            return;
        for (const auto& file : chosen)
            if (file.existsAsFile())
                panel->pendingAttachments.push_back (file);
        panel->refreshChatHeader();
    };

    if (fileChooserAnswer != nullptr)
    {
        onChosen (fileChooserAnswer (title));
        return;
    }

    attachmentChooser = std::make_unique<juce::FileChooser> (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                             juce::String(), true);
    attachmentChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::canSelectMultipleItems,
                                    [onChosen] (const juce::FileChooser& chooser) { onChosen (chooser.getResults()); });
}
