#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "model/SharedArray.h"
#include "model/SharedBytes.h"
#include "model/SharedChunks.h"
#include "model/SharedRecords.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class ProjectUndoManager;
class MusicProject;
struct MidiClip;

// Plug-in parameter values by name, each 0..1, walked in key order.
using ParameterMap = std::map<juce::String, float>;

// Tick range used wherever a reader or an edit limits a position.
constexpr int maxProjectTick = 0x1FFFFFFF;

struct AgentMetadata
{
    juce::String engine;
    juce::String model;
    juce::String prompt;
    juce::String composedAt;
};

struct EqSettings
{
    bool lowEnabled = true;
    float lowFreq = 100.0f;
    float lowGainDb = 0.0f;
    float lowQ = 0.707f;
    bool midEnabled = true;
    float midFreq = 1000.0f;
    float midGainDb = 0.0f;
    float midQ = 0.707f;
    bool highEnabled = true;
    float highFreq = 8000.0f;
    float highGainDb = 0.0f;
    float highQ = 0.707f;
    bool eqEnabled = false;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static EqSettings fromVar (const juce::var& value);
};

struct CompressorSettings
{
    bool enabled = false;
    float thresholdDb = -24.0f;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float makeupGainDb = 0.0f;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static CompressorSettings fromVar (const juce::var& value);
};

struct DelaySettings
{
    bool enabled = false;
    float timeMs = 250.0f;
    float feedback = 0.35f;
    float mix = 0.3f;
    juce::String preset;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static DelaySettings fromVar (const juce::var& value);
};

struct ReverbSettings
{
    bool enabled = false;
    float roomSize = 0.5f;
    float damping = 0.5f;
    float width = 1.0f;
    float mix = 0.3f;
    juce::String preset;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static ReverbSettings fromVar (const juce::var& value);
};

struct LimiterSettings
{
    bool enabled = false;
    float ceilingDbtp = -1.0f;
    float targetLufs = -14.0f;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static LimiterSettings fromVar (const juce::var& value);
};

struct StereoSettings
{
    bool enabled = false;
    float widthPercent = 100.0f;
    float monoBelowHz = 0.0f;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static StereoSettings fromVar (const juce::var& value);
};

struct SaturationSettings
{
    bool enabled = false;
    juce::String type { "tape" };
    float drive = 0.0f;
    float mixPercent = 50.0f;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static SaturationSettings fromVar (const juce::var& value);
};

struct MusicInstrument
{
    juce::String kind { "builtin_synth" };
    juce::String preset;
    juce::String pluginId;
    juce::String pluginProgramName;
    int pluginProgramIndex = -1;
    int midiChannel = 1;
    int gmProgram = -1;
    int gmBankMsb = -1;
    int gmBankLsb = -1;
    SharedMemoryBlock state;  // shared by copies; replaced, never changed in place
    juce::String statePluginId;
    ParameterMap parameterState;
    bool pendingStateRestore = false; // not saved

    // pendingStateRestore takes no part; a NaN parameter value never compares equal.
    bool operator== (const MusicInstrument& other) const;
    bool operator!= (const MusicInstrument& other) const { return ! (*this == other); }

    // Empties state, statePluginId and parameterState; clears pendingStateRestore.
    void clearPluginState();
    // state is not empty and statePluginId is empty or equals the trimmed pluginId, ignoring case.
    bool hasStateForCurrentPlugin() const;

    // The General MIDI drum kit on channel 10.
    static MusicInstrument gmDrums();
    // Built-in synth on channel 1 for a General MIDI program (limited to 0..127).
    static MusicInstrument builtinSynth (int gmProgram);

    // JSON object form; without withState the plug-in state keys are left out.
    juce::var toVar (bool withState = true) const;
    static MusicInstrument fromVar (const juce::var& value);

    // Forwards to normaliseInstrument and effectiveMidiChannel (model/InstrumentNormalise.h).
    void normalise();
    int effectiveMidiChannel() const;
};

struct Note
{
    juce::String id;
    int pitch = 60;
    int startTick = 0;        // relative to the clip start
    int durationTick = 1;
    int velocity = 100;
    int releaseVelocity = 0;  // 0 = none
    bool releaseAsNoteOn = false;
    int midiOnOrder = 0;      // 0 = none
    int midiOffOrder = 0;     // 0 = none

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static Note fromVar (const juce::var& value);
};

struct MidiClipEvent
{
    int tick = 0;             // relative to the clip start
    MidiEventBytes data;      // raw bytes of one MIDI message
    int order = 0;            // tie-break among events of one tick, lower first

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static MidiClipEvent fromVar (const juce::var& value);
};

