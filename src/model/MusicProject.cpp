#include "model/MusicProject.h"

#include "model/ProjectUndoManager.h"

#include <cmath>
#include <random>
#include <set>

//==============================================================================
juce::String createProjectId()
{
    // One generator per thread: ids are made on the message thread and on loader threads.
    thread_local std::mt19937_64 generator = []
    {
        std::random_device device;
        std::seed_seq seed { device(), device(), device(), device(), device(), device(), device(), device() };
        return std::mt19937_64 (seed);
    }();

    std::array<juce::uint8, 16> bytes {};
    for (size_t i = 0; i < bytes.size(); i += 8)
    {
        auto word = generator();
        for (size_t b = 0; b < 8; ++b)
            bytes[i + b] = static_cast<juce::uint8> (word >> (8 * b));
    }

    bytes[6] = static_cast<juce::uint8> ((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<juce::uint8> ((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant

    static constexpr char digits[] = "0123456789abcdef";
    char text[33] {};
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return juce::String (text, 32);
}

//==============================================================================
bool MusicProject::giveTracksUniqueIds()
{
    const auto& stored = std::as_const (tracks);
    std::set<juce::String> taken;
    for (const auto& track : stored)
        taken.insert (track.id);

    // Const reads first: renaming a track copies it away from the undo snapshots that share it.
    std::set<juce::String> seen;
    bool changed = false;
    for (size_t i = 0; i < stored.size(); ++i)
    {
        if (stored[i].id.isNotEmpty() && seen.insert (stored[i].id).second)
            continue;
        auto fresh = createProjectId();
        while (! taken.insert (fresh).second)
            fresh = createProjectId();
        seen.insert (fresh);
        tracks[i].id = fresh;
        changed = true;
    }
    return changed;
}

namespace
{
bool parameterMapsEqual (const ParameterMap& a, const ParameterMap& b)
{
    if (a.size() != b.size())
        return false;

    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || ! (ia->second == ib->second)) // NaN never equal
            return false;

    return true;
}
} // namespace

bool MusicInstrument::operator== (const MusicInstrument& other) const
{
    return kind == other.kind
        && pluginId == other.pluginId
        && preset == other.preset
        && pluginProgramName == other.pluginProgramName
        && pluginProgramIndex == other.pluginProgramIndex
        && midiChannel == other.midiChannel
        && gmProgram == other.gmProgram
        && gmBankMsb == other.gmBankMsb
        && gmBankLsb == other.gmBankLsb
        && state == other.state
        && statePluginId == other.statePluginId
        && parameterMapsEqual (parameterState, other.parameterState);
}

void MusicInstrument::clearPluginState()
{
    state.reset();
    statePluginId.clear();
    parameterState.clear();
    pendingStateRestore = false;
}

bool MusicInstrument::hasStateForCurrentPlugin() const
{
    if (state.isEmpty())
        return false;

    return statePluginId.isEmpty() || statePluginId.equalsIgnoreCase (pluginId.trim());
}

//==============================================================================
MusicProject::MusicProject()
    : undoManager (std::make_unique<ProjectUndoManager>())
{
    undoManager->owner = this;
    resetToDefaultSong();
}

MusicProject::MusicProject (const MusicProject& other)
    : undoManager (std::make_unique<ProjectUndoManager>())
{
    undoManager->owner = this;
    copyFrom (other);
}

MusicProject::MusicProject (const MusicProject& other, WithoutHistory)
{
    copyFrom (other);
}

MusicProject& MusicProject::operator= (const MusicProject& other)
{
    if (this == &other)
        return *this;

    copyFrom (other);

    if (undoManager == nullptr)
    {
        undoManager = std::make_unique<ProjectUndoManager>();
        undoManager->owner = this;
    }
    else
    {
        undoManager->dropPendingSettle();
        undoManager->history.clearUndoHistory();
        undoManager->forgetLiveBuffers();
    }

    return *this;
}

MusicProject::MusicProject (MusicProject&& other) noexcept
{
    *this = std::move (other);
}

MusicProject& MusicProject::operator= (MusicProject&& other) noexcept
{
    if (this == &other)
        return *this;

    version = std::move (other.version);
    ppq = other.ppq;
    tempoBpm = other.tempoBpm;
    masterVolume = other.masterVolume;
    numerator = other.numerator;
    denominator = other.denominator;
    keyRootNote = other.keyRootNote;
    scale = std::move (other.scale);
    masterEq = other.masterEq;
    masterComp = other.masterComp;
    masterLimiter = other.masterLimiter;
    masterStereo = other.masterStereo;
    masterSaturation = std::move (other.masterSaturation);
    masterFxChain = std::move (other.masterFxChain);
    loopStartTick = other.loopStartTick;
    loopEndTick = other.loopEndTick;
    loopEnabled = other.loopEnabled;
    snapGridTicks = other.snapGridTicks;
    markers = std::move (other.markers);
    tracks = std::move (other.tracks);
    tabs = std::move (other.tabs);
    activeTabIndex = other.activeTabIndex;
    agentMetadata = std::move (other.agentMetadata);
    changeCounter = other.changeCounter;
    // The capture belongs to whoever runs this object's plug-ins, not to the moved history.
    auto capture = undoManager != nullptr ? std::move (undoManager->captureRunningStates) : ProjectUndoManager::RunningStateCapture();
    undoManager = std::move (other.undoManager); // destroys this project's previous manager
    if (undoManager != nullptr && capture)
        undoManager->captureRunningStates = std::move (capture);

    // The moved history now edits this object.
    if (undoManager != nullptr)
        undoManager->owner = this;

    return *this;
}

MusicProject::~MusicProject() = default;

void MusicProject::copyFrom (const MusicProject& other)
{
    if (this == &other)
        return;

    version = other.version;
    ppq = other.ppq;
    tempoBpm = other.tempoBpm;
    masterVolume = other.masterVolume;
    numerator = other.numerator;
    denominator = other.denominator;
    keyRootNote = other.keyRootNote;
    scale = other.scale;
    masterEq = other.masterEq;
    masterComp = other.masterComp;
    masterLimiter = other.masterLimiter;
    masterStereo = other.masterStereo;
    masterSaturation = other.masterSaturation;
    masterFxChain = other.masterFxChain;
    loopStartTick = other.loopStartTick;
    loopEndTick = other.loopEndTick;
    loopEnabled = other.loopEnabled;
    snapGridTicks = other.snapGridTicks;
    markers = other.markers;
    tracks = other.tracks;
    tabs = other.tabs;
    activeTabIndex = other.activeTabIndex;
    agentMetadata = other.agentMetadata;
}

void MusicProject::copyContentTo (MusicProject& target) const
{
    if (this == &target)
        return;

    target.ppq = ppq;
    target.tempoBpm = tempoBpm;
    target.masterVolume = masterVolume;
    target.numerator = numerator;
    target.denominator = denominator;
    target.masterEq = masterEq;
    target.masterComp = masterComp;
    target.masterLimiter = masterLimiter;
    target.masterStereo = masterStereo;
    target.masterSaturation = masterSaturation;
    target.loopStartTick = loopStartTick;
    target.loopEndTick = loopEndTick;
    target.loopEnabled = loopEnabled;
    target.tabs = tabs;
    target.activeTabIndex = activeTabIndex;

    // Assign into the target's existing records so that a refresh reuses their storage.
    target.tracks.resize (tracks.size());

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& src = tracks[i];
        auto& dst = target.tracks[i];

        dst.id = src.id;
        dst.name = src.name;
        dst.role = src.role;
        dst.muted = src.muted;
        dst.solo = src.solo;
        dst.volume = src.volume;
        dst.pan = src.pan;
        dst.midiVolume = src.midiVolume;
        dst.midiExpression = src.midiExpression;
        dst.midiPan = src.midiPan;
        dst.automationRead = src.automationRead;
        dst.automationLanes = src.automationLanes;
        dst.clips = src.clips;
        dst.audioClips = src.audioClips;
        dst.instrument.kind = src.instrument.kind;
        dst.instrument.midiChannel = src.instrument.midiChannel;
        dst.instrument.gmProgram = src.instrument.gmProgram;
        dst.instrument.gmBankMsb = src.instrument.gmBankMsb;
        dst.instrument.gmBankLsb = src.instrument.gmBankLsb;
    }
}

namespace
{
// One default-constructed project, copied as the start of every playback copy: the copy shares
// the template's lists instead of building the template song's clips and ids again each time.
const MusicProject& playbackCopyBase()
{
    static const MusicProject base = []
    {
        MusicProject p;
        p.undoManager.reset(); // copies get their own; this one would only outlive the framework
        return p;
    }();
    return base;
}
} // namespace

std::unique_ptr<MusicProject> MusicProject::createPlaybackCopy() const
{
    auto copy = std::make_unique<MusicProject> (playbackCopyBase());
    copyContentTo (*copy);
    return copy;
}

void MusicProject::setBackupProjectFile (const juce::File& file)
{
    if (undoManager == nullptr)
        return;

    undoManager->projectFile = file;

    if (file.exists())
        undoManager->projectName = file.getFileNameWithoutExtension();
}

void MusicProject::setBackupProjectName (const juce::String& name)
{
    if (undoManager != nullptr && name.isNotEmpty())
        undoManager->projectName = name;
}

//==============================================================================
void swapMusicProjects (MusicProject& a, MusicProject& b) noexcept
{
    if (&a == &b)
        return;

    using std::swap;
    swap (a.version, b.version);
    swap (a.ppq, b.ppq);
    swap (a.tempoBpm, b.tempoBpm);
    swap (a.masterVolume, b.masterVolume);
    swap (a.numerator, b.numerator);
    swap (a.denominator, b.denominator);
    swap (a.keyRootNote, b.keyRootNote);
    swap (a.scale, b.scale);
    swap (a.masterEq, b.masterEq);
    swap (a.masterComp, b.masterComp);
    swap (a.masterLimiter, b.masterLimiter);
    swap (a.masterStereo, b.masterStereo);
    swap (a.masterSaturation, b.masterSaturation);
    swap (a.masterFxChain, b.masterFxChain);
    swap (a.loopStartTick, b.loopStartTick);
    swap (a.loopEndTick, b.loopEndTick);
    swap (a.loopEnabled, b.loopEnabled);
    swap (a.snapGridTicks, b.snapGridTicks);
    swap (a.markers, b.markers);
    swap (a.tracks, b.tracks);
    swap (a.tabs, b.tabs);
    swap (a.activeTabIndex, b.activeTabIndex);
    swap (a.agentMetadata, b.agentMetadata);
}
