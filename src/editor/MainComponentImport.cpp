// MainComponent: MIDI, audio and video imports, candidate songs into tabs, and the score window.
#include "editor/MainComponentParts.h"

#include "core/FileRefusalText.h"

#include "audio/AudioClipPlayback.h"
#include "audio/AudioFileCheck.h"
#include "core/RememberedFolder.h"
#include "editor/MainWindowUtilities.h"
#include "model/MidiFileImport.h"
#include "platform/RegularFileOpen.h"
#include "platform/X11WindowState.h"
#include "score/ProjectScore.h"
#include "score/ScoreFileWriters.h"
#include "score/ui/ScoreViewComponent.h"
#include "ui/WindowPlacement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// The score window: a plain document window whose close button hands over to its owner.
class ScoreDocumentWindow final : public juce::DocumentWindow
{
public:
    explicit ScoreDocumentWindow (const juce::String& name)
        : juce::DocumentWindow (name, juce::Colour (0xff222226), juce::DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        setAlwaysOnTop (true);
    }

    // Hides the window; the close callback, which deletes it, runs after this handler returns.
    void closeButtonPressed() override
    {
        setVisible (false);
        if (onClose)
            juce::MessageManager::callAsync (onClose);
    }

    std::function<void()> onClose;
};

int countSongNotes (const MusicProject& project)
{
    int notes = 0;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            notes += (int) clip.notes.size();
    return notes;
}

int rescaleTick (int tick, int fromPpq, int toPpq)
{
    if (fromPpq <= 0 || fromPpq == toPpq)
        return tick;
    const auto scaled = std::llround ((double) tick * toPpq / fromPpq);
    return (int) juce::jlimit ((long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max(), scaled);
}

int rescaleLength (int length, int fromPpq, int toPpq)
{
    return juce::jmax (1, rescaleTick (length, fromPpq, toPpq));
}

// A candidate track with fresh ids for the track, its MIDI clips and their notes, its ticks moved
// from the candidate's ticks per quarter to the song's.
Track withNewIds (const Track& source, int fromPpq, int toPpq)
{
    Track track = source;
    track.id = createProjectId();
    const bool rescale = fromPpq > 0 && fromPpq != toPpq;
    for (auto& clip : track.clips)
    {
        clip.id = createProjectId();
        for (auto& note : clip.notes)
        {
            note.id = createProjectId();
            if (rescale)
            {
                note.startTick = rescaleTick (note.startTick, fromPpq, toPpq);
                note.durationTick = rescaleLength (note.durationTick, fromPpq, toPpq);
            }
        }
        if (! rescale)
            continue;
        clip.startTick = rescaleTick (clip.startTick, fromPpq, toPpq);
        clip.lengthTick = rescaleLength (clip.lengthTick, fromPpq, toPpq);
        for (auto& event : clip.midiEvents)
            event.tick = rescaleTick (event.tick, fromPpq, toPpq);
    }
    if (rescale)
    {
        for (auto& clip : track.audioClips)
        {
            clip.startTick = rescaleTick (clip.startTick, fromPpq, toPpq);
            clip.lengthTick = rescaleLength (clip.lengthTick, fromPpq, toPpq);
        }
        for (auto& clip : track.videoClips)
        {
            clip.startTick = rescaleTick (clip.startTick, fromPpq, toPpq);
            clip.lengthTick = rescaleLength (clip.lengthTick, fromPpq, toPpq);
        }
        for (auto& lane : track.automationLanes)
            for (auto& point : lane.points)
                point.tick = rescaleTick (point.tick, fromPpq, toPpq);
    }
    return track;
}

// A candidate's tempo and time signature, when its tempo is plausible. Its ticks per quarter
// (limited to 24..9600) only for a song without tracks: a song with tracks keeps its own, so its
// other tabs, markers and loop stay where they are in the music. Every incoming tick is then
// converted to the ppq this returns.
int takeCandidateTiming (MusicProject& song, const MusicProject& candidate)
{
    if (candidate.tempoBpm < 20.0f || candidate.tempoBpm > 300.0f)
        return song.ppq;
    song.tempoBpm = candidate.tempoBpm;
    if (song.tracks.empty())
        song.ppq = juce::jlimit (24, 9600, candidate.ppq);
    song.numerator = candidate.numerator;
    song.denominator = candidate.denominator;
    return song.ppq;
}

const char* const audioPatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.m4a";
} // namespace

