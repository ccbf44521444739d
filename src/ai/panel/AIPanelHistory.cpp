// The generation history in the panel: recording, loading and saving through the process-wide
// list, the History page's rows, details and its three actions. Message thread only.
#include "ai/panel/AIPanelComponent.h"
#include "platform/RegularFileOpen.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/models/PanelSettingValues.h"
#include "ai/service/sessions/GenerationHistory.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "export/ProjectBackupManager.h"
#include "model/AtomicFile.h"
#include "ui/Theme.h"

#include <filesystem>

namespace
{
const char* const historyFormatNames[] = { "json", "markdown_kv", "markdown_blueprint", "lane_score", "compact_pitch", "midi_csv" };

juce::String historyFormatName (int format)
{
    return juce::isPositiveAndBelow (format, 6) ? juce::String (historyFormatNames[format]) : juce::String ("midi_csv");
}

juce::String historyText (const juce::var& entry, const char* key)
{
    return entry.getProperty (key, {}).toString();
}

// True when the file lies inside the folder once links and ".." are resolved.
bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    std::error_code ec;
    const auto target = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), ec);
    if (ec)
        return false;
    const auto root = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), ec);
    if (ec || root.empty())
        return false;
    const auto relative = target.lexically_relative (root);
    return ! relative.empty() && relative.native().rfind ("..", 0) != 0 && ! relative.is_absolute() && relative != ".";
}
} // namespace

//==============================================================================
juce::String historyRowPromptText (const juce::String& prompt)
{
    auto text = prompt.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').replaceCharacter ('\t', ' ').trim();
    if (text.length() > 80)
        text = text.substring (0, 77) + "...";
    return text;
}

void HistoryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int, bool selected)
{
    if (entries == nullptr || rows == nullptr || ! juce::isPositiveAndBelow (row, rows->size()))
        return;
    const int index = (*rows)[row];
    if (! juce::isPositiveAndBelow (index, entries->size()))
        return;
    const auto& entry = (*entries)[index];
    if (entry.getDynamicObject() == nullptr)
        return;

    if (selected)
        g.fillAll (juce::Colour (0xff75757b).withAlpha (0.3f));
    else if (row % 2 == 0)
        g.fillAll (juce::Colour (0xff151517).withAlpha (0.4f));

    const int half = (width - 16) / 2;
    g.setFont (localizedUiFont (14.0f));
    g.setColour (juce::Colour (0xffe4e4e7));
    const auto nowMs = clock ? clock() : juce::Time::currentTimeMillis();
    g.drawText (formatHistoryAge (historyText (entry, "timestamp"), nowMs), 8, 3, half, 16, juce::Justification::centredLeft, true);
    auto model = historyText (entry, "model");
    if (model.contains ("/"))
        model = model.fromLastOccurrenceOf ("/", false, false);
    g.setColour (juce::Colour (0xffdbdbdf));
    g.drawText (model, half + 8, 3, half, 16, juce::Justification::centredRight, true);

    g.setFont (localizedUiFont (15.0f));
    g.setColour (juce::Colour (selected ? 0xffffffff : 0xfff2f2f3));
    g.drawText (historyRowPromptText (historyText (entry, "prompt")), 8, 22, width - 16, 20, juce::Justification::centredLeft, true);
}

