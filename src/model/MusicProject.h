#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class ProjectUndoManager;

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
};

struct CompressorSettings
{
    bool enabled = false;
    float thresholdDb = -24.0f;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float makeupGainDb = 0.0f;
};

struct DelaySettings
{
    bool enabled = false;
    float timeMs = 250.0f;
    float feedback = 0.35f;
    float mix = 0.3f;
    juce::String preset;
};

struct ReverbSettings
{
    bool enabled = false;
    float roomSize = 0.5f;
    float damping = 0.5f;
    float width = 1.0f;
    float mix = 0.3f;
    juce::String preset;
};

struct LimiterSettings
{
    bool enabled = false;
    float ceilingDbtp = -1.0f;
    float targetLufs = -14.0f;
};

struct StereoSettings
{
    bool enabled = false;
    float widthPercent = 100.0f;
    float monoBelowHz = 0.0f;
};

struct SaturationSettings
{
    bool enabled = false;
    juce::String type { "tape" };
    float drive = 0.0f;
    float mixPercent = 50.0f;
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
    juce::MemoryBlock state;
    juce::String statePluginId;
    ParameterMap parameterState;
    bool pendingStateRestore = false; // not saved

    // pendingStateRestore takes no part; a NaN parameter value never compares equal.
    bool operator== (const MusicInstrument& other) const;
    bool operator!= (const MusicInstrument& other) const { return ! (*this == other); }

    void clearPluginState();
    bool hasStateForCurrentPlugin() const;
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
};

struct MidiClipEvent
{
    int tick = 0;             // relative to the clip start
    juce::MemoryBlock data;   // raw bytes of one MIDI message
    int order = 0;            // tie-break among events of one tick, lower first
};

struct MidiClip
{
    juce::String id;
    juce::String name;
    int startTick = 0;        // absolute
    int lengthTick = 1;
    bool clipMuted = false;
    std::vector<Note> notes;
    std::vector<MidiClipEvent> midiEvents;
    bool sourceMidi = false;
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
};

struct VideoClip
{
    juce::String id;
    juce::String name;
    juce::String filePath;
    int startTick = 0;
    int lengthTick = 1;
    double sourceDurationMs = 0.0;
};

struct AutomationPoint
{
    int tick = 0;
    float value = 0.0f;       // 0..1
};

struct AutomationLane
{
    juce::String param;
    std::vector<AutomationPoint> points; // sorted by tick
};

struct FxSlot
{
    juce::String pluginId;
    juce::String pluginName;
    bool bypass = false;
    juce::MemoryBlock state;
    ParameterMap parameterState;
};

struct ProjectMarker
{
    int tick = 0;
    juce::String name;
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
};

struct DrumRow
{
    static constexpr int maxSteps = 32;

    juce::String name;
    int pitch = 36;
    int numSteps = 16;
    std::array<DrumStep, maxSteps> steps {}; // only the first numSteps are saved and rendered
};

struct DrumPattern
{
    juce::String id;
    juce::String name { "Pattern" };
    int numSteps = 16;
    std::vector<DrumRow> rows;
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
    std::vector<MidiClip> clips;
    std::vector<AudioClip> audioClips;
    std::vector<VideoClip> videoClips;
    DrumPattern drumPattern;
    bool hasDrumPattern = false;
};

// The whole song. Edited on the message thread only; the audio side plays from copies
// made with createPlaybackCopy / copyContentTo.
class MusicProject
{
public:
    MusicProject();                                     // defaults, fresh undo manager, template song
    MusicProject (const MusicProject& other);           // deep copy; counter 0, fresh empty history
    MusicProject& operator= (const MusicProject& other); // keeps counter and manager, clears history
    MusicProject (MusicProject&& other) noexcept;
    MusicProject& operator= (MusicProject&& other) noexcept;
    ~MusicProject();

    void copyFrom (const MusicProject& other);
    void copyContentTo (MusicProject& target) const;
    std::unique_ptr<MusicProject> createPlaybackCopy() const;

    void setBackupProjectFile (const juce::File& file);
    void setBackupProjectName (const juce::String& name);

    // ---- file form (.vlmx JSON); implemented in model/ProjectJson.cpp
    juce::var toVar() const;
    bool fromVar (const juce::var& root);
    juce::String toJsonText() const;
    bool loadFromJsonText (const juce::String& text);
    bool normaliseInPlace();
    std::unique_ptr<MusicProject> cloneNormalised() const;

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
    std::vector<Track> tracks;
    std::vector<ProjectTab> tabs;
    int activeTabIndex = 0;
    AgentMetadata agentMetadata;

    // ---- not saved
    int changeCounter = 0;
    std::unique_ptr<ProjectUndoManager> undoManager;
};

// New random version-4 UUID as 32 lower-case hex digits without dashes.
juce::String createProjectId();
