#include "settings/PluginSettingsPage.h"

#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "plugins/PluginHost.h"
#include "settings/PluginListComponent.h"
#include "settings/SettingsUi.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour pluginPageAccent { 0xfff3a13a };

void stylePluginPageButton (juce::TextButton& button, juce::Colour colour, juce::Colour text)
{
    SettingsUi::styleSettingsButton (button, colour, text);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
} // namespace

juce::String joinFolderLines (const juce::FileSearchPath& folders)
{
    juce::StringArray lines;
    for (int i = 0; i < folders.getNumPaths(); ++i)
        lines.add (folders[i].getFullPathName());
    return lines.joinIntoString ("\n");
}

juce::FileSearchPath parseFolderLines (const juce::String& text)
{
    juce::FileSearchPath folders;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.isNotEmpty())
            folders.add (juce::File (line));
    }
    return folders;
}

//==============================================================================
PluginSettingsPage::PluginSettingsPage (MainComponent& ownerToUse) : owner (ownerToUse)
{
    setComponentID ("pluginSettings");

    titleLabel.setText (uiText ("Plugin Management", "プラグイン管理"), juce::dontSendNotification);
    SettingsUi::stylePageTitle (titleLabel);
    foldersHeading.setText (uiText ("Scan Folders", "スキャンフォルダー"), juce::dontSendNotification);
    SettingsUi::styleSectionHeading (foldersHeading);

    folderEditor.setComponentID ("pluginFolders");
    folderEditor.setMultiLine (true, true);
    folderEditor.setReturnKeyStartsNewLine (true);
    folderEditor.setScrollbarsShown (false);
    folderEditor.setReadOnly (true);
    SettingsUi::styleTextEditor (folderEditor, {});
    folderEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1a1a1c));
    folderEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    folderEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    folderEditor.setFont (themeFont (16.0f));

    recommendedButton.setButtonText (uiText ("Recommended Folders", "推奨フォルダー"));
    editButton.setButtonText (uiText ("Edit", "編集"));
    scanButton.setButtonText (uiText ("Scan VST", "VSTをスキャン"));
    stylePluginPageButton (recommendedButton, juce::Colour (0xff27272b), juce::Colour (0xffe6e6e9));
    stylePluginPageButton (editButton, juce::Colour (0xff27272b), juce::Colour (0xffe6e6e9));
    stylePluginPageButton (scanButton, pluginPageAccent, juce::Colour (0xff0e0e10));

    SettingsUi::styleBodyLabel (statusLabel);
    statusLabel.setColour (juce::Label::textColourId, pluginPageAccent.brighter (0.2f));

    pluginList = std::make_unique<PluginListComponent> (owner);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &statusLabel, &scanButton, &foldersHeading,
                                                                 &recommendedButton, &editButton, &folderEditor, pluginList.get() })
        addAndMakeVisible (child);

    recommendedButton.onClick = [this] { useRecommendedFolders(); };
    editButton.onClick = [this] { toggleEditing(); };
    scanButton.onClick = [this] { startScan(); };

    loadFolders();
    updateStatusLabel();
    owner.getPluginHost().addChangeListener (this);
    owner.getPluginHost().knownPlugins.addChangeListener (this);
    updateScanState();
}

PluginSettingsPage::~PluginSettingsPage()
{
    // The settings window can outlive the editor that opened it.
    if (ownerAlive != nullptr)
    {
        owner.getPluginHost().removeChangeListener (this);
        owner.getPluginHost().knownPlugins.removeChangeListener (this);
    }
}

//==============================================================================
void PluginSettingsPage::loadFolders()
{
    juce::String value;
    {
        auto settings = SettingsUi::openSettingsForWriting();
        value = settings->getValue ("plugins.vstFolders");
        if (value.trim().isEmpty() && settings->isValidFile())
            value = settings->getValue ("plugins.vst3Folders");
    }

    // Recommended folders shown on a first visit are stored only by Save, Scan or Recommended.
    folderEditor.setText (value.trim().isNotEmpty() ? value : joinFolderLines (getRecommendedFolders()),
                          juce::dontSendNotification);
}

void PluginSettingsPage::saveFolders()
{
    auto settings = SettingsUi::openSettingsForWriting();
    if (! settings->isValidFile())
        return;
    settings->setValue ("plugins.vstFolders", folderEditor.getText().trim());
    savePropertiesIfNeeded (*settings);
}

juce::FileSearchPath PluginSettingsPage::getRecommendedFolders() const
{
    return owner.getPluginHost().getRecommendedScanFolders();
}

void PluginSettingsPage::useRecommendedFolders()
{
    folderEditor.setText (joinFolderLines (getRecommendedFolders()), juce::dontSendNotification);
    saveFolders();
    updateStatusLabel();
}