juce::String historyEntryDetailText (const juce::var& entry)
{
    if (entry.getDynamicObject() == nullptr)
        return "Invalid history entry.";

    juce::String text;
    const auto stamp = historyText (entry, "timestamp");
    const auto time = juce::Time::fromISO8601 (stamp);
    text << "Time: " << (time.toMilliseconds() > 0 ? time.toString (true, true, true, true) : stamp) << "\n";
    text << "Mode: " << historyText (entry, "mode") << "\n";
    text << "Model: " << historyText (entry, "model") << "\n";
    text << "Format: " << historyText (entry, "format") << "\n";

    const auto summary = entry.getProperty ("applySummary", {});
    if (summary.getDynamicObject() != nullptr)
    {
        const auto number = [&summary] (const char* key) { return juce::String ((juce::int64) summary.getProperty (key, 0)); };
        text << "Applied: " << number ("applied") << " / skipped: " << number ("skipped") << "\n";
        text << "Generated: tracks=" << number ("addedTracks") << " clips=" << number ("addedClips") << " notes=" << number ("addedNotes") << "\n";
        text << "Project total: tracks=" << number ("totalTracks") << " notes=" << number ("totalNotes") << "\n";
    }
    for (const char* key : { "error", "warning" })
        if (const auto value = historyText (entry, key); value.isNotEmpty())
            text << "\n" << value << "\n";
    if (historyText (entry, "responseFile").isNotEmpty())
        text << "\nFull reply saved locally. Re-import does not contact the model.\n";
    text << "\nPrompt:\n" << historyText (entry, "prompt");
    return text;
}

//==============================================================================
AIPanelComponent::HistorySubscription::~HistorySubscription()
{
    if (token != 0)
        GenerationHistoryStore::instance().unsubscribe (token);
}

void AIPanelComponent::loadHistory()
{
    cleanUpAiDataIfHistoryExists();

    auto& store = GenerationHistoryStore::instance();
    // The first panel of the process reads the file; later ones share what it holds.
    if (getLiveAiPanelCount() <= 1)
    {
        store.load();
        store.migrateInlineSuggestions (wallNowMs());
    }
    historyEntries = store.getEntries();
    if (historySubscription.token == 0)
        historySubscription.token = store.subscribe ([this]
        {
            historyEntries = GenerationHistoryStore::instance().getEntries();
            refreshHistoryList();
        });
}

bool AIPanelComponent::saveHistory()
{
    return GenerationHistoryStore::instance().save (wallNowMs());
}

juce::String AIPanelComponent::recordHistoryEntry (const juce::String& prompt, const juce::String& recordModelId, int composeFormat,
                                                   const AIComposeResult& result, const juce::var& applySummary)
{
    using namespace GenerationHistory;
    const auto reply = result.rawResponse.isNotEmpty() ? result.rawResponse : result.assistantContent;

    auto* object = new juce::DynamicObject();
    juce::var entry (object);
    const auto id = juce::Uuid().toString();
    object->setProperty ("id", id);
    object->setProperty ("timestamp", timestampText (wallNowMs()));
    object->setProperty ("prompt", truncateWithMarker (prompt, promptLimit));
    object->setProperty ("mode", storedRequestModeName (modeBox.getSelectedId()));
    object->setProperty ("model", recordModelId);
    object->setProperty ("format", historyFormatName (composeFormat));
    auto* usage = new juce::DynamicObject();
    usage->setProperty ("prompt", result.promptTokens);
    usage->setProperty ("completion", result.completionTokens);
    usage->setProperty ("total", result.totalTokens);
    object->setProperty ("tokenUsage", juce::var (usage));
    object->setProperty ("assistantContent", truncateWithMarker (reply, replyLimit));

    juce::String responseName = result.responseFile;
    if (responseName.isEmpty() && reply.isNotEmpty())
    {
        const auto folder = responsesFolder();
        const auto name = juce::Uuid().toString() + ".txt";
        const auto bytes = reply.toUTF8();
        if (folder.createDirectory() && writeBytesFileAtomically (folder.getChildFile (name), bytes.getAddress(), bytes.sizeInBytes() - 1))
            responseName = name;
    }
    object->setProperty ("responseFile", responseName);
    if (responseName.isEmpty())
        object->setProperty ("assistantContent", reply);
    object->setProperty ("error", result.error);
    object->setProperty ("warning", result.warning);
    object->setProperty ("finishReason", result.finishReason);
    object->setProperty ("incomplete", result.incomplete);
    object->setProperty ("suggestions", suggestionsToJson (result.suggestions));
    object->setProperty ("applySummary", applySummary.getDynamicObject() != nullptr ? applySummary : juce::var());

    // Only a backup this request's own step wrote: a staged result has none until its candidate
    // is applied, and a later write of the step comes to this entry by its serial.
    const int serial = requestSerial.load();
    juce::String backup;
    if (const auto found = unclaimedStepBackups.find (serial); found != unclaimedStepBackups.end())
        backup = found->second.getFullPathName();
    // Earlier steps without an entry (refused, failed or stopped runs) never get one now.
    unclaimedStepBackups.erase (unclaimedStepBackups.begin(), unclaimedStepBackups.upper_bound (serial));
    stepHistoryEntries[serial] = id;
    object->setProperty ("backupFile", backup);
    moveInlineSuggestionsToFile (entry);

    if (applySummary.getDynamicObject() != nullptr && (bool) applySummary.getProperty ("staged", false))
    {
        const auto title = applySummary.getProperty ("candidateTitle", {}).toString();
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
            if (it->title == title)
            {
                candidateHistoryEntries[it->id] = id;
                break;
            }
    }

    auto& store = GenerationHistoryStore::instance();
    store.insertFront (entry);
    if (! saveHistory())
        appendMessage ("warning", uiText ("AI history could not be saved to disk. Keep this session open to retain the reply.",
                                          "AI履歴をディスクに保存できませんでした。応答を残すにはこのセッションを開いたままにしてください。"));
    store.notifyChanged();
    if (historyEntries.size() > 0)
        historyList.selectRow (0, true, true);
    updateHistoryControls();
    return id;
}

