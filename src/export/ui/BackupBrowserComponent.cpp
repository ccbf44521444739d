#include "BackupBrowserComponent.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

namespace
{
using namespace Theme::Palette;

constexpr int rowHeight = 44;

// Takes a band of up to `amount` pixels, never more than is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop (juce::jmin (amount, area.getHeight()));
}

juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromBottom (juce::jmin (amount, area.getHeight()));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromRight (juce::jmin (amount, area.getWidth()));
}
} // namespace

BackupBrowserComponent::BackupBrowserComponent (Owner& ownerToUse) : owner (ownerToUse)
{
    titleLabel.setText (uiText ("Backup History", "バックアップ履歴"), juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    for (auto* label : { &folderLabel, &statusLabel })
    {
        label->setFont (themeFont (12.0f));
        label->setJustificationType (juce::Justification::centredLeft);
    }
    folderLabel.setColour (juce::Label::textColourId, textSubtle);
    statusLabel.setColour (juce::Label::textColourId, textSoft);

    listBox.setName ("Backup List");
    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, backgroundWidget);
    listBox.setColour (juce::ListBox::outlineColourId, textDim.withAlpha (0.25f));
    listBox.setOutlineThickness (1);

    previewEditor.setReadOnly (true);
    previewEditor.setMultiLine (true, true);
    previewEditor.setScrollbarsShown (true);
    previewEditor.setColour (juce::TextEditor::backgroundColourId, backgroundWidget);
    previewEditor.setColour (juce::TextEditor::textColourId, textPrimary);
    previewEditor.setColour (juce::TextEditor::outlineColourId, textDim.withAlpha (0.25f));

    const std::pair<juce::TextButton*, juce::String> captions[] = {
        { &refreshButton, uiText ("Refresh", "更新") },
        { &openFolderButton, uiText ("Open Folder", "フォルダーを開く") },
        { &restoreButton, uiText ("Restore", "復元") },
        { &closeButton, uiText ("Close", "閉じる") },
    };
    for (const auto& [button, caption] : captions)
    {
        button->setButtonText (caption);
        const auto isRestore = button == &restoreButton;
        button->setColour (juce::TextButton::buttonColourId, isRestore ? textFaint : buttonBackground);
        button->setColour (juce::TextButton::textColourOffId, isRestore ? juce::Colours::white : textSoft);
    }

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &folderLabel, &statusLabel, &listBox, &previewEditor,
                                                                 &refreshButton, &openFolderButton, &restoreButton, &closeButton })
        addAndMakeVisible (child);

    restoreButton.setEnabled (false);

    refreshButton.onClick = [this] { refresh(); };
    openFolderButton.onClick = [this] { openFolder(); };
    restoreButton.onClick = [this] { restoreSelected(); };
    closeButton.onClick = [this] { setVisible (false); };

    askToRestore = [this] (const juce::String& title, const juce::String& message)
    {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message,
                                                   uiText ("Restore", "復元"), uiText ("Cancel", "キャンセル"), this);
    };
    showRestoreFailure = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };
    revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };
}

BackupBrowserComponent::~BackupBrowserComponent()
{
    listBox.setModel (nullptr);
}

void BackupBrowserComponent::show()
{
    refresh();
    setVisible (true);
    toFront (true);
}

void BackupBrowserComponent::refresh()
{
    auto& manager = owner.getBackupManager();
    items = manager.listBackups();
    folderLabel.setText (uiText ("Folder: ", "フォルダ: ") + manager.backupFolder().getFullPathName(), juce::dontSendNotification);
    listBox.updateContent();
    listBox.repaint();

    if (! items.isEmpty())
    {
        statusLabel.setText (uiCount (items.size(), "%1 backup found. Select it to preview.|%1 backups found. Select one to preview.",
                                     "%1 件のバックアップがあります。選択するとプレビューします。"),
                             juce::dontSendNotification);
        listBox.selectRow (0, false, true);
        updatePreview();
        return;
    }

    statusLabel.setText (uiText ("No backups found for the current project.", "現在のプロジェクトのバックアップはありません。"), juce::dontSendNotification);
    // The interval the program keeps, the one General shows.
    const int minutes = owner.getAutosaveMinutes();
    previewEditor.setText (minutes > 0 ? uiText ("Create edits (or apply AI) and wait for the automatic backup (every %1 min, set in General), then refresh.",
                                                 "編集（または AI の適用）を行い、自動バックアップ（%1 分ごと、［一般］で設定）を待ってから更新してください。")
                                             .replace ("%1", juce::String (minutes))
                                       : uiText ("Automatic backups are off. Turn them on in General, then refresh.",
                                                 "自動バックアップはオフです。［一般］でオンにしてから更新してください。"),
                           false);
    restoreButton.setEnabled (false);
}

int BackupBrowserComponent::selectedItem() const
{
    const auto row = listBox.getSelectedRow (0);
    return row >= 0 && row < items.size() ? row : -1;
}