//==============================================================================
void MainComponent::informationAlert (const juce::String& title, const juce::String& message)
{
    if (showAlert)
    {
        showAlert (title, message);
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message, {}, this);
}

juce::File MainComponent::chooseFileToImport (const juce::String& title, const juce::File& startFolder, const juce::String& patterns)
{
    if (chooseImportFile)
        return chooseImportFile (title, startFolder, patterns);

    juce::FileChooser chooser (title, startFolder, patterns, true);
    if (! chooser.browseForFileToOpen())
        return {};
    return chooser.getResult();
}

//==============================================================================
void MainComponent::importMidiFile()
{
    const auto start = loadRememberedFolder ("midi.lastImportDir",
                                             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    const auto file = chooseFileToImport (uiText ("Import MIDI File", "MIDI ファイルを読み込む"), start, "*.mid;*.midi");
    if (file == juce::File())
        return;
    saveRememberedFolder ("midi.lastImportDir", file.getParentDirectory());
    importMidiFromFile (file);
}

void MainComponent::importMidiFromFile (const juce::File& file)
{
    if (projectLoadInProgress)
        return;
    if (rebuildPending.load())
    {
        juce::WeakReference<MainComponent> weak (this);
        pendingRebuildCallbacks.push_back ([weak, file]
        {
            if (auto* self = weak.get())
                self->importMidiFromFile (file);
        });
        return;
    }

    startBackgroundRead (uiText ("Reading MIDI file", "MIDIファイルを読み込み中"),
                         [file, reader = readMidiForImport]() -> BackgroundStep
                         {
                             auto converted = std::make_shared<MusicProject>();
                             juce::String summary, error;
                             const bool read = reader != nullptr ? reader (file, *converted, summary, error)
                                                                 : parseMidiFileAt (file, *converted, summary, error);
                             if (! read)
                                 converted.reset();
                             return [file, converted, summary, error] (MainComponent& self) mutable
                             {
                                 self.finishMidiImport (file, std::move (converted), summary, error);
                             };
                         },
                         [file] (MainComponent& self, const juce::String& error)
                         {
                             self.finishMidiImport (file, nullptr, {}, error);
                         });
}

void MainComponent::finishMidiImport (const juce::File& file, std::shared_ptr<MusicProject> result, const juce::String& summary,
                                      const juce::String& error)
{
    projectLoadInProgress = false;
    if (! rebuildPending.load())
        loadingOverlay->hide();

    if (result == nullptr)
    {
        alert (uiText ("MIDI Import Failed", "MIDIの読み込みに失敗しました"),
               error.isNotEmpty() ? shownFileReadFailure (error) : uiText ("Could not import MIDI file.", "MIDIファイルを読み込めませんでした。"));
        return;
    }

    int choice = 1;
    const int currentTracks = (int) song->tracks.size();
    const int currentNotes = countSongNotes (*song);
    if (currentTracks > 0 || currentNotes > 0)
    {
        const auto message = uiText ("How would you like to import the MIDI file?", "MIDIファイルをどのように読み込みますか？") + "\n\n"
                           + uiText ("Current: ", "現在: ") + uiCount (currentTracks, "%1 track|%1 tracks", "%1 トラック") + ", "
                           + uiCount (currentNotes, "%1 note|%1 notes", "%1 ノート") + "\n"
                           // Nothing is imported before the answer: the file's contents, not the summary of an import.
                           + uiText ("In the file: ", "ファイルの内容: ") + uiCount ((int) result->tracks.size(), "%1 track|%1 tracks", "%1 トラック")
                           + ", " + uiCount (countSongNotes (*result), "%1 note|%1 notes", "%1 ノート");
        if (askMidiImportChoice)
            choice = askMidiImportChoice (message);
        else
            choice = juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                                            uiText ("Import MIDI", "MIDIの読み込み"), message,
                                                            uiText ("Replace All", "すべて置き換え"),
                                                            uiText ("Add to New Tab", "新しいタブに追加"),
                                                            uiText ("Cancel", "キャンセル"), this, nullptr);
    }

    if (choice != 1 && choice != 2)
        return;

    auto& converted = *result;
    if (choice == 2)
    {
        if (const int total = currentTracks + (int) converted.tracks.size(); total > ProjectManager::maxTracks)
            return alert (uiText ("MIDI Import Failed", "MIDIの読み込みに失敗しました"), ProjectManager::tooManyTracksText (total));
        importProjectIntoNewTab (converted, file.getFileNameWithoutExtension(), false);
    }
    else
    {
        restoreMainProjectAudioAfterPreview();
        song->beginUndoableEdit ("midi-import");
        const int oldPpq = song->ppq;
        song->version = converted.version;
        song->ppq = converted.ppq;
        song->tempoBpm = converted.tempoBpm;
        song->masterVolume = converted.masterVolume;
        song->numerator = converted.numerator;
        song->denominator = converted.denominator;
        song->tracks = std::move (converted.tracks);

        // The loop and the markers stay where they are in the music: their ticks follow the new
        // ticks per quarter.
        song->loopStartTick = rescaleTick (song->loopStartTick, oldPpq, song->ppq);
        song->loopEndTick = rescaleTick (song->loopEndTick, oldPpq, song->ppq);
        for (auto& marker : song->markers)
            marker.tick = rescaleTick (marker.tick, oldPpq, song->ppq);
        for (auto& tab : song->tabs)
            for (auto& marker : tab.markers)
                marker.tick = rescaleTick (marker.tick, oldPpq, song->ppq);

        selectedTrack = song->tracks.empty() ? -1 : 0;
        setSelectedClipIndex ((selectedTrack >= 0 && ! song->tracks[0].clips.empty()) ? 0 : -1);
        transport->setPositionTicks (0);
        projectChanged (true);
        updateMidiInputTarget();
    }

    informationAlert (uiText ("MIDI Imported", "MIDIを読み込みました"),
                      summary + "\n" + uiText ("Tempo: ", "テンポ: ") + juce::String (converted.tempoBpm, 1)
                          + uiText (" BPM, Time Signature: ", " BPM, 拍子: ") + juce::String (converted.numerator)
                          + "/" + juce::String (converted.denominator));
}