// Breakpoints of a controller curve for MidiClip::writeControllerCurve: (tick, value) pairs sorted
// by tick, in the tick frame of tickOffset + clip tick. Stepped curves hold each value up to the
// next point; the others interpolate linearly.
struct ControllerCurvePoints
{
    int tickOffset = 0;
    std::vector<std::pair<int, int>> points;
    bool stepped = false;
};

// The furthest note end of note lists (for each note its start plus its duration, at least 1),
// kept for one owner that walks the same song again and again (the editor after every edit): the
// lists of the last walk are kept in its order, and a list met at the same place again is known by
// its identity (a kept list is shared, so it cannot change while kept). A walk keeps only what it
// met. One thread only.
class NoteEndCache
{
public:
    // 0 for a list without notes.
    juce::int64 endOf (const SharedChunks<Note>& notes);
    // Around one walk over a song's clips, in the song's order.
    void beginWalk();
    void endWalk();

private:
    struct Entry
    {
        SharedChunks<Note> notes; // held, so that its identity stands for its content
        juce::int64 end = 0;
    };
    std::vector<Entry> previous, current;
    size_t position = 0;
    bool walking = false;
};

struct MidiClip
{
    juce::String id;
    juce::String name;
    int startTick = 0;        // absolute
    int lengthTick = 1;
    bool clipMuted = false;
    SharedChunks<Note> notes; // chunked, so that a one-note edit copies one chunk
    SharedArray<MidiClipEvent> midiEvents;
    bool sourceMidi = false;

    // Absolute end: the furthest of the clip length, every note end and every raw event; with a
    // cache, the note ends of a list met before are not walked again.
    int getEndTick (NoteEndCache* noteEnds = nullptr) const;
    // Lengthens the clip to cover every note end (at least 1 tick); never shortens it.
    void growLengthToNotes();

    // Removes the three-byte pitch bends (controller 128) or control changes of that controller
    // whose tick lies in [fromTick, toTick); the rest keep their order.
    void removeControllerEvents (int controller, int fromTick, int toTick);

    // Value of the lane's (0..127 control change, 128 pitch bend) latest event at or before tick
    // (the later one of equal ticks), or fallback when there is none.
    int controllerValueAt (int lane, int tick, int fallback) const;

    // Stable sort of the events by tick, then order.
    void sortMidiEvents();

    // Replaces the lane's events in [fromTick, min(toTick, end)] (end: length, length - 1 on the
    // pedal lanes 64..69) by the curve sampled every step ticks, one event where the value
    // changes, then returns the lane to the value in force after the span where that matters
    // (always on pedal lanes). Ticks are clip-relative; events stay sorted.
    void writeControllerCurve (int lane, int fromTick, int toTick, int step, int channel,
                               const ControllerCurvePoints& points);

    // The short-duplicate-note clean-up on this clip's notes (never on a sourceMidi clip);
    // with onlyIds given, only notes whose id is in the set may go. Returns the number removed.
    int removeShortDuplicateNotes (int ppq, const std::set<juce::String>* onlyIds = nullptr);

    juce::var toVar() const;
    static MidiClip fromVar (const juce::var& value);
};

struct AudioClip
{
    juce::String id;
    juce::String name;
    juce::String filePath;
    int startTick = 0;
    int lengthTick = 1;
    double sourceSampleRate = 44100.0;
    int sourceNumChannels = 1;
    int sourceLengthSamples = 0;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static AudioClip fromVar (const juce::var& value);
};

struct VideoClip
{
    juce::String id;
    juce::String name;
    juce::String filePath;
    int startTick = 0;
    int lengthTick = 1;
    double sourceDurationMs = 0.0;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static VideoClip fromVar (const juce::var& value);
};

struct AutomationPoint
{
    int tick = 0;
    float value = 0.0f;       // 0..1

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static AutomationPoint fromVar (const juce::var& value);
};

struct AutomationLane
{
    juce::String param;
    SharedArray<AutomationPoint> points; // sorted by tick

    // Linear interpolation between the points; held flat before the first and after the last.
    float valueAt (int tick, float defaultValue) const;

    juce::var toVar() const;
    static AutomationLane fromVar (const juce::var& value);
};

struct FxSlot
{
    juce::String pluginId;
    juce::String pluginName;
    bool bypass = false;
    SharedMemoryBlock state;
    ParameterMap parameterState;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static FxSlot fromVar (const juce::var& value);
};

struct ProjectMarker
{
    int tick = 0;
    juce::String name;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static ProjectMarker fromVar (const juce::var& value);
};