void AIPanelComponent::recordCandidateApplyBackup (const juce::String& candidateId, const juce::File& backupFile)
{
    // The apply is the step its staging entry stands for: its backup replaces any earlier one.
    if (const auto found = candidateHistoryEntries.find (candidateId); found != candidateHistoryEntries.end())
        attachHistoryBackup (found->second, backupFile, true);
}

juce::File AIPanelComponent::writeStepBackup (const juce::String& label)
{
    return writeStepBackup (label, requestSerial.load());
}

juce::File AIPanelComponent::writeStepBackup (const juce::String& label, int serial)
{
    lastAiBackupFile = owner.writeAiBackup (label);
    if (lastAiBackupFile == juce::File())
        return {};
    if (const auto entry = stepHistoryEntries.find (serial); entry != stepHistoryEntries.end())
        attachHistoryBackup (entry->second, lastAiBackupFile, false);
    else
        unclaimedStepBackups.emplace (serial, lastAiBackupFile); // the step's first backup stays
    return lastAiBackupFile;
}

void AIPanelComponent::attachHistoryBackup (const juce::String& entryId, const juce::File& backupFile, bool replace)
{
    if (backupFile == juce::File())
        return;
    auto& store = GenerationHistoryStore::instance();
    auto* entry = store.findEntry (entryId);
    if (entry == nullptr || (! replace && entry->getProperty ("backupFile").toString().isNotEmpty()))
        return;
    entry->setProperty ("backupFile", backupFile.getFullPathName());
    if (! saveHistory())
        appendMessage ("warning", uiText ("AI history could not be saved to disk. Keep this session open to retain the reply.",
                                          "AI履歴をディスクに保存できませんでした。応答を残すにはこのセッションを開いたままにしてください。"));
    store.notifyChanged();
}

//==============================================================================
void AIPanelComponent::refreshHistoryList()
{
    // Read before the list updates: that may report a changed selection.
    const int selected = historyList.getSelectedRow();
    const auto chosenId = selectedHistoryId;
    historyRowIndices.clearQuick();
    int chosenRow = -1;
    for (int i = 0; i < historyEntries.size(); ++i)
    {
        if (chosenId.isNotEmpty() && chosenRow < 0 && historyText (historyEntries[i], "id") == chosenId)
            chosenRow = i;
        historyRowIndices.add (i);
    }
    historyList.updateContent();
    if (historyRowIndices.isEmpty())
        historyList.deselectAllRows();
    else
        historyList.selectRow (chosenRow >= 0 ? chosenRow : juce::jlimit (0, historyRowIndices.size() - 1, juce::jmax (0, selected)), true, true);
    historyList.repaint();
    updateHistoryControls();
}