//==============================================================================
bool MainComponent::applyAiCandidate (const MusicProject& candidate, bool closePluginEditors)
{
    if (candidate.tracks.empty())
        return false;
    if (const int total = (int) song->tracks.size() + (int) candidate.tracks.size(); total > ProjectManager::maxTracks)
    {
        alert (uiText ("Add Track", "トラックを追加"), ProjectManager::tooManyTracksText (total));
        return false;
    }

    song->normaliseTabs();
    if (song->tabs.empty())
        return false;
    const int shown = juce::jlimit (0, (int) song->tabs.size() - 1, song->activeTabIndex);
    if (! song->tabs[(size_t) shown].trackIndices.empty())
        return false;

    restoreMainProjectAudioAfterPreview();
    song->beginUndoableEdit ("ai-candidate-apply");
    const int ppq = takeCandidateTiming (*song, candidate);

    std::vector<int> added;
    for (const auto& track : candidate.tracks)
    {
        added.push_back ((int) song->tracks.size());
        song->tracks.push_back (withNewIds (track, candidate.ppq, ppq));
    }
    song->tabs[(size_t) shown].trackIndices = added;

    if (! candidate.tabs.empty())
    {
        const int candidateShown = juce::jlimit (0, (int) candidate.tabs.size() - 1, candidate.activeTabIndex);
        auto markers = candidate.tabs[(size_t) candidateShown].markers;
        for (auto& marker : markers)
            marker.tick = rescaleTick (marker.tick, candidate.ppq, ppq);
        song->tabs[(size_t) shown].markers = std::move (markers);
    }

    const auto& meta = candidate.agentMetadata;
    if (meta.engine.isNotEmpty() || meta.model.isNotEmpty() || meta.prompt.isNotEmpty() || meta.composedAt.isNotEmpty())
        song->agentMetadata = meta;

    enablePluginHostingForProjectPlugins();
    projectChanged (! closePluginEditors);
    clearCompositionCredit();
    if (! added.empty())
        selectTrack (added.front());
    transport->setPositionTicks (0);
    return true;
}

