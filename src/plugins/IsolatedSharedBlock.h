#pragma once

// The shared-memory exchange between an isolated plug-in's proxy (in the application) and the
// plug-in worker process: the block layout, the commands with their time-outs, and MIDI packing.
// The layout is a wire format between two processes of the same build: every offset is fixed
// and checked below at compile time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace IsolatedPlugin
{
constexpr int maxSamples = 32768;
constexpr int maxChannels = 32;
constexpr int maxMidiBytes = 262144;
constexpr int maxParameters = 65536;
constexpr int textBytes = 1024;
constexpr int midiRecordHeadBytes = 8;

// Little-endian, naturally aligned (no padding anywhere); a new block reads as all zero.
// workerValues, hostValues and changed are touched outside commands by both sides: access their
// elements only through the atomic helpers below. Every other field belongs to the command in flight.
struct IsolatedSharedBlock
{
    int32_t command;
    int32_t ok;
    int32_t numSamples;
    int32_t numChannels;
    int32_t midiBytes;
    int32_t maximumBlockSize;
    int32_t program;
    int32_t latencySamples;
    double sampleRate;
    double bpm;
    double ppqPosition;
    double timeInSeconds;
    double ppqPositionOfLastBarStart;
    double loopStartPpq;
    double loopEndPpq;
    double tailSeconds;
    int64_t timeInSamples;
    int32_t timeSignatureNumerator;
    int32_t timeSignatureDenominator;
    int32_t isPlaying;
    int32_t isRecording;
    int32_t isLooping;
    int32_t nonRealtime;
    int32_t hasPosition;
    int32_t parameterCount;
    int32_t editorOpen;
    float workerValues[maxParameters];
    float hostValues[maxParameters];
    int32_t changed[maxParameters];
    int32_t textIndex;
    float textValue;
    char text[textBytes];
    float audio[maxChannels][maxSamples];
    uint8_t midi[maxMidiBytes];
    uint8_t reserved[4];
};

static_assert (std::endian::native == std::endian::little, "the block is little-endian");
static_assert (std::is_standard_layout_v<IsolatedSharedBlock> && std::is_trivially_copyable_v<IsolatedSharedBlock>);
static_assert (offsetof (IsolatedSharedBlock, command) == 0);
static_assert (offsetof (IsolatedSharedBlock, ok) == 4);
static_assert (offsetof (IsolatedSharedBlock, numSamples) == 8);
static_assert (offsetof (IsolatedSharedBlock, numChannels) == 12);
static_assert (offsetof (IsolatedSharedBlock, midiBytes) == 16);
static_assert (offsetof (IsolatedSharedBlock, maximumBlockSize) == 20);
static_assert (offsetof (IsolatedSharedBlock, program) == 24);
static_assert (offsetof (IsolatedSharedBlock, latencySamples) == 28);
static_assert (offsetof (IsolatedSharedBlock, sampleRate) == 32);
static_assert (offsetof (IsolatedSharedBlock, bpm) == 40);
static_assert (offsetof (IsolatedSharedBlock, ppqPosition) == 48);
static_assert (offsetof (IsolatedSharedBlock, timeInSeconds) == 56);
static_assert (offsetof (IsolatedSharedBlock, ppqPositionOfLastBarStart) == 64);
static_assert (offsetof (IsolatedSharedBlock, loopStartPpq) == 72);
static_assert (offsetof (IsolatedSharedBlock, loopEndPpq) == 80);
static_assert (offsetof (IsolatedSharedBlock, tailSeconds) == 88);
static_assert (offsetof (IsolatedSharedBlock, timeInSamples) == 96);
static_assert (offsetof (IsolatedSharedBlock, timeSignatureNumerator) == 104);
static_assert (offsetof (IsolatedSharedBlock, timeSignatureDenominator) == 108);
static_assert (offsetof (IsolatedSharedBlock, isPlaying) == 112);
static_assert (offsetof (IsolatedSharedBlock, isRecording) == 116);
static_assert (offsetof (IsolatedSharedBlock, isLooping) == 120);
static_assert (offsetof (IsolatedSharedBlock, nonRealtime) == 124);
static_assert (offsetof (IsolatedSharedBlock, hasPosition) == 128);
static_assert (offsetof (IsolatedSharedBlock, parameterCount) == 132);
static_assert (offsetof (IsolatedSharedBlock, editorOpen) == 136);
static_assert (offsetof (IsolatedSharedBlock, workerValues) == 140);
static_assert (offsetof (IsolatedSharedBlock, hostValues) == 262284);
static_assert (offsetof (IsolatedSharedBlock, changed) == 524428);
static_assert (offsetof (IsolatedSharedBlock, textIndex) == 786572);
static_assert (offsetof (IsolatedSharedBlock, textValue) == 786576);
static_assert (offsetof (IsolatedSharedBlock, text) == 786580);
static_assert (offsetof (IsolatedSharedBlock, audio) == 787604);
static_assert (sizeof (IsolatedSharedBlock::audio[0]) == 131072);
static_assert (offsetof (IsolatedSharedBlock, midi) == 4981908);
static_assert (offsetof (IsolatedSharedBlock, reserved) == 5244052);
static_assert (sizeof (IsolatedSharedBlock) == 5244056);

// Worker commands. The numbers travel through the block.
enum class IsolatedCommand : int32_t
{
    load = 1,
    prepare = 2,
    release = 3,
    processBlock = 4,
    getState = 5,
    setState = 6,
    setProgram = 7,
    openEditor = 8,
    closeEditor = 9,
    reset = 10,
    syncParameters = 11,
    parameterText = 12,
    valueForText = 13
};

constexpr int firstCommand = 1;
constexpr int lastCommand = 13;

bool isValidCommand (int32_t number) noexcept;
const char* commandName (IsolatedCommand) noexcept;

// The proxy's reply time-out for a command; processBlock depends on the processing mode.
int commandTimeoutMs (IsolatedCommand, bool nonRealtime) noexcept;

// The time-out with which a command first collects a late reply of an abandoned audio block
// (0 when the command does not wait for one beyond its own time-out).
int commandSettleTimeoutMs (IsolatedCommand, int ownTimeoutMs) noexcept;

// How long an abandoned realtime block may stay unanswered before the worker counts as hung.
constexpr int recoveryTimeoutMs = 120000;

// --- Parameter values: single elements, atomic on both sides -------------------------------------

float loadWorkerValue (const IsolatedSharedBlock&, int index) noexcept;
void storeWorkerValue (IsolatedSharedBlock&, int index, float value) noexcept;
float loadHostValue (const IsolatedSharedBlock&, int index) noexcept;
// Stores the value clamped to 0..1, then raises the changed flag.
void storeHostValue (IsolatedSharedBlock&, int index, float value) noexcept;
// Returns the flag's previous state and clears it.
bool takeChangedFlag (IsolatedSharedBlock&, int index) noexcept;
bool peekChangedFlag (const IsolatedSharedBlock&, int index) noexcept;

// --- Text field -----------------------------------------------------------------------------------

// Writes UTF-8 with a terminator, cut at a character boundary so that at most 1,023 bytes remain.
void writeText (IsolatedSharedBlock&, const juce::String&) noexcept;
// Reads up to the terminator (or the end of the field).
juce::String readText (const IsolatedSharedBlock&);

// --- Audio block limits ---------------------------------------------------------------------------

bool fitsAudioBlock (int numChannels, int numSamples) noexcept;

// --- MIDI -----------------------------------------------------------------------------------------

// Packs the buffer's events back to back: {int32 sample position, int32 byte count, bytes}.
// False, with midiBytes unchanged, when the packed size would exceed 262,144 bytes.
bool writeMidiEvents (IsolatedSharedBlock&, const juce::MidiBuffer&);

// Clears the buffer and unpacks the records. False for a midiBytes over 262,144 or a malformed
// record; events read before the fault stay in the buffer.
bool readMidiEvents (const IsolatedSharedBlock&, juce::MidiBuffer&);

// --- Host position (proxy side) -------------------------------------------------------------------

// Writes the position fields and hasPosition for the next audio block; fields the host left out
// take their defaults (120 BPM, 4/4, zero positions).
void writeHostPosition (IsolatedSharedBlock&, const juce::Optional<juce::AudioPlayHead::PositionInfo>&) noexcept;
} // namespace IsolatedPlugin
