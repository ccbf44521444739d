// Drops onto the clip area: video, MIDI and audio files from the system, and instruments dragged
// from the instrument browser.
#include "editors/ArrangementComponent.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editor/async/LoadingOverlay.h"
#include "editors/TrackColours.h"
#include "model/MusicProject.h"
#include "platform/RegularFileOpen.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr int dropAddTrackBand = 48;

enum class DropKind { none, video, midi, audio };

DropKind dropKindOf (const juce::String& path)
{
    const auto ext = juce::File (path).getFileExtension().toLowerCase();
    for (const auto* e : { ".mp4", ".avi", ".mov", ".wmv", ".mkv", ".webm" })
        if (ext == e)
            return DropKind::video;
    if (ext == ".mid" || ext == ".midi")
        return DropKind::midi;
    for (const auto* e : { ".wav", ".mp3", ".flac", ".ogg", ".aiff", ".aif" })
        if (ext == e)
            return DropKind::audio;
    return DropKind::none;
}

int clampTick (double ticks) { return (int) juce::jlimit (0.0, (double) maxProjectTick, ticks); }
} // namespace

int droppedAudioLengthTicks (double tempoBpm, int ppq, juce::int64 lengthInSamples, double sampleRate)
{
    // A reader without a usable rate cannot give a length: the file is skipped like an unreadable one.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return 0;
    const double ticks = tempoBpm / 60.0 * ppq * (double) lengthInSamples / sampleRate;
    return std::max (clampTick (std::isfinite (ticks) ? ticks : 0.0), 1);
}

bool ArrangementComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (dropKindOf (f) != DropKind::none)
            return true;
    return false;
}

void ArrangementComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    // The toolkit drops nothing on a view that a modal message blocks: the user hears why before
    // letting go. (The loading overlay, modal itself, takes the drops of a read.)
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal != nullptr && modal != &owner.getLoadingOverlay() && isCurrentlyBlockedByAnotherModalComponent())
        owner.showToast (uiText ("Close the open message first, then drop the files again.",
                                 "開いているメッセージを閉じてから、もう一度ファイルをドロップしてください。"));
}

void ArrangementComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    const auto& constProject = std::as_const (owner.getProject());
    // While another file is read (a song's open, an import) the drop waits for it, whatever the
    // song shown meanwhile (the empty one of a start or a new song included).
    const bool waits = owner.isProjectLoadInProgress() || owner.isRebuildPending();
    if (constProject.tracks.empty() && ! waits)
        return;

    int target = y < getHeight() - dropAddTrackBand ? trackIndexAtY (y) : -1;
    if (target < 0 || target >= (int) constProject.tracks.size())
    {
        target = owner.getSelectedTrack();
        if (target < 0 || target >= (int) constProject.tracks.size())
            target = constProject.tracks.empty() ? -1 : 0;
    }
    const int position = snapTick (std::max (tickAtX ((float) x), 0));

    // The drop lands when the read ends, on its track when that is still there, else on the
    // selected track, or on a new one when the song read has none; the status bar says so meanwhile.
    if (waits)
    {
        owner.setStatusText (uiText ("The dropped files will be added once the current file has been read.",
                                     "読み込み中のファイルが終わってから、ドロップしたファイルを追加します。"));
        const auto trackId = target >= 0 ? constProject.tracks[(size_t) target].id : juce::String();
        owner.runAfterRead ([safe = juce::Component::SafePointer<ArrangementComponent> (this), files, trackId, position] (MainComponent& self)
        {
            if (safe == nullptr)
                return;
            self.setStatusText ({});
            const auto& tracks = std::as_const (self.getProject()).tracks;
            const auto found = std::find_if (tracks.begin(), tracks.end(), [&] (const Track& t) { return trackId.isNotEmpty() && t.id == trackId; });
            int landing = found != tracks.end() ? (int) std::distance (tracks.begin(), found) : self.getSelectedTrack();
            if (landing < 0 || landing >= (int) tracks.size())
                landing = tracks.empty() ? newTrackForDrop : 0;
            safe->dropFilesOnTrack (files, landing, position);
        });
        return;
    }
    dropFilesOnTrack (files, target, position);
}

void ArrangementComponent::dropFilesOnTrack (const juce::StringArray& files, int target, int position)
{
    if (std::as_const (owner.getProject()).tracks.empty() && target != newTrackForDrop)
        return;

    // Audio files are read on the editor's worker first; the drop lands when they are.
    juce::Array<juce::File> audioFiles;
    for (const auto& path : files)
        if (dropKindOf (path) == DropKind::audio)
            audioFiles.add (juce::File (path));
    if (audioFiles.isEmpty())
        return addDroppedFiles (files, target, position, {});

    owner.readAudioFilesForImport (audioFiles, [safe = juce::Component::SafePointer<ArrangementComponent> (this), files, target,
                                                position] (MainComponent&, const std::vector<ImportedAudioFile>& checked)
    {
        if (safe != nullptr)
            safe->addDroppedFiles (files, target, position, checked);
    });
}