void MainComponent::importProjectIntoNewTab (const MusicProject& candidate, const juce::String& sourceName, bool closePluginEditors)
{
    if (candidate.tracks.empty())
        return;
    if (const int total = (int) song->tracks.size() + (int) candidate.tracks.size(); total > ProjectManager::maxTracks)
        return alert (uiText ("Add Track", "トラックを追加"), ProjectManager::tooManyTracksText (total));

    restoreMainProjectAudioAfterPreview();
    song->beginUndoableEdit ("midi-reference-import");
    song->normaliseTabs();
    const int ppq = takeCandidateTiming (*song, candidate);

    std::vector<int> added;
    for (const auto& track : candidate.tracks)
    {
        added.push_back ((int) song->tracks.size());
        song->tracks.push_back (withNewIds (track, candidate.ppq, ppq));
    }

    ProjectTab tab;
    tab.id = createProjectId();
    tab.name = makeUniqueTabName (*song, sourceName.trim().isEmpty() ? juce::String ("Candidate") : sourceName);
    tab.trackIndices = added;
    song->tabs.push_back (std::move (tab));
    song->activeTabIndex = (int) song->tabs.size() - 1;

    enablePluginHostingForProjectPlugins();
    projectChanged (! closePluginEditors);
    clearCompositionCredit();
    selectTrack (added.front());
    transport->setPositionTicks (0);
}

//==============================================================================
bool MainComponent::readAudioFilesForImport (const juce::Array<juce::File>& files, ImportedAudioDone done)
{
    if (projectLoadInProgress)
        return false;
    startBackgroundRead (uiText ("Reading audio file", "オーディオファイルを読み込み中"),
                         [files, done, rate = audioEngine->getSampleRate(), stop = backgroundReadStop]() -> BackgroundStep
                         {
                             std::vector<ImportedAudioFile> checked;
                             auto decoded = std::make_shared<AudioEngine::DecodedAudioFiles>();
                             juce::AudioFormatManager formats;
                             formats.registerBasicFormats();
                             for (const auto& file : files)
                             {
                                 ImportedAudioFile result;
                                 result.file = file;
                                 if (auto reader = AudioFileCheck::openReader (formats, file, result.error))
                                 {
                                     result.sampleRate = reader->sampleRate;
                                     result.numChannels = (int) reader->numChannels;
                                     result.lengthInSamples = reader->lengthInSamples;
                                     reader.reset();
                                     juce::Logger::writeToLog ("[Audio] Decoding audio file " + file.getFileName());
                                     auto entry = readAudioFileAtRate (file, rate, *stop);
                                     if (entry == nullptr)
                                         return {}; // stopped: the window is closing
                                     (*decoded)[file.getFullPathName()] = std::move (entry);
                                 }
                                 checked.push_back (std::move (result));
                             }
                             return [checked = std::move (checked), decoded, done] (MainComponent& self)
                             {
                                 self.projectLoadInProgress = false;
                                 if (! self.rebuildPending.load())
                                     self.loadingOverlay->hide();
                                 self.audioEngine->adoptDecodedAudioFiles (std::move (*decoded));
                                 done (self, checked);
                                 // Files no load took are let go.
                                 self.audioEngine->adoptDecodedAudioFiles ({});
                             };
                         },
                         [] (MainComponent& self, const juce::String& error)
                         {
                             self.projectLoadInProgress = false;
                             if (! self.rebuildPending.load())
                                 self.loadingOverlay->hide();
                             if (error.isNotEmpty())
                                 self.alert (uiText ("Audio Import Failed", "オーディオの読み込みに失敗しました"), error);
                         });
    return true;
}