struct ProjectTab
{
    juce::String id;
    juce::String name;
    std::vector<int> trackIndices; // positions in MusicProject::tracks, display order
    std::vector<ProjectMarker> markers;
};

struct DrumStep
{
    bool active = false;
    int velocity = 100;

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static DrumStep fromVar (const juce::var& value);
};

struct DrumRow
{
    static constexpr int maxSteps = 32;

    juce::String name;
    int pitch = 36;
    int numSteps = 16;
    std::array<DrumStep, maxSteps> steps {}; // only the first numSteps are saved and rendered

    // JSON object form (written and read with the project file).
    juce::var toVar() const;
    static DrumRow fromVar (const juce::var& value);
};

struct DrumPattern
{
    juce::String id;
    juce::String name { "Pattern" };
    int numSteps = 16;
    std::vector<DrumRow> rows;

    // Replaces the clip's notes with the active steps (sixteenth notes at ticksPerQuarter);
    // swing above 0 delays the odd steps. The clip's start, name and events are untouched.
    void renderToClip (MidiClip& clip, int ticksPerQuarter, float swing) const;

    juce::var toVar() const;
    static DrumPattern fromVar (const juce::var& value);
};

struct Track
{
    juce::String id;
    juce::String name;
    juce::String role { "melody" };
    MusicInstrument instrument;
    bool muted = false;
    bool solo = false;
    float volume = 1.0f;
    float pan = 0.0f;
    juce::uint32 colour = 0xFF4A90D9;
    int midiVolume = 127;
    int midiExpression = 127;
    int midiPan = 64;
    bool automationWrite = false;
    bool automationRead = true;
    EqSettings eq;
    CompressorSettings comp;
    DelaySettings delay;
    ReverbSettings reverb;
    std::vector<FxSlot> fxChain;
    std::vector<AutomationLane> automationLanes;
    SharedArray<MidiClip> clips;
    SharedArray<AudioClip> audioClips;
    SharedArray<VideoClip> videoClips;
    DrumPattern drumPattern;
    bool hasDrumPattern = false;

    // Furthest end of the MIDI and audio clips; 0 without clips. Video clips do not count.
    int getContentEndTick (NoteEndCache* noteEnds = nullptr) const;
    // Whether a MIDI clip other than the one at skipIndex overlaps [start, start + length).
    bool hasClipOverlap (int start, int length, int skipIndex = -1) const;
    // First tick at or after start where a MIDI clip of that length overlaps no other clip.
    int findFreeClipStart (int start, int length) const;

    juce::var toVar() const;
    static Track fromVar (const juce::var& value);
};

// The whole song. Edited on the message thread only; the audio side plays from copies
// made with createPlaybackCopy / copyContentTo.
//
// Copies (undo snapshots, playback copies) share the track records and the large lists: clips,
// notes, MIDI events, audio and video clips, automation points and plug-in state. A shared
// record or list never changes; the first non-const access to one copies it for the side that
// writes. Code that only reads should read through const access, so that it copies nothing.
class MusicProject
{
public:
    MusicProject();                                     // defaults, fresh undo manager, template song
    MusicProject (const MusicProject& other);           // deep copy; counter 0, fresh empty history
    struct WithoutHistory {};
    MusicProject (const MusicProject& other, WithoutHistory); // the same copy without an undo manager (undo snapshots)
    MusicProject& operator= (const MusicProject& other); // keeps counter and manager, clears history
    MusicProject (MusicProject&& other) noexcept;
    MusicProject& operator= (MusicProject&& other) noexcept;
    ~MusicProject();

    // Deep copy of every saved field; changeCounter and the undo manager stay as they are.
    void copyFrom (const MusicProject& other);
    // Refreshes a playback copy: only what playback reads, assigned into the target's storage.
    void copyContentTo (MusicProject& target) const;
    // A default-constructed project filled by copyContentTo.
    std::unique_ptr<MusicProject> createPlaybackCopy() const;

    // Backup identity of the undo manager: the file, and its name when it exists on disk;
    // a non-empty name. Both do nothing without an undo manager.

    void setBackupProjectFile (const juce::File& file);
    void setBackupProjectName (const juce::String& name);

    // ---- file form (.vlmx JSON); implemented in model/ProjectJson.cpp
    juce::var toVar() const;
    bool fromVar (const juce::var& root);
    juce::String toJsonText() const;
    // The same text, given up (empty) as soon as shouldStop says so; it is asked before each track,
    // so that a quit need not wait for the whole of a large song.
    juce::String toJsonText (const std::function<bool()>& shouldStop) const;
    bool loadFromJsonText (const juce::String& text);
    bool normaliseInPlace();
    MusicProject cloneNormalised() const;