void PluginSettingsPage::toggleEditing()
{
    if (folderEditor.isReadOnly())
    {
        folderEditor.setReadOnly (false);
        editButton.setButtonText (uiText ("Save", "保存"));
        folderEditor.grabKeyboardFocus();
        return;
    }
    folderEditor.setReadOnly (true);
    editButton.setButtonText (uiText ("Edit", "編集"));
    saveFolders();
    updateStatusLabel();
}

void PluginSettingsPage::startScan()
{
    folderEditor.setReadOnly (true);
    editButton.setButtonText (uiText ("Edit", "編集"));
    saveFolders();

    if (parseFolderLines (folderEditor.getText()).getNumPaths() == 0)
    {
        const auto title = uiText ("No Folders Set", "フォルダー未設定");
        const auto message = uiText ("Specify at least one VST folder before scanning.",
                                     "スキャン前に少なくとも1つのVSTフォルダーを指定してください。");
        if (owner.showAlert)
            owner.showAlert (title, message);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message, {}, this);
        return;
    }

    // The host reads the folders from the key just saved.
    owner.getPluginHost().startBackgroundScan (false);
}

void PluginSettingsPage::updateScanState()
{
    auto& host = owner.getPluginHost();
    const bool scanning = host.isScanning();
    for (auto* button : { &scanButton, &recommendedButton, &editButton })
        button->setEnabled (! scanning);
    scanButton.setButtonText (scanning ? uiText ("Scanning...", "スキャン中...") : uiText ("Scan VST", "VSTをスキャン"));

    const auto status = host.getScanStatusText();
    if (status.isEmpty())
    {
        updateStatusLabel();
        return;
    }
    statusLabel.setText (status, juce::dontSendNotification);
    statusLabel.setTooltip (status);
}

void PluginSettingsPage::updateStatusLabel()
{
    auto& host = owner.getPluginHost();
    if (host.isPluginListSaved())
    {
        statusLabel.setColour (juce::Label::textColourId, pluginPageAccent.brighter (0.2f));
        statusLabel.setText (uiText ("Scan results saved", "スキャン結果を保存済み") + "  "
                                 + uiCount (host.knownPlugins.getNumTypes(), "%1 plugin|%1 plugins", "%1 件"),
                             juce::dontSendNotification);
    }
    else
    {
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffef4444));
        statusLabel.setText (uiText ("Could not save scan results", "スキャン結果を保存できませんでした"), juce::dontSendNotification);
    }
}

void PluginSettingsPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &owner.getPluginHost().knownPlugins)
        pluginList->refreshList();
    updateScanState();
}

//==============================================================================
void PluginSettingsPage::paint (juce::Graphics& g)
{
    SettingsUi::paintCard (g, folderCardBounds, juce::Colours::transparentBlack);
}

void PluginSettingsPage::resized()
{
    auto area = getLocalBounds().reduced (18);
    const int W = area.getWidth();

    const int hh = juce::jmin (46, area.getHeight());
    auto header = area.removeFromTop (hh);
    titleLabel.setBounds (header.removeFromLeft (juce::jmin (300, W)));
    scanButton.setBounds (header.removeFromRight (juce::jmin (176, header.getWidth())).withTrimmedTop (1).withHeight (juce::jmax (0, hh - 2)));
    header.removeFromRight (juce::jmin (16, header.getWidth()));
    statusLabel.setBounds (header);

    area.removeFromTop (juce::jmin (10, area.getHeight()));
    folderCardBounds = area.removeFromTop (juce::jmin (142, area.getHeight()));

    auto card = folderCardBounds.withTrimmedLeft (14).withTrimmedRight (14).withTrimmedTop (10);
    card.setWidth (juce::jmax (0, folderCardBounds.getWidth() - 28));
    const int th = juce::jmax (0, juce::jmin (38, folderCardBounds.getHeight() - 20));
    auto headingRow = card.removeFromTop (th);
    foldersHeading.setBounds (headingRow.withWidth (juce::jmin (260, card.getWidth())));
    auto buttons = headingRow.withTrimmedTop (1).withHeight (juce::jmax (0, th - 2));
    editButton.setBounds (buttons.removeFromRight (juce::jmin (92, buttons.getWidth())));
    buttons.removeFromRight (juce::jmin (8, buttons.getWidth()));
    recommendedButton.setBounds (buttons.removeFromRight (juce::jmin (154, buttons.getWidth())));
    card.removeFromTop (juce::jmin (4, card.getHeight()));
    card.setBottom (juce::jmax (card.getY(), folderCardBounds.getBottom() - 10));
    folderEditor.setBounds (card);

    area.removeFromTop (juce::jmin (12, area.getHeight()));
    pluginList->setBounds (area);
}