void BackupBrowserComponent::updatePreview()
{
    const auto row = selectedItem();
    if (row < 0)
    {
        previewEditor.setText (uiText ("Select a backup to preview.", "プレビューするバックアップを選択してください。"), false);
        restoreButton.setEnabled (false);
        return;
    }

    const auto entry = ProjectBackupManager::describeBackup (items[row].file);
    if (entry.valid)
    {
        previewEditor.setText (entry.details, false);
        statusLabel.setText (uiText ("Previewing: ", "プレビュー中: ") + formatBackupListRow (items[row]), juce::dontSendNotification);
        restoreButton.setEnabled (true);
        return;
    }

    previewEditor.setText (uiText ("Failed to preview backup.", "バックアップをプレビューできませんでした。") + "\n\n" + entry.error, false);
    statusLabel.setText (uiText ("Preview failed for selected backup.", "選択したバックアップのプレビューに失敗しました。"), juce::dontSendNotification);
    restoreButton.setEnabled (false);
}

void BackupBrowserComponent::restoreSelected()
{
    const auto row = selectedItem();
    if (row < 0)
        return;
    const auto item = items[row];

    if (! owner.getBackupBrowserListener().confirmReplaceProject())
        return;

    const auto message = uiText ("Restore the selected backup?", "選択したバックアップを復元しますか？") + "\n\n" + formatBackupListRow (item)
                         + "\n\n" + uiText ("Current project state will be replaced.", "現在のプロジェクトの状態は置き換えられます。");
    if (! askToRestore (uiText ("Restore Backup", "バックアップの復元"), message))
        return;

    if (owner.restoreBackup (item.file))
    {
        setVisible (false);
        return;
    }
    showRestoreFailure (uiText ("Restore Failed", "復元に失敗しました"),
                        uiText ("Could not restore the selected backup.", "選択したバックアップを復元できませんでした。"));
}

void BackupBrowserComponent::openFolder()
{
    const auto folder = owner.getBackupManager().backupFolder();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;
    revealFolder (folder);
}

void BackupBrowserComponent::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (takeTop (area, 24));
    folderLabel.setBounds (takeTop (area, 18));
    takeTop (area, 6);
    statusLabel.setBounds (takeTop (area, 18));
    takeTop (area, 8);

    auto buttons = takeBottom (area, 34);
    const auto listWidth = juce::jmin (area.getWidth(), (int) (area.getWidth() * 0.52));
    listBox.setBounds (area.removeFromLeft (juce::jmax (0, juce::jmin (listWidth - 8, area.getWidth()))));
    area.removeFromLeft (juce::jmin (8, area.getWidth()));
    area.removeFromLeft (juce::jmin (8, area.getWidth()));
    previewEditor.setBounds (area);

    const std::pair<juce::TextButton*, int> row[] = { { &closeButton, 90 }, { &restoreButton, 100 }, { &openFolderButton, 110 }, { &refreshButton, 86 } };
    bool first = true;
    for (const auto& [button, width] : row)
    {
        if (! first)
            takeRight (buttons, 8);
        first = false;
        button->setBounds (takeRight (buttons, width));
    }
}

void BackupBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundCard);
    g.setColour (textDim.withAlpha (0.25f));
    g.drawRect (getLocalBounds(), 1);

    const auto innerHeight = juce::jmax (0, getHeight() - 32);
    const auto x = 16 + (int) (juce::jmax (0, getWidth() - 32) * 0.52);
    g.setColour (textDim.withAlpha (0.18f));
    g.drawVerticalLine (x, (float) (16 + juce::jmin (innerHeight, 68)), (float) (16 + innerHeight));
}

int BackupBrowserComponent::getNumRows()
{
    return items.size();
}

void BackupBrowserComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
    {
        g.fillAll (backgroundHover.interpolatedWith (accentBase, 0.12f));
        g.setColour (accentBase);
        g.fillRect (0, 3, 3, juce::jmax (0, height - 6));
    }
    else if (row % 2 == 1)
    {
        g.fillAll (backgroundWindow.withAlpha (0.35f));
    }

    if (row < 0 || row >= items.size())
        return;

    const auto& item = items.getReference (row);
    const auto textWidth = juce::jmax (0, width - 20);
    const auto firstHeight = juce::jmin (height - 10, 18);
    g.setColour (textPrimary);
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (formatBackupListRow (item), 10, 5, textWidth, firstHeight, juce::Justification::centredLeft, true);
    g.setColour (textSubtle);
    g.setFont (themeFont (12.0f));
    g.drawText (item.file.getFileName(), 10, 5 + firstHeight, textWidth, juce::jmax (0, height - 10 - firstHeight),
                juce::Justification::centredLeft, true);
}

void BackupBrowserComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    listBox.selectRow (row, false, true);
    restoreSelected();
}

void BackupBrowserComponent::selectedRowsChanged (int)
{
    updatePreview();
}
