#include "model/ProjectManager.h"
#include "model/AtomicFile.h"
#include "model/ProjectJson.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr const char* projectPattern = "*.vlmx";

} // namespace

juce::String ProjectManager::tooManyTracksText (int trackCount)
{
    return uiText ("This song has %1 tracks; Velmora opens songs of up to %2 tracks.",
                   "この曲には %1 トラックあります。Velmora で開けるのは %2 トラックまでの曲です。")
        .replace ("%1", juce::String (trackCount))
        .replace ("%2", juce::String (ProjectManager::maxTracks));
}

namespace
{
bool canShowDialog()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

juce::File nativeSaveDialog (const juce::File& proposed)
{
    if (! canShowDialog())
        return {};

    juce::FileChooser chooser (uiText ("Save Project", "プロジェクトを保存"), proposed, projectPattern, true);
    return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();
}

juce::File nativeOpenDialog (const juce::File& initialFolder)
{
    if (! canShowDialog())
        return {};

    juce::FileChooser chooser (uiText ("Open Project", "プロジェクトを開く"), initialFolder, projectPattern, true);
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::String elapsedMs (double since)
{
    return juce::String (juce::Time::getMillisecondCounterHiRes() - since, 3);
}

bool isBlank (const juce::MemoryBlock& bytes, size_t size)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i < size; ++i)
        if (! juce::CharacterFunctions::isWhitespace (data[i]))
            return false;
    return true;
}

bool sameFile (const juce::String& entry, const juce::File& file)
{
    if (juce::File::isAbsolutePath (entry))
        return juce::File (entry) == file;
    return entry == file.getFullPathName();
}
} // namespace

ProjectManager::ProjectManager()
    : chooseSaveFile (nativeSaveDialog),
      chooseOpenFile (nativeOpenDialog),
      clock ([] { return juce::Time::getCurrentTime(); })
{
    loadRecentFiles();
}

//==============================================================================
std::shared_ptr<ProjectManager::ParsedProject> ProjectManager::loadProjectFile (const juce::File& file)
{
    auto result = std::make_shared<ParsedProject>();

    const auto readStart = juce::Time::getMillisecondCounterHiRes();
    // Whatever stands at the path is read by the regular-file opener, which names what is no
    // regular file (a named pipe, a device, a folder) without opening or waiting on it.
    const bool exists = file.exists() || file.isSymbolicLink(); // a link loop is named by its reason
    if (exists)
        removeStaleTemporaryFiles (file.getParentDirectory());
    juce::MemoryBlock bytes;
    size_t size = 0;
    const auto readError = exists ? JsonReader::loadFileForReading (file, bytes, size) : juce::String();
    juce::Logger::writeToLog ("Project load file read ms: " + elapsedMs (readStart));

    const auto parseStart = juce::Time::getMillisecondCounterHiRes();

    if (! exists)
    {
        result->error = "Project file does not exist:\n" + file.getFullPathName();
    }
    else if (readError.isNotEmpty())
    {
        result->error = "Project file could not be read:\n" + file.getFullPathName() + "\n(" + readError + ")";
    }
    else if (isBlank (bytes, size))
    {
        result->error = "Project file is empty:\n" + file.getFullPathName();
    }
    else
    {
        const auto parsed = JsonReader::readInPlace (bytes.getData(), size);
        bytes.reset(); // the parse holds its own copy of every value
        auto& project = result->project;
        const auto trackCount = parsed.ok() ? parsed.document.root()["tracks"].size() : 0;

        if (trackCount > maxTracks)
        {
            result->error = tooManyTracksText (trackCount) + "\n" + file.getFullPathName();
        }
        else if (parsed.ok() && ProjectJson::readProject (project, parsed.document.root()))
        {
            for (auto& track : project.tracks)
                for (auto& clip : track.clips)
                    if (! clip.sourceMidi)
                        removeShortDuplicateNotes (clip.notes, project.ppq);

            project.clearUndoHistory();
        }
        else
        {
            result->error = "Project file format is invalid or unsupported:\n" + file.getFullPathName();
            if (! parsed.ok())
                result->error << "\n(" << parsed.describe() << ")";
        }
    }

    juce::Logger::writeToLog ("Project load JSON parse ms: " + elapsedMs (parseStart));
    return result;
}

bool ProjectManager::applyParsedProject (MusicProject& live, ParsedProject& parsed, const juce::File& file,
                                         bool openAsUntitled)
{
    lastError = parsed.error;
    if (lastError.isNotEmpty())
        return false;

    // The live project takes the loaded project's (empty) undo history and change counter.
    live = std::move (parsed.project);

    currentFile = openAsUntitled ? juce::File() : file;

    if (! openAsUntitled)
        addRecentFile (currentFile);

    bindBackupIdentity (live);
    return true;
}

bool ProjectManager::openProjectFile (MusicProject& live, const juce::File& file, bool openAsUntitled)
{
    auto parsed = loadProjectFile (file);
    return applyParsedProject (live, *parsed, file, openAsUntitled);
}

void ProjectManager::newProject (MusicProject& live)
{
    live.clear();
    live.clearUndoHistory();

    currentFile = juce::File();
    live.setBackupProjectFile (currentFile);
    live.setBackupProjectName ("Untitled");
}

//==============================================================================
bool ProjectManager::normaliseForSaving (MusicProject& live)
{
    // The live project then holds exactly what the file will hold.
    if (live.normaliseInPlace())
        return true;

    lastError = "Project data could not be prepared for saving.";
    return false;
}

// The text of a project that normaliseForSaving has just normalised in place. Reading a
// normalised project's value back changes nothing (the format tests hold this), so this equals
// MusicProject::toJsonText without its second write-and-read pass over a large song.
static juce::String textOfNormalised (const MusicProject& live)
{
    return ProjectJson::textOfNormalised (live);
}