juce::var AIPanelComponent::getSelectedHistoryEntry() const
{
    const int row = historyList.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, historyRowIndices.size()))
        return {};
    const int index = historyRowIndices[row];
    return juce::isPositiveAndBelow (index, historyEntries.size()) ? historyEntries[index] : juce::var();
}

juce::File AIPanelComponent::historyBackupFolder() const
{
    owner.bindBackupsToProject();
    return owner.getBackupManager().backupFolder();
}

namespace
{
// The entry's backup when it names an existing file in the open project's backup folder.
juce::File acceptedHistoryBackup (const juce::String& path, const juce::File& folder)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    return file.existsAsFile() && isInsideFolder (file, folder) ? file : juce::File();
}
} // namespace

void AIPanelComponent::updateHistoryControls()
{
    const auto entry = getSelectedHistoryEntry();
    selectedHistoryId = historyText (entry, "id");
    if (entry.getDynamicObject() == nullptr)
    {
        usePromptButton.setEnabled (false);
        reapplyButton.setEnabled (false);
        revertButton.setEnabled (false);
        historyDetailEditor.setText (uiText ("No AI history yet.", "AI履歴はまだありません。"), false);
        return;
    }
    const auto edits = GenerationHistory::loadHistorySuggestions (entry);
    usePromptButton.setEnabled (historyText (entry, "prompt").trim().isNotEmpty());
    const bool hasReply = historyText (entry, "responseFile").isNotEmpty() || historyText (entry, "assistantContent").isNotEmpty();
    const bool reimport = edits.empty() || (bool) entry.getProperty ("incomplete", false);
    reapplyButton.setEnabled (! edits.empty() || hasReply);
    if (reimport)
    {
        reapplyButton.setButtonText (uiText ("Re-import", "再読み込み"));
        reapplyButton.setTooltip (uiText ("Preview the saved reply again without contacting the model.", "モデルに問い合わせずに保存済みの応答をもう一度プレビュー"));
    }
    else
    {
        reapplyButton.setButtonText (uiText ("Reapply", "再適用"));
        reapplyButton.setTooltip (uiText ("Apply this entry's saved result to the project.", "この履歴の保存済み結果をプロジェクトに適用"));
    }
    revertButton.setEnabled (acceptedHistoryBackup (historyText (entry, "backupFile"), historyBackupFolder()) != juce::File());
    historyDetailEditor.setText (historyEntryDetailText (entry), false);
}

void AIPanelComponent::useHistoryPrompt()
{
    const auto entry = getSelectedHistoryEntry();
    if (entry.getDynamicObject() == nullptr)
        return;
    if (activePage != 0)
    {
        activePage = 0;
        resized();
        repaint();
    }
    setPromptText (historyText (entry, "prompt"));
}