void MainComponent::importAudioFile()
{
    if (projectLoadInProgress)
        return;
    const auto start = loadRememberedFolder ("audio.lastImportDir",
                                             juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    const auto chosen = chooseFileToImport (uiText ("Import Audio File", "オーディオファイルを読み込む"), start, audioPatterns);
    if (chosen == juce::File())
        return;
    saveRememberedFolder ("audio.lastImportDir", chosen.getParentDirectory());
    readAudioFilesForImport ({ chosen }, [] (MainComponent& self, const std::vector<ImportedAudioFile>& checked)
    {
        self.addImportedAudioClip (checked.front());
    });
}

void MainComponent::addImportedAudioClip (const ImportedAudioFile& checked)
{
    const auto& file = checked.file;
    if (checked.error.isNotEmpty() && velmora::platform::isNoRegularFile (file))
    {
        juce::Logger::writeToLog ("[Import] " + checked.error);
        alert (uiText ("Audio Import Failed", "オーディオの読み込みに失敗しました"), noRegularFileText (file));
        return;
    }
    if (checked.error.isNotEmpty())
    {
        juce::Logger::writeToLog ("[Import] " + checked.error);
        alert (uiText ("Audio Import Failed", "オーディオの読み込みに失敗しました"),
               uiText ("This file could not be opened as a supported audio file.", "このファイルは対応するオーディオファイルとして開けませんでした。")
                   + "\n\n"
                   + uiText ("Supported formats depend on the installed JUCE codecs, and normally include WAV, AIFF, FLAC and MP3.",
                             "対応形式はインストールされたJUCEコーデックによりますが、通常はWAV、AIFF、FLAC、MP3です。"));
        return;
    }

    const bool toSelected = selectedTrack >= 0 && selectedTrack < (int) song->tracks.size();
    if (! toSelected && (int) song->tracks.size() >= ProjectManager::maxTracks)
        return alert (uiText ("Audio Import Failed", "オーディオの読み込みに失敗しました"),
                      ProjectManager::tooManyTracksText ((int) song->tracks.size() + 1));
    restoreMainProjectAudioAfterPreview();
    song->beginUndoableEdit (toSelected ? "import audio clip" : "import audio track");

    const auto name = file.getFileNameWithoutExtension();
    int target = selectedTrack;
    if (! toSelected)
    {
        Track track;
        track.id = createProjectId();
        track.name = name;
        track.role = "audio";
        track.instrument.kind = "audio";
        track.instrument.preset = "Audio";
        target = (int) song->tracks.size();
        track.colour = trackPaletteColour (target);
        song->tracks.push_back (std::move (track));
    }

    const double seconds = (double) checked.lengthInSamples / std::max (checked.sampleRate, 1.0);
    const double ticks = std::ceil (song->tempoBpm / 60.0 * song->ppq * seconds);
    AudioClip clip;
    clip.id = createProjectId();
    clip.name = name;
    clip.filePath = file.getFullPathName();
    clip.startTick = std::max (0, transport->positionTicks.load());
    clip.lengthTick = (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), ticks);
    clip.sourceSampleRate = checked.sampleRate;
    clip.sourceNumChannels = checked.numChannels;
    clip.sourceLengthSamples = (int) std::min<juce::int64> (checked.lengthInSamples, std::numeric_limits<int>::max());

    auto& track = song->tracks[(size_t) target];
    const auto trimmed = track.name.trim();
    if (trimmed.isEmpty() || trimmed == "New Track" || trimmed == uiText ("New Track", "新規トラック"))
        track.name = name;
    if (track.role.isEmpty() || track.role == "melody")
        track.role = "audio";

    std::vector<AudioClip> clips (track.audioClips.begin(), track.audioClips.end());
    clips.push_back (std::move (clip));
    std::stable_sort (clips.begin(), clips.end(), [] (const AudioClip& a, const AudioClip& b)
    {
        if (a.startTick != b.startTick)
            return a.startTick < b.startTick;
        return a.id < b.id;
    });
    track.audioClips = std::move (clips);

    selectTrack (target);
    selectClip (-1);
    audioEngine->loadAudioClipFiles (*song);
    projectChanged (true);
}

