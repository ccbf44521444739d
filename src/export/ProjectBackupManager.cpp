#include "ProjectBackupManager.h"

#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "model/AiEditBackups.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "model/TrackRoleLabel.h"
#include "platform/RegularFileOpen.h"

#include <set>

namespace
{
juce::String humanise (const juce::String& token)
{
    auto text = token.trim().replaceCharacter ('_', ' ').replaceCharacter ('-', ' ');
    while (text.contains ("  "))
        text = text.replace ("  ", " ");
    return text.trim();
}

juce::Array<juce::File> backupFilesIn (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};
    return folder.findChildFiles (juce::File::findFiles, false, "*.vlmx"); // hidden files included
}

void sortNewestFirst (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
}

juce::String timeText (const juce::Time& time)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S");
}
} // namespace

juce::String normaliseBackupToken (const juce::String& text)
{
    auto token = sanitiseBackupName (text);
    if (token.isEmpty())
        return token;
    token = token.toLowerCase().replaceCharacter (' ', '-');
    while (token.contains ("--"))
        token = token.replace ("--", "-");
    return token;
}

BackupListItem readBackupListItem (const juce::File& file)
{
    BackupListItem item;
    item.file = file;
    item.modified = file.getLastModificationTime();

    const auto stem = file.getFileNameWithoutExtension();
    juce::StringArray tokens;
    tokens.addTokens (stem, "-", "");
    for (int i = tokens.size(); --i >= 0;)
        if (tokens[i].trim().isEmpty())
            tokens.remove (i);

    if (tokens.size() < 3)
    {
        item.kind = "snapshot";
        item.reason = humanise (stem);
    }
    else if (tokens.size() == 3)
    {
        item.kind = "snapshot";
        item.reason = humanise (tokens[2]);
    }
    else
    {
        item.kind = humanise (tokens[3]).toLowerCase();
        juce::String reason;
        for (int i = 4; i < tokens.size(); ++i)
        {
            if (reason.isNotEmpty())
                reason << " ";
            reason << humanise (tokens[i]);
        }
        item.reason = reason.trim();
    }

    if (item.reason.isEmpty())
        item.reason = "snapshot";
    return item;
}

juce::String backupKindLabel (const juce::String& kind)
{
    if (kind == "autosave")
        return uiText ("Auto backup", "自動バックアップ");
    if (kind == "ai")
        return uiText ("AI edit", "AI編集");
    if (kind == "manual")
        return uiText ("Manual backup", "手動バックアップ");
    if (kind == "snapshot" || kind.isEmpty())
        return uiText ("Snapshot", "スナップショット");
    return kind;
}

juce::String formatBackupListRow (const BackupListItem& item)
{
    return timeText (item.modified) + "  [" + backupKindLabel (item.kind) + "]  "
           + (item.reason.isNotEmpty() ? item.reason : uiText ("(no summary)", "(概要なし)"));
}

//==============================================================================
void ProjectBackupManager::setProject (const juce::File& file, const juce::String& displayName)
{
    projectFile = file;
    projectName = displayName.trim();
    if (projectName.isEmpty() && file != juce::File() && file.existsAsFile())
        projectName = file.getFileNameWithoutExtension();
    if (projectName.isEmpty())
        projectName = "Untitled";
}

void ProjectBackupManager::resetBaseline (const MusicProject& project)
{
    baselineChangeCounter = project.changeCounter;
    hasBaseline = true;
}

void ProjectBackupManager::ensureBaseline (const MusicProject& project)
{
    if (! hasBaseline)
        resetBaseline (project);
}

bool ProjectBackupManager::hasChangesSinceBackup (const MusicProject& project) const
{
    return hasBaseline && project.changeCounter != baselineChangeCounter;
}

void ProjectBackupManager::setMaxBackupsPerProject (int count)
{
    maxBackupsPerProject = juce::jlimit (minBackups, maxBackups, count);
}

juce::String ProjectBackupManager::backupFolderName() const
{
    return ::backupFolderName (projectName, projectFile);
}

juce::File ProjectBackupManager::backupFolder() const
{
    return backupsRootFolder().getChildFile (backupFolderName());
}

juce::File ProjectBackupManager::writeBackup (const MusicProject& project, const juce::String& kind,
                                              const juce::String& reason, const juce::String* jsonText,
                                              juce::String* failureReason) const
{
    const auto folder = backupFolder();
    if (! folder.isDirectory())
        if (const auto made = folder.createDirectory(); made.failed())
        {
            if (failureReason != nullptr)
                *failureReason = made.getErrorMessage();
            return {};
        }

    auto kindToken = normaliseBackupToken (kind);
    auto reasonToken = normaliseBackupToken (reason);
    if (kindToken.isEmpty())
        kindToken = "snapshot";
    if (reasonToken.isEmpty())
        reasonToken = "snapshot";

    auto file = folder.getChildFile (backupTimeStamp() + "-" + kindToken + "-" + reasonToken + ".vlmx");
    if (file.exists())
        file = file.getNonexistentSibling (true);

    const auto text = jsonText != nullptr ? *jsonText : project.toJsonText();
    juce::String writeFailure;
    if (! writeTextFileAtomically (file, text, writeFailure))
    {
        if (failureReason != nullptr)
            *failureReason = writeFailure;
        return {};
    }

    prune (folder);
    return file;
}

void ProjectBackupManager::prune (const juce::File& folder) const
{
    auto files = backupFilesIn (folder);
    sortNewestFirst (files);
    for (int i = maxBackupsPerProject; i < files.size(); ++i)
        files.getReference (i).deleteFile();
}

