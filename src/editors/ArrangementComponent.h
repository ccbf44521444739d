#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/ImportedAudioFile.h"
#include "model/MusicProject.h"

#include <functional>
#include <map>
#include <vector>

class MainComponent;

namespace juce { class AudioThumbnail; }

// The clip area of the timeline: the 172-pixel track header column at its left, the clip lanes
// from x = 172, the grid, the MIDI, audio and video clips, the playhead, the time selection, the
// marquee and the drop indicator. Bounds and scroll offsets come from TimelineComponent; the
// zoom is the timeline's shared timelinePixelsPerTick and timelineTrackHeight. It keeps only view
// state; every edit goes through the main window's project. Message thread only.
class ArrangementComponent final : public juce::Component,
                                   public juce::FileDragAndDropTarget,
                                   public juce::DragAndDropTarget
{
public:
    // A MIDI clip: track index into the project's track list, clip index into its MIDI clips, and
    // the clip's id, which identifies it once edits elsewhere have shifted the indices (see
    // followClipSelection). Equality compares the positions.
    struct ClipRef
    {
        int track = -1, clip = -1;
        juce::String id;
        bool operator== (const ClipRef& o) const noexcept { return track == o.track && clip == o.clip; }
    };

    // One clip of a drag with its start and length when the drag began.
    struct ClipDragItem
    {
        int track = -1, clip = -1, startAtPress = 0, lengthAtPress = 0;
    };

    // Applies a colour selector's colour to one track, without an undo step. It remembers the
    // track's id beside its index and does nothing once that index holds another track (the
    // track was deleted or moved while the picker was open).
    class TrackColourListener final : public juce::ChangeListener
    {
    public:
        void setTarget (ArrangementComponent* arrangement, int trackIndex);
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        ArrangementComponent* owner = nullptr;
        int trackIndex = -1;
        juce::String trackId;
    };

    explicit ArrangementComponent (MainComponent& owner);
    ~ArrangementComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // Drops (ArrangementDrops.cpp): video, MIDI and audio files, and instrument-browser drags.
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;
    // Says why while a modal message keeps the files from landing.
    void fileDragEnter (const juce::StringArray&, int x, int y) override;
    // The target of a drop that waited for a read whose song has no tracks: a new track.
    static constexpr int newTrackForDrop = -2;
    // A drop's files on target at position: audio read on the editor's worker first, then added.
    void dropFilesOnTrack (const juce::StringArray& files, int target, int position);
    // The drop's clips at target from position on, audio files by their checked values; one undo step.
    void addDroppedFiles (const juce::StringArray& files, int target, int position, const std::vector<ImportedAudioFile>& checkedAudio);
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    //==============================================================================
    // Track header column (ArrangementHeader.cpp)
    void drawTrackHeaderRow (juce::Graphics&, const Track& track, int index, int rowTop, bool selected) const;
    void drawAddTrackBand (juce::Graphics&) const;
    // 1 mute button, 2 solo button, 3 name area, 0 elsewhere (row of track t, clip-area point).
    int headerPartAt (int track, juce::Point<int> point) const;
    void showRenameTrackDialog (int track);
    void setTrackVolumeFromMenu (int track, float value);
    // The track menu's action for item id on track t; nothing when trackId no longer names t.
    void applyTrackMenuResult (int result, int track, const juce::String& trackId);
    // The track header's context menu for track t as it would open now (empty for an invalid t).
    juce::PopupMenu buildTrackMenu (int track) const;
    void showTrackColourPicker (int track);

    //==============================================================================
    // Geometry
    float xOfTick (int tick) const noexcept;
    int tickAtX (float x) const noexcept; // truncated, not clamped
    int rowTop (int row) const noexcept;
    // Track under y (clip-area coordinates): -1 over the Add Track band or below the rows.
    int trackIndexAtY (int y) const;
    int snapTick (int tick) const;
    int ticksPerBar() const;
    bool isClipSelected (int track, int clip) const;

    MainComponent& getOwner() noexcept { return owner; }

    //==============================================================================
    // Clip editing (ArrangementEditing.cpp, ArrangementClipboard.cpp)
    // 1 near the end edge, -1 near the start edge, 0 elsewhere or for an invalid clip.
    int clipEdgeAt (int track, int clip, int x) const;
    void buildDragList (int track, int clip);
    void beginEmptyAreaPress (const juce::MouseEvent&);
    void movePlayheadToX (int x, bool noSnap);
    // Moves the drag list by the row distance from the anchor's track to target; all or nothing.
    void moveClipsToTrack (int targetTrack);
    void showTrackMenu (int track);

    void selectAllClips();
    void nudgeSelectedClips (int deltaTicks);
    void deleteSelectedClips();
    void copySelectedClip();
    void pasteClip();
    // Delete or Backspace reaching the main window: deletes the selected clips; whether it did.
    bool deleteClipsFromMainWindowKey();
    bool isClipClipboardFilled() const noexcept { return clipClipboardFilled; }
    bool hasSeveralClipsSelected() const noexcept { return clipSelection.size() > 1; }
    // The shown tab changed: the selection's indices no longer name the shown clips.
    void clearClipSelection();
    // The project changed (undo, redo, other editors, AI edits): each selected clip's position is
    // found again by its id, and clips that no longer exist leave the selection. A clip without an
    // id stays only while its position still holds a clip without one.
    void followClipSelection();
    ClipRef clipRefAt (int track, int clip) const;

    //==============================================================================
    // Written by the timeline.
    int horizontalScroll = 0;
    int verticalScroll = 0;

    // Drawing state (hover from mouseMove; drop target from drags; marquee from clip editing).
    int hoverTrack = -1;
    int hoverHeaderPart = 0;
    bool hoverAddTrack = false;
    int dropTrack = -1;
    bool dropBelowTracks = false;
    bool marqueeActive = false;
    juce::Rectangle<int> marqueeRect;
    std::vector<ClipRef> clipSelection;
    TrackColourListener colourListener;
    // Last mouse position over the component, (-1, -1) outside; the header slider's knob reads it.
    juce::Point<int> lastMousePosition { -1, -1 };

    // Observer of each paint, after drawing (tests look at the clip region it was given).
    std::function<void (juce::Graphics&)> onPainted;

private:
    void paintGrid (juce::Graphics&, const MusicProject&, float width, int height) const;
    void paintMidiClip (juce::Graphics&, const MidiClip&, int trackIndex, int clipIndex, juce::Colour c, int laneTop,
                        juce::Rectangle<int> clipBounds) const;
    void paintAudioClip (juce::Graphics&, const AudioClip&, const Track&, int laneTop) const;
    void paintVideoClip (juce::Graphics&, const VideoClip&, int laneTop) const;
    void paintDropIndicator (juce::Graphics&, const MusicProject&);
    void forgetUnpaintedNoteImages() const;
    static void blitNoteImage (juce::Graphics&, const juce::Image&, int x, int y);
    bool isVisible (juce::Graphics&, juce::Rectangle<float> r) const;
    void pressInLanes (const juce::MouseEvent&, int track);
    void pressOnClip (const juce::MouseEvent&, int track, int clip);
    void pressOnEmptyLane (const juce::MouseEvent&, int track, int tick);
    void pressBelowTracks (const juce::MouseEvent&);
    void dragClips (const juce::MouseEvent&);
    void dragPencil (const juce::MouseEvent&);
    void finishClipDrag (const juce::MouseEvent&);
    void finishMarquee();
    void takeDragSnapshot (const juce::String& name);
    bool isDragInProgress() const noexcept { return dragging || marqueeActive || marqueePending || pencilDragging; }
    void moveSelectionToAdjacentRow (int direction);
    void headerMouseDown (const juce::MouseEvent&, int track);
    bool headerMouseDrag (const juce::MouseEvent&);
    bool headerMouseUp();
    void headerDoubleClick (const juce::MouseEvent&);
    bool updateHeaderHover (const juce::MouseEvent&);

    MainComponent& owner;

    // One MIDI clip's drawn notes (by track and clip index), valid while its notes share their
    // buffer with the ones drawn and the zoom, the clip's sub-pixel position, its height and the
    // colours are the same.
    struct NoteImage
    {
        SharedChunks<Note> notes;
        int lengthTick = 0, previewHeight = 0;
        float pixelsPerTick = 0.0f, fraction = 0.0f;
        juce::Colour noteColour, background;
        juce::Image image; // its top left at the clip's left pixel and the highest pitch's row
        juce::uint64 lastPaint = 0;
    };
    static constexpr juce::int64 maxNoteImagePixels = 4 * 1024 * 1024;
    mutable std::map<std::pair<int, int>, NoteImage> noteImages;
    mutable juce::uint64 paintCount = 0;
    juce::Colour laneColour;

    // Clip editing state (mouse and keyboard editing arrive with the clip-editing issue).
    bool middleButtonPanning = false;
    juce::Point<int> lastPanPosition;
    bool rightButtonPending = false, rightButtonMoved = false, replayingRightClick = false;
    int volumeDragTrack = -1;
    float volumeBeforeDrag = 0.0f;
    juce::String volumeDragTrackId;
    bool headerHandCursor = false;
    // The open colour picker, if any; it must stop calling colourListener once this is gone.
    juce::Component::SafePointer<juce::Component> colourSelector;
    int dragMode = 0;
    bool dragging = false;
    int dragAnchorTrack = -1, dragAnchorClip = -1;
    int tickAtPress = 0, startAtPress = 0, lengthAtPress = 0;
    bool dragChangedProject = false, dragUndoSnapshotTaken = false;
    std::vector<ClipDragItem> dragList;
    std::vector<Note> savedNotes;
    std::vector<MidiClipEvent> savedEvents;
    bool scrubbing = false, marqueePending = false;
    juce::Point<int> pressPosition;
    juce::Point<int> marqueeOrigin;
    bool reduceSelectionOnRelease = false;
    MidiClip clipClipboard;
    bool clipClipboardFilled = false;
    bool pencilDragging = false;
    int pencilTrack = -1, pencilClip = -1, pencilStartTick = 0;
};

// The waveform thumbnail of an audio file, from one process-wide cache (24 thumbnails, 512 source
// samples per thumbnail sample). A file is read again when its path or modification time changed
// since the last lookup. The entries live until the process ends; message thread.
// Files whose header fails the checks of AudioFileCheck get an empty thumbnail, and
// getWaveformError gives the reason ("Cannot read audio file ..."), empty for a good file or one
// not looked up yet.
juce::AudioThumbnail& getWaveformThumbnail (const juce::File& file);
juce::String getWaveformError (const juce::File& file);

// The header volume slider's scale: -30 dB .. +6.02 dB (volume 0 .. 2) over positions 0 .. 1,
// silence at or below position 0.015.
float volumeToSliderPosition (float volume);
float sliderPositionToVolume (float position);

// Length of a dropped audio file in ticks: max(tempo / 60 x ppq x samples / rate, 1) limited to
// maxProjectTick; 0 (skip the file) for a sample rate that is not positive.
int droppedAudioLengthTicks (double tempoBpm, int ppq, juce::int64 lengthInSamples, double sampleRate);