void MainComponent::importVideoFile()
{
    if (selectedTrack < 0 || selectedTrack >= (int) song->tracks.size())
    {
        alert (uiText ("Video Import", "ビデオの読み込み"), uiText ("Please select a track first.", "先にトラックを選択してください。"));
        return;
    }

    const auto file = chooseFileToImport (uiText ("Import Video File", "ビデオファイルを読み込む"), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                          "*.mp4;*.avi;*.mov;*.wmv;*.mkv;*.webm");
    if (file == juce::File())
        return;

    restoreMainProjectAudioAfterPreview();
    song->beginUndoableEdit ("import video");
    VideoClip clip;
    clip.id = createProjectId();
    clip.name = file.getFileNameWithoutExtension();
    clip.filePath = file.getFullPathName();
    clip.startTick = std::max (0, transport->positionTicks.load());
    clip.lengthTick = std::max (1, 8 * song->numerator * song->ppq);
    clip.sourceDurationMs = 0.0;
    song->tracks[(size_t) selectedTrack].videoClips.push_back (std::move (clip));
    projectChanged (true);
}

juce::Result MainComponent::importMediaFile (const juce::File& file, const juce::String& kind, int trackIndex,
                                             int startTick, double durationMs, bool newTab)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("Import file does not exist.");
    if (isRebuildPending())
        return juce::Result::fail ("Processor loading is pending.");

    if (kind == "midi")
    {
        MusicProject converted;
        juce::String summary, error;
        if (! parseMidiFileAt (file, converted, summary, error))
            return juce::Result::fail (error);

        bindBackupToCurrentFile();
        backups->writeAiBackup (*song, "ai-import-midi");
        if (newTab)
        {
            importProjectIntoNewTab (converted, file.getFileNameWithoutExtension(), true);
            return juce::Result::ok();
        }
        if (! applyAiCandidate (converted, true))
            return juce::Result::fail ("Current tab is not empty; use newTab=true to preserve it.");
        return juce::Result::ok();
    }

    MusicProject copy (*song);
    if (trackIndex >= 0 && (trackIndex >= (int) copy.tracks.size() || ! isTrackInActiveTab (trackIndex)))
        return juce::Result::fail ("Target track is not in the active tab.");

    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthSamples = 0;
    if (kind == "audio")
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::String checkError;
        const auto reader = AudioFileCheck::openReader (formats, file, checkError);
        if (reader == nullptr)
            return juce::Result::fail ("Unsupported or empty audio file. " + checkError);
        sampleRate = reader->sampleRate;
        channels = (int) reader->numChannels;
        lengthSamples = reader->lengthInSamples;
        durationMs = (double) lengthSamples * 1000.0 / sampleRate;
    }
    else if (kind != "video" || ! std::isfinite (durationMs) || durationMs <= 0.0)
    {
        return juce::Result::fail ("Video duration must come from an actual file probe.");
    }

    const double lengthTicks = std::ceil (durationMs / 1000.0 * copy.ppq * copy.tempoBpm / 60.0);
    // A negative start lies outside the timeline as much as an end past its last tick.
    if (! (lengthTicks >= 1.0) || startTick < 0 || (double) startTick + lengthTicks > (double) maxProjectTick)
        return juce::Result::fail ("Media exceeds the timeline range.");

    copy.normaliseTabs();
    const auto name = file.getFileNameWithoutExtension();
    int target = trackIndex;
    if (target < 0 && (int) copy.tracks.size() >= ProjectManager::maxTracks)
        return juce::Result::fail (ProjectManager::tooManyTracksText ((int) copy.tracks.size() + 1));
    if (target < 0)
    {
        Track track;
        track.id = createProjectId();
        track.name = name;
        track.role = kind;
        track.instrument.kind = kind;
        target = (int) copy.tracks.size();
        copy.tracks.push_back (std::move (track));
        if (! copy.tabs.empty())
        {
            const int shown = juce::jlimit (0, (int) copy.tabs.size() - 1, copy.activeTabIndex);
            copy.tabs[(size_t) shown].trackIndices.push_back (target);
        }
    }

    auto& track = copy.tracks[(size_t) target];
    if (kind == "audio")
    {
        AudioClip clip;
        clip.id = createProjectId();
        clip.name = name;
        clip.filePath = file.getFullPathName();
        clip.startTick = startTick;
        clip.lengthTick = (int) lengthTicks;
        clip.sourceSampleRate = sampleRate;
        clip.sourceNumChannels = channels;
        clip.sourceLengthSamples = (int) std::min<juce::int64> (lengthSamples, std::numeric_limits<int>::max());
        track.audioClips.push_back (std::move (clip));
    }
    else
    {
        VideoClip clip;
        clip.id = createProjectId();
        clip.name = name;
        clip.filePath = file.getFullPathName();
        clip.startTick = startTick;
        clip.lengthTick = (int) lengthTicks;
        clip.sourceDurationMs = durationMs;
        track.videoClips.push_back (std::move (clip));
    }

    bindBackupToCurrentFile();
    backups->writeAiBackup (*song, "ai-import-" + kind);
    restoreMainProjectAudioAfterPreview();
    song->beginPluginReplacingEdit ("ai-import-" + kind);
    swapMusicProjects (*song, copy);
    selectTrack (target);
    selectClip (-1);
    projectChanged (false);
    return juce::Result::ok();
}