AutosaveResult ProjectBackupManager::writeAutosaveBackup (const MusicProject& project, const juce::File& targetFile) const
{
    AutosaveResult result;
    const auto text = project.toJsonText();
    result.projectSaved = writeTextFileAtomically (targetFile, text);
    result.backupWritten = writeBackup (project, "autosave", "scheduled-save", &text).existsAsFile();
    return result;
}

juce::File ProjectBackupManager::writeAiBackup (const MusicProject& project, const juce::String& summary) const
{
    return writeBackup (project, "ai", summary.isNotEmpty() ? summary : juce::String ("ai-apply"), nullptr);
}

bool ProjectBackupManager::writeManualBackup (const MusicProject& project, const juce::String& reason,
                                              juce::String* failureReason) const
{
    return writeBackup (project, "manual", reason.isNotEmpty() ? reason : juce::String ("manual-snapshot"), nullptr, failureReason)
        .existsAsFile();
}

juce::Array<BackupListItem> ProjectBackupManager::listBackups() const
{
    const auto name = backupFolderName();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const juce::File folders[] = {
        appDataDirectory().getChildFile ("backups").getChildFile (name),
        home.getChildFile (".quenfield").getChildFile ("backups").getChildFile (name),
        userData.getChildFile ("Quenfield").getChildFile ("backups").getChildFile (name),
    };

    juce::Array<BackupListItem> items;
    std::set<juce::String> seen;
    for (const auto& folder : folders)
        for (const auto& file : backupFilesIn (folder))
            if (seen.insert (file.getFileName()).second)
                items.add (readBackupListItem (file));

    std::sort (items.begin(), items.end(), [] (const BackupListItem& a, const BackupListItem& b)
    {
        return a.modified > b.modified;
    });
    return items;
}

bool ProjectBackupManager::loadBackupFile (const juce::File& file, MusicProject& target, juce::String* error)
{
    const auto fail = [error] (const juce::String& message)
    {
        if (error != nullptr)
            *error = message;
        return false;
    };

    // Bounded like a song's own read; a pipe or a device in the backup's place is refused unread.
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, bytes, size, (juce::int64) JsonReader::maxTextBytes - 1);
        refusal.isNotEmpty())
    {
        if (refusal == "the file does not exist")
            return fail (uiText ("Backup file does not exist.", "バックアップファイルが存在しません。"));
        return fail (uiText ("Failed to read backup file.", "バックアップファイルを読み込めませんでした。") + " (" + refusal + ")");
    }
    const auto text = juce::MemoryInputStream (bytes.getData(), size, false).readEntireStreamAsString();
    bytes.reset();
    if (text.trim().isEmpty())
        return fail (uiText ("Backup file is empty.", "バックアップファイルが空です。"));
    if (! target.loadFromJsonText (text))
        return fail (uiText ("Backup file format is invalid.", "バックアップファイルの形式が正しくありません。"));

    if (error != nullptr)
        error->clear();
    return true;
}

BackupEntry ProjectBackupManager::describeBackup (const juce::File& file)
{
    BackupEntry entry;
    const auto item = readBackupListItem (file);
    entry.kind = item.kind;
    entry.summary = item.reason;
    entry.timeText = timeText (item.modified);

    if (! file.existsAsFile())
    {
        entry.error = uiText ("Backup file not found.", "バックアップファイルが見つかりません。");
        return entry;
    }

    MusicProject project;
    juce::String error;
    if (! loadBackupFile (file, project, &error))
    {
        entry.error = error.isNotEmpty() ? error : uiText ("Failed to read backup file.", "バックアップファイルを読み込めませんでした。");
        return entry;
    }

    entry.valid = true;
    entry.tempoBpm = project.tempoBpm;
    entry.ppq = project.ppq;
    entry.trackCount = (int) project.tracks.size();
    for (const auto& track : project.tracks)
    {
        entry.clipCount += (int) track.clips.size();
        for (const auto& clip : track.clips)
            entry.noteCount += (int) clip.notes.size();
    }
    entry.songEndTick = project.getContentEndTick();

    auto& d = entry.details;
    d << uiText ("Timestamp: ", "保存日時: ") << entry.timeText << "\n"
      << uiText ("Type: ", "種類: ") << backupKindLabel (entry.kind) << "\n"
      << uiText ("Summary: ", "概要: ")
      << (entry.summary.isNotEmpty() ? entry.summary : uiText ("(no summary)", "(概要なし)")) << "\n\n"
      << uiText ("Tempo: ", "テンポ: ") << juce::String (entry.tempoBpm, 1) << " BPM\n"
      << "PPQ: " << entry.ppq << "\n"
      << uiText ("Song End Tick: ", "曲の終了ティック: ") << entry.songEndTick << "\n"
      << uiText ("Tracks: ", "トラック: ") << entry.trackCount << "\n"
      << uiText ("Clips: ", "クリップ: ") << entry.clipCount << "\n"
      << uiText ("Notes: ", "ノート: ") << entry.noteCount << "\n\n";

    int number = 1;
    for (const auto& track : project.tracks)
    {
        int notes = 0;
        for (const auto& clip : track.clips)
            notes += (int) clip.notes.size();
        d << number++ << ". " << (track.name.isNotEmpty() ? track.name : uiText ("Track", "トラック"))
          << " [" << trackRoleLabel (track.role) << "]"
          << uiText (" clips=", " クリップ=") << (int) track.clips.size()
          << uiText (" notes=", " ノート=") << notes;
        if (track.muted)
            d << " " << uiText ("Muted", "ミュート");
        if (track.solo)
            d << " " << uiText ("Solo", "ソロ");
        d << "\n";
    }
    return entry;
}