void AIPanelComponent::reimportOrReapplyHistoryEntry()
{
    const auto entry = getSelectedHistoryEntry();
    if (entry.getDynamicObject() == nullptr)
    {
        const auto title = uiText ("Reapply Failed", "再適用に失敗しました");
        const auto message = uiText ("Selected history entry does not contain parsed suggestions.", "選択した履歴には解析済みの提案がありません。");
        if (alertAnswer)
            alertAnswer (title, message);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
        return;
    }

    const auto edits = GenerationHistory::loadHistorySuggestions (entry);
    const auto showChat = [this]
    {
        if (activePage != 0)
        {
            activePage = 0;
            resized();
            repaint();
        }
    };

    if (edits.empty() || (bool) entry.getProperty ("incomplete", false))
    {
        juce::String reply;
        if (const auto name = historyText (entry, "responseFile"); name.isNotEmpty())
        {
            const auto file = GenerationHistory::resolveResponseFile (name);
            juce::MemoryBlock bytes;
            size_t size = 0;
            if (file.existsAsFile()
                && velmora::platform::readRegularFile (file, bytes, size, GenerationHistory::maxHistoryFileBytes).isEmpty())
                reply = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) size);
        }
        else
        {
            reply = historyText (entry, "assistantContent");
        }
        const auto format = (ComposeFormat) composeFormatFromName (historyText (entry, "format"));
        AIComposeService service;
        auto result = service.recoverPartialReply (reply, format, owner.getProject().ppq);
        showChat();
        if (result.error.isNotEmpty())
        {
            appendMessage ("error", result.error);
            return;
        }
        const bool incomplete = result.incomplete || (bool) entry.getProperty ("incomplete", false)
                             || historyText (entry, "finishReason") == "length";
        if (incomplete && result.warning.isEmpty())
            result.warning = uiText ("Recovered parts only; the original song is preserved.", "復元できた部分のみです。元の曲はそのまま残っています。");
        if (result.warning.isNotEmpty())
            appendMessage ("warning", result.warning);
        stageReimportedResult (historyText (entry, "prompt"), historyText (entry, "model"), result, incomplete);
        return;
    }

    juce::var summary;
    juce::String summaryText;
    if (! applySuggestionList (edits, &summary, &summaryText, false))
        return;
    showChat();
    appendMessage ("system", uiText ("Reapplied history entry. ", "履歴を再適用しました。") + summaryText);
}

void AIPanelComponent::revertHistoryEntry()
{
    const auto entry = getSelectedHistoryEntry();
    if (entry.getDynamicObject() == nullptr)
        return;
    const auto path = historyText (entry, "backupFile");
    if (path.isEmpty())
    {
        appendMessage ("error", uiText ("No backup file for this history entry.", "この履歴にはバックアップファイルがありません。"));
        return;
    }
    // The path comes from a file the user can edit: only the open project's backups are restored.
    const auto file = acceptedHistoryBackup (path, historyBackupFolder());
    if (file == juce::File())
    {
        appendMessage ("error", uiText ("Backup file not found: ", "バックアップファイルが見つかりません: ") + path);
        return;
    }

    const auto title = uiText ("Revert", "元に戻す");
    const auto message = uiText ("Revert the song to the state before this AI step? Changes made since then can be restored from the backup history.",
                                 "この AI ステップの前の状態に曲を戻しますか？それ以降の変更はバックアップ履歴から復元できます。");
    if (alertAnswer)
    {
        if (alertAnswer (title, message) == 1)
            revertToHistoryBackup (file);
        return;
    }
    juce::WeakReference<juce::Component> weak (this);
    askWithCancel (juce::MessageBoxIconType::QuestionIcon, title, message, uiText ("Revert", "元に戻す"), [weak, file] (int result)
    {
        if (auto* panel = panelFromWeakReference (weak); panel != nullptr && result == 1)
            panel->revertToHistoryBackup (file);
    });
}

void AIPanelComponent::revertToHistoryBackup (const juce::File& backupFile)
{
    // The file is checked again: the backup folder may have changed while the question was open.
    const auto file = acceptedHistoryBackup (backupFile.getFullPathName(), historyBackupFolder());
    if (file == juce::File())
    {
        appendMessage ("error", uiText ("Backup file not found: ", "バックアップファイルが見つかりません: ") + backupFile.getFullPathName());
        return;
    }
    if (owner.restoreBackup (file))
        appendMessage ("system", uiText ("Reverted to state before this AI apply.", "このAI適用の前の状態に戻しました。"));
    else
        appendMessage ("error", uiText ("Failed to restore from backup.", "バックアップから復元できませんでした。"));
}