//==============================================================================
ScoreViewCallbacks MainComponent::makeScoreViewCallbacks()
{
    ScoreViewCallbacks callbacks;
    callbacks.buildScore = [this] (const Score::ProjectScoreOptions& options, Score::Document& document)
    {
        return buildProjectScore (*song, options, document);
    };
    callbacks.importScore = [this] (const Score::Document& document) { importScoreAsMidi (document); };
    callbacks.songTitle = [this]() -> juce::String
    {
        const auto file = projectManager->currentFile;
        if (file != juce::File() && file.existsAsFile())
            return file.getFileNameWithoutExtension();
        if (song->activeTabIndex >= 0 && song->activeTabIndex < (int) song->tabs.size()
            && song->tabs[(size_t) song->activeTabIndex].name.isNotEmpty())
            return song->tabs[(size_t) song->activeTabIndex].name;
        return uiText ("Untitled", "無題");
    };
    callbacks.playheadQuarters = [this]
    {
        return (double) transport->positionTicks.load() / (double) std::max (1, song->ppq);
    };
    callbacks.isPlaying = [this] { return transport->playState.load() == 1; };
    callbacks.seekToQuarters = [this] (double quarters)
    {
        if (transport->playState.load() == 1)
            audioEngine->requestHardReset();
        transport->setPositionTicks (std::max (0, juce::roundToInt ((double) song->ppq * quarters)));
        refreshPlayheadViews();
    };
    callbacks.handleKeyPress = [this] (const juce::KeyPress& key)
    {
        if (shortcuts->matches (ShortcutBindings::play, key) || shortcuts->matches (ShortcutBindings::playWhileTyping, key))
        {
            togglePlayback();
            return true;
        }
        return false;
    };

    return callbacks;
}