    // ---- new-song template and empty project
    // Template song (three demo tracks, one tab). Leaves changeCounter, the undo history,
    // loopEnabled and snapGridTicks alone.
    void resetToDefaultSong();
    // Empty project with one empty tab; raises changeCounter, keeps the history and snapGridTicks.
    void clear();
    void addTemplateTrack (const juce::String& name, const juce::String& role, const juce::String& preset,
                           juce::uint32 colour, float volume, int basePitch, int seed);

    // ---- undo (message thread only). Call beginUndoableEdit before changing the project.
    class TrackVolumeAction;

    void beginUndoableEdit (const juce::String& transactionName);
    void beginDefaultUndoableEdit();
    // The same for an edit that takes a plug-in out of the song or puts another in its place (a
    // track's delete, an instrument change, an insert's removal): the running plug-ins' states are
    // copied into the project first, so that its undo gives back what was heard.
    void beginPluginReplacingEdit (const juce::String& transactionName);
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    void clearUndoHistory();
    // Records and applies one fader move; a negative index is the master volume.
    void performTrackVolumeChange (int trackIndex, float volumeBefore, float volumeAfter);
    // Toggles a track's mute flag (solo false) or its exclusive solo flag (solo true).
    void toggleTrackMuteSolo (int trackIndex, bool solo);

    // ---- tabs and track sets
    // Repairs the tab list: at least one tab, ids and names set, valid unique indices, every
    // track shown, active index in range, project-wide markers moved into a tab.
    void normaliseTabs();
    void moveProjectMarkersToTabs();
    std::vector<int> getActiveTabTrackIndices() const;
    bool isTrackInActiveTab (int trackIndex) const;
    juce::String getActiveTabId() const;
    std::vector<ProjectMarker>& getActiveMarkers();
    const std::vector<ProjectMarker>& getActiveMarkersConst() const;
    // Removes the track and renumbers the tabs; does not normalise them. False for a bad index.
    bool removeTrack (int index);
    // Gives every track whose id is empty or repeats an earlier track's a new id; the others keep
    // theirs. Processors, dialogs and tools find tracks by id, so two tracks must never share one.
    // True when an id changed.
    bool giveTracksUniqueIds();

    // ---- time queries (ticks)
    int getContentEndTick (NoteEndCache* noteEnds = nullptr) const;
    int getArrangementLengthTicks (NoteEndCache* noteEnds = nullptr) const;
    void refreshAudioClipLengths();

    // ---- saved fields, in declared order
    juce::String version { "1.0.0" };
    int ppq = 480;
    float tempoBpm = 120.0f;
    float masterVolume = 1.0f;
    int numerator = 4;
    int denominator = 4;
    int keyRootNote = 0;
    juce::String scale { "major" };
    EqSettings masterEq;
    CompressorSettings masterComp;
    LimiterSettings masterLimiter;
    StereoSettings masterStereo;
    SaturationSettings masterSaturation;
    std::vector<FxSlot> masterFxChain;
    int loopStartTick = 0;
    int loopEndTick = 0;
    bool loopEnabled = false;
    int snapGridTicks = 60;
    std::vector<ProjectMarker> markers;
    SharedRecords<Track> tracks; // each track shared by copies until one of them writes to it
    std::vector<ProjectTab> tabs;
    int activeTabIndex = 0;
    AgentMetadata agentMetadata;

    // ---- not saved
    int changeCounter = 0;
    std::unique_ptr<ProjectUndoManager> undoManager;
};

// New random version-4 UUID as 32 lower-case hex digits without dashes.
juce::String createProjectId();

// Exchanges the content of two projects; each keeps its changeCounter and undo manager.
void swapMusicProjects (MusicProject& a, MusicProject& b) noexcept;

// Whether a tab name reads like an AI request rather than a name.
bool looksLikePromptText (const juce::String& name);

// getActiveTabTrackIndices filtered once more for valid, unique positions.
std::vector<int> validActiveTabTrackIndices (const MusicProject& project);

// Controller 128 is pitch bend (0..16383); others are control changes (0..127). channel 1..16.
MidiClipEvent makeControllerEvent (int tick, int controller, int value, int channel);

// One two-bar demo clip of the template song.
MidiClip makeDemoClip (const MusicProject& project, int barIndex, int basePitch, int seed);

// The text by which an instrument is shown (preset, plug-in id, program name).
juce::String instrumentDisplayName (const MusicInstrument& instrument);