void ProjectManager::bindBackupIdentity (MusicProject& live) const
{
    live.setBackupProjectFile (currentFile);

    const auto name = currentFile.getFileNameWithoutExtension();
    if (name.isNotEmpty())
        live.setBackupProjectName (name);
}

juce::String ProjectManager::timeStampedSongName() const
{
    const auto now = clock ? clock() : juce::Time::getCurrentTime();
    return "Song " + now.formatted ("%Y-%m-%d %H.%M");
}

juce::File ProjectManager::uniqueFileInDefaultFolder (const juce::String& baseName) const
{
    const auto folder = getDefaultProjectsFolder();
    const auto legal = juce::File::createLegalFileName (baseName);

    auto candidate = folder.getChildFile (legal + ".vlmx");
    for (int n = 2; candidate.exists(); ++n)
        candidate = folder.getChildFile (legal + " " + juce::String (n) + ".vlmx");

    return candidate;
}

bool ProjectManager::save (MusicProject& live)
{
    lastError.clear();

    if (! currentFile.existsAsFile())
        return saveAs (live);

    if (! normaliseForSaving (live))
        return false;

    juce::String reason;
    if (writeTextFileAtomically (currentFile, textOfNormalised (live), reason))
    {
        addRecentFile (currentFile);
        bindBackupIdentity (live);
        return true;
    }

    // The save-as that follows offers another place; when the user cancels it, the reason this
    // save failed is still what the editor shows.
    const auto failure = "Could not write project file:\n" + currentFile.getFullPathName() + "\n" + reason;
    juce::Logger::writeToLog ("ProjectManager::save: " + failure.replaceCharacter ('\n', ' '));
    const bool savedElsewhere = saveAs (live);
    if (! savedElsewhere && lastError.isEmpty())
        lastError = failure;
    return savedElsewhere;
}

bool ProjectManager::saveAs (MusicProject& live)
{
    lastError.clear();

    auto baseName = currentFile.existsAsFile() ? currentFile.getFileNameWithoutExtension().trim() : juce::String();
    if (baseName.isEmpty() || baseName == "Untitled")
        baseName = timeStampedSongName();

    const auto proposed = uniqueFileInDefaultFolder (baseName);

    auto chosen = chooseSaveFile ? chooseSaveFile (proposed) : juce::File();
    if (chosen == juce::File())
        return false;

    // "Song.VLMX" is already a project file name: renaming it would write "Song.vlmx" beside it
    // without the dialog's overwrite question.
    if (! chosen.getFileExtension().equalsIgnoreCase (".vlmx"))
        chosen = chosen.withFileExtension ("vlmx");

    if (! normaliseForSaving (live))
        return false;

    juce::String reason;
    if (! writeTextFileAtomically (chosen, textOfNormalised (live), reason))
    {
        lastError = "Could not write project file:\n" + chosen.getFullPathName() + "\n" + reason;
        return false;
    }

    currentFile = chosen;
    addRecentFile (currentFile);
    bindBackupIdentity (live);
    return true;
}

juce::File ProjectManager::ensureProjectFile (MusicProject& live)
{
    lastError.clear();

    if (! live.normaliseInPlace())
        return {};

    if (currentFile.existsAsFile())
        return currentFile;

    currentFile = uniqueFileInDefaultFolder (timeStampedSongName());
    addRecentFile (currentFile); // ignored: the file does not exist yet
    bindBackupIdentity (live);
    return currentFile;
}

juce::File ProjectManager::showOpenDialog()
{
    juce::File initialFolder;

    if (currentFile.existsAsFile())
        initialFolder = currentFile.getParentDirectory();
    else if (! recentFiles.isEmpty() && juce::File::isAbsolutePath (recentFiles[0])
             && juce::File (recentFiles[0]).getParentDirectory().isDirectory())
        initialFolder = juce::File (recentFiles[0]).getParentDirectory();
    else
        initialFolder = getDefaultProjectsFolder();

    return chooseOpenFile ? chooseOpenFile (initialFolder) : juce::File();
}

juce::File ProjectManager::getDefaultProjectsFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                            .getChildFile ("Velmora")
                            .getChildFile ("Projects");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

//==============================================================================
juce::File ProjectManager::recentFilesFile()
{
    return appDataDirectory().getChildFile ("recent-files.json");
}

void ProjectManager::addRecentFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    for (int i = recentFiles.size(); --i >= 0;)
        if (sameFile (recentFiles[i], file))
            recentFiles.remove (i);

    recentFiles.insert (0, file.getFullPathName());

    while (recentFiles.size() > maxRecentFiles)
        recentFiles.remove (recentFiles.size() - 1);

    saveRecentFiles();
}

void ProjectManager::clearRecentFiles()
{
    recentFiles.clear();
    saveRecentFiles();
}

void ProjectManager::loadRecentFiles()
{
    recentFiles.clear();

    const auto file = recentFilesFile();
    if (! file.exists() && ! file.isSymbolicLink())
        return;

    // Read at every start: bounded far above the list's own size.
    const auto parsed = JsonReader::parseStoreFile (file, 1 << 20, "[Project]").value;
    if (auto* entries = parsed.getArray())
        for (const auto& entry : *entries)
            if (const auto text = entry.toString(); text.isNotEmpty())
                recentFiles.add (text);
}

void ProjectManager::saveRecentFiles()
{
    const auto folder = appDataDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    juce::Array<juce::var> entries;
    for (const auto& path : recentFiles)
        entries.add (path);

    writeTextFileAtomically (recentFilesFile(), ProjectJson::toJsonText (juce::var (std::move (entries))));
}
