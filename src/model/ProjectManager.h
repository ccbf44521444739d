#pragma once

#include "model/MusicProject.h"
#include "model/ShortDuplicateNotes.h"

#include <functional>
#include <memory>

// Connects the editor's one live MusicProject with .vlmx files: load (any thread), apply, save,
// save-as, default names and folders, and the recent-files list (recent-files.json in the
// application-data folder). Everything except loadProjectFile runs on the message thread.
class ProjectManager final
{
public:
    struct ParsedProject
    {
        MusicProject project;  // default-constructed when loading failed
        juce::String error;    // empty on success
    };

    static constexpr int maxRecentFiles = 10;
    // Songs with more tracks are refused before the model is built: each track's sound engine
    // holds memory and a share of the audio deadline, and no real song comes near.
    static constexpr int maxTracks = 5000;
    // The refusal of a song (opened, or made by an import, a paste or an AI edit) of more tracks:
    // every road that adds tracks refuses past the limit with this text, so that a song the
    // program saves always opens again.
    static juce::String tooManyTracksText (int trackCount);

    ProjectManager();

    // Reads and parses a file into a fresh project. Touches no ProjectManager state, so it may
    // run on a worker thread. Logs the read and parse times. Exceptions are left to the caller.
    static std::shared_ptr<ParsedProject> loadProjectFile (const juce::File& file);

    // Puts a successfully parsed project in place of the live one (the parsed project is moved
    // out). With openAsUntitled the file is neither bound nor listed as recent.
    bool applyParsedProject (MusicProject& live, ParsedProject& parsed, const juce::File& file, bool openAsUntitled);
    bool openProjectFile (MusicProject& live, const juce::File& file, bool openAsUntitled);

    void newProject (MusicProject& live);
    bool save (MusicProject& live);
    bool saveAs (MusicProject& live);   // false also when the dialog is cancelled (lastError empty)
    juce::File ensureProjectFile (MusicProject& live); // binds a new name when unbound; writes nothing
    juce::File showOpenDialog();

    // Velmora/Projects in the user's documents folder, created when missing.
    static juce::File getDefaultProjectsFolder();

    juce::StringArray getRecentFiles() const { return recentFiles; }
    void addRecentFile (const juce::File& file);
    void clearRecentFiles();
    void loadRecentFiles();
    void saveRecentFiles();

    static juce::File recentFilesFile();

    // ---- state (callers read currentFile and lastError directly)
    juce::File currentFile;
    juce::StringArray recentFiles;  // full paths, most recent first
    juce::String lastError;

    // ---- injectable edges. The dialogs default to the native file choosers, shown modally on
    // the message thread (cancelled elsewhere); they return an empty file when cancelled.
    std::function<juce::File (const juce::File& proposedFile)> chooseSaveFile;   // warns before overwriting
    std::function<juce::File (const juce::File& initialFolder)> chooseOpenFile;
    std::function<juce::Time()> clock;  // local time for "Song %Y-%m-%d %H.%M" names

private:
    bool normaliseForSaving (MusicProject& live);
    void bindBackupIdentity (MusicProject& live) const;
    juce::File uniqueFileInDefaultFolder (const juce::String& baseName) const;
    juce::String timeStampedSongName() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectManager)
};