void ArrangementComponent::addDroppedFiles (const juce::StringArray& files, int target, int position,
                                            const std::vector<ImportedAudioFile>& checkedAudio)
{
    auto& project = owner.getProject();
    const auto& constProject = std::as_const (project);
    if (constProject.tracks.empty() && target != newTrackForDrop)
        return;

    project.beginUndoableEdit ("drop files");
    if (constProject.tracks.empty())
    {
        // A new track for the clips, named after the first file that makes one (MIDI files make
        // their own tracks).
        const auto first = std::find_if (files.begin(), files.end(), [] (const juce::String& path)
                                         { return dropKindOf (path) == DropKind::video || dropKindOf (path) == DropKind::audio; });
        if (first != files.end())
        {
            Track track;
            track.id = createProjectId();
            track.name = juce::File (*first).getFileNameWithoutExtension();
            track.role = "audio";
            track.instrument.kind = "audio";
            track.instrument.preset = "Audio";
            track.colour = trackPaletteColour (0);
            project.tracks.push_back (std::move (track));
        }
    }
    const bool onTrack = ! constProject.tracks.empty();
    target = onTrack ? juce::jlimit (0, (int) constProject.tracks.size() - 1, target) : -1;
    if (onTrack)
        owner.selectTrack (target);

    for (const auto& path : files)
    {
        const juce::File file (path);
        switch (dropKindOf (path))
        {
            case DropKind::video:
            {
                if (! onTrack)
                    break;
                VideoClip clip;
                clip.id = createProjectId();
                clip.name = file.getFileNameWithoutExtension();
                clip.filePath = file.getFullPathName();
                clip.startTick = position;
                clip.lengthTick = std::max (clampTick ((double) constProject.numerator * constProject.ppq * 8.0), 1);
                clip.sourceDurationMs = 0.0;
                position = clampTick ((double) position + clip.lengthTick);
                project.tracks[(size_t) target].videoClips.push_back (std::move (clip));
                break;
            }
            case DropKind::midi:
                owner.importMidiFromFile (file);
                break;
            case DropKind::audio:
            {
                const auto checked = std::find_if (checkedAudio.begin(), checkedAudio.end(),
                                                   [&] (const auto& c) { return c.file == file; });
                if (checked == checkedAudio.end() || ! onTrack)
                    break;
                if (checked->error.isNotEmpty())
                {
                    juce::Logger::writeToLog ("[Import] " + checked->error);
                    if (velmora::platform::isNoRegularFile (file))
                        owner.showToast (MainComponent::noRegularFileText (file), false);
                    break;
                }
                const int length = droppedAudioLengthTicks (constProject.tempoBpm, constProject.ppq,
                                                            checked->lengthInSamples, checked->sampleRate);
                if (length <= 0)
                    break;
                AudioClip clip;
                clip.id = createProjectId();
                clip.name = file.getFileNameWithoutExtension();
                clip.filePath = file.getFullPathName();
                clip.startTick = position;
                clip.lengthTick = length;
                clip.sourceSampleRate = checked->sampleRate;
                clip.sourceNumChannels = checked->numChannels;
                clip.sourceLengthSamples = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), checked->lengthInSamples);
                position = clampTick ((double) position + clip.lengthTick);
                project.tracks[(size_t) target].audioClips.push_back (std::move (clip));
                break;
            }
            case DropKind::none:
                break;
        }
    }
    owner.projectChanged (true);
}

bool ArrangementComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == "instrument-drag";
}

void ArrangementComponent::itemDragMove (const SourceDetails& details)
{
    const int y = details.localPosition.y;
    int track = -1;
    bool below = true;
    if (y < getHeight() - dropAddTrackBand)
    {
        const int t = trackIndexAtY (y);
        if (t >= 0 && t < (int) std::as_const (owner.getProject()).tracks.size())
        {
            track = t;
            below = false;
        }
    }
    if (track != dropTrack || below != dropBelowTracks)
    {
        dropTrack = track;
        dropBelowTracks = below;
        repaint();
    }
}

void ArrangementComponent::itemDragExit (const SourceDetails&)
{
    dropTrack = -1;
    dropBelowTracks = false;
    repaint();
}

void ArrangementComponent::itemDropped (const SourceDetails& details)
{
    dropTrack = -1;
    dropBelowTracks = false;
    repaint();
    const int y = details.localPosition.y;
    const int t = y < getHeight() - dropAddTrackBand ? trackIndexAtY (y) : -1;
    const auto instrument = owner.getDraggedInstrument();
    if (t >= 0 && t < (int) std::as_const (owner.getProject()).tracks.size())
        owner.changeTrackInstrument (t, instrument);
    else
        owner.addTrackWithInstrument (instrument);
}