ScoreViewComponent* MainComponent::showScoreWindow()
{
    if (scoreWindow != nullptr)
    {
        // A hidden window was unmapped, and the window manager has forgotten that it stays on top.
        if (auto* peer = scoreWindow->getPeer(); peer != nullptr && ! scoreWindow->isVisible())
            velmora::platform::X11WindowState().keepAbove ((juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle());
        scoreWindow->setMinimised (false);
        scoreWindow->setVisible (true);
        scoreWindow->toFront (true);
        return scoreView;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    auto view = std::make_unique<ScoreViewComponent> (makeScoreViewCallbacks());
    auto window = std::make_unique<ScoreDocumentWindow> (uiText ("Score", "スコア"));
    auto* viewPointer = view.get();
    window->setContentOwned (view.release(), true);
    window->setResizeLimits (760, 520, 3840, 2160);
    WindowPlacement::centreOnMainScreen (*window, 1120, 880);
    fitWindowToDisplay (*window, this);
    window->onClose = [safe, closing = window.get()]
    {
        // Only the window that was closed: a later one may have replaced it meanwhile.
        if (safe == nullptr || safe->scoreWindow.get() != closing)
            return;
        safe->scoreView = nullptr;
        safe->scoreWindow.reset();
    };
    viewPointer->onTitleChanged = [safe] (const juce::String& title)
    {
        if (safe != nullptr && safe->scoreWindow != nullptr)
            safe->scoreWindow->setName (title.isEmpty() ? uiText ("Score", "スコア") : uiText ("Score - ", "スコア - ") + title);
    };

    scoreWindow = std::move (window);
    scoreView = viewPointer;
    velmora::platform::showToolWindow (*scoreWindow, *this);
    scoreWindow->toFront (true);
    return scoreView;
}

std::unique_ptr<juce::DocumentWindow> MainComponent::takeScoreWindow()
{
    scoreView = nullptr;
    return std::move (scoreWindow);
}

void MainComponent::showScoreDocument (Score::Document&& document, const juce::String& title, bool importIntoSong)
{
    auto* view = showScoreWindow();
    if (view == nullptr)
        return;
    view->setScoreDocument (std::move (document), title);

    if (importIntoSong)
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr && safe->scoreWindow != nullptr && safe->scoreView != nullptr)
                safe->importScoreAsMidi (safe->scoreView->getDocument());
        });
    }
}

void MainComponent::openMusicXmlScore()
{
    const auto start = loadRememberedFolder ("score.lastOpenDir",
                                             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    const auto title = uiText ("Open MusicXML score", "MusicXMLスコアを開く");
    const juce::String patterns ("*.musicxml;*.xml;*.mxl");

    juce::Component::SafePointer<MainComponent> safe (this);
    auto opened = [safe] (const juce::File& file)
    {
        if (file == juce::File() || safe == nullptr)
            return;
        saveRememberedFolder ("score.lastOpenDir", file.getParentDirectory());
        if (auto* view = safe->showScoreWindow())
            view->openScoreFile (file);
    };

    if (chooseImportFile)
    {
        opened (chooseImportFile (title, start, patterns));
        return;
    }

    musicXmlChooser = std::make_unique<juce::FileChooser> (title, start, patterns, true);
    musicXmlChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [opened] (const juce::FileChooser& chooser) { opened (chooser.getResult()); });
}

void MainComponent::importScoreAsMidi (const Score::Document& document)
{
    if (document.parts.empty())
        return;

    auto title = juce::File::createLegalFileName (document.title).substring (0, 80).trim();
    if (title.isEmpty())
        title = "Score";

    const auto folder = appDataDirectory().getChildFile ("score-import");
    const auto target = folder.getChildFile (title + ".mid");
    bool written = folder.createDirectory().wasOk();
    if (written)
    {
        juce::String reason;
        written = writeScoreMidiFile (document, target, reason);
    }

    if (! written)
    {
        alert (uiText ("Score", "スコア"), uiText ("Could not prepare MIDI from the score.", "スコアからMIDIを準備できませんでした。"));
        return;
    }
    importMidiFromFile (target);
}
