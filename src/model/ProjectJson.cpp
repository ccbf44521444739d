#include "model/ProjectJson.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "model/ShortDuplicateNotes.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Record writers and readers; the record members below forward to them.
namespace ProjectJsonImpl
{
juce::var toVar (const AgentMetadata&);
juce::var toVar (const EqSettings&);
juce::var toVar (const CompressorSettings&);
juce::var toVar (const DelaySettings&);
juce::var toVar (const ReverbSettings&);
juce::var toVar (const LimiterSettings&);
juce::var toVar (const StereoSettings&);
juce::var toVar (const SaturationSettings&);
juce::var toVar (const MusicInstrument&, bool withState);
juce::var toVar (const Note&);
juce::var toVar (const MidiClipEvent&);
juce::var toVar (const MidiClip&);
juce::var toVar (const AudioClip&);
juce::var toVar (const VideoClip&);
juce::var toVar (const AutomationPoint&);
juce::var toVar (const AutomationLane&);
juce::var toVar (const FxSlot&);
juce::var toVar (const ProjectMarker&);
juce::var toVar (const ProjectTab&);
juce::var toVar (const DrumStep&);
juce::var toVar (const DrumRow&);
juce::var toVar (const DrumPattern&);
juce::var toVar (const Track&);

// Readers take either a juce::var or a value of a parsed document (JsonReader::Value) and
// read both alike.
template <typename Record>
struct Tag {};

template <typename Src> AgentMetadata read (Tag<AgentMetadata>, const Src&);
template <typename Src> EqSettings read (Tag<EqSettings>, const Src&);
template <typename Src> CompressorSettings read (Tag<CompressorSettings>, const Src&);
template <typename Src> DelaySettings read (Tag<DelaySettings>, const Src&);
template <typename Src> ReverbSettings read (Tag<ReverbSettings>, const Src&);
template <typename Src> LimiterSettings read (Tag<LimiterSettings>, const Src&);
template <typename Src> StereoSettings read (Tag<StereoSettings>, const Src&);
template <typename Src> SaturationSettings read (Tag<SaturationSettings>, const Src&);
template <typename Src> MusicInstrument read (Tag<MusicInstrument>, const Src&);
template <typename Src> Note read (Tag<Note>, const Src&);
template <typename Src> MidiClipEvent read (Tag<MidiClipEvent>, const Src&);
template <typename Src> MidiClip read (Tag<MidiClip>, const Src&);
template <typename Src> AudioClip read (Tag<AudioClip>, const Src&);
template <typename Src> VideoClip read (Tag<VideoClip>, const Src&);
template <typename Src> AutomationPoint read (Tag<AutomationPoint>, const Src&);
template <typename Src> AutomationLane read (Tag<AutomationLane>, const Src&);
template <typename Src> FxSlot read (Tag<FxSlot>, const Src&);
template <typename Src> ProjectMarker read (Tag<ProjectMarker>, const Src&);
template <typename Src> DrumStep read (Tag<DrumStep>, const Src&);
template <typename Src> DrumRow read (Tag<DrumRow>, const Src&);
template <typename Src> DrumPattern read (Tag<DrumPattern>, const Src&);
template <typename Src> Track read (Tag<Track>, const Src&);

template <typename Record>
Record fromVar (const juce::var& value) { return read (Tag<Record> {}, value); }
} // namespace ProjectJsonImpl

namespace
{
using juce::var;
using juce::Identifier;
using juce::DynamicObject;

// Identifiers are pooled strings: making one takes the pool's lock, so every key is made once.
struct Keys
{
    // root
    const Identifier version { "version" }, ppq { "ppq" }, tempoBpm { "tempoBpm" }, masterVolume { "masterVolume" },
        timeSignature { "timeSignature" }, numerator { "numerator" }, denominator { "denominator" },
        timeSigNumerator { "timeSigNumerator" }, timeSigDenominator { "timeSigDenominator" },
        keyRootNote { "keyRootNote" }, scale { "scale" }, masterEq { "masterEq" }, masterComp { "masterComp" },
        masterLimiter { "masterLimiter" }, masterStereo { "masterStereo" }, masterSaturation { "masterSaturation" },
        masterFxChain { "masterFxChain" }, loopStartTick { "loopStartTick" }, loopEnabled { "loopEnabled" },
        loopEndTick { "loopEndTick" }, snapGridTicks { "snapGridTicks" }, markers { "markers" }, tracks { "tracks" },
        tabs { "tabs" }, activeTabIndex { "activeTabIndex" }, agentMetadata { "agentMetadata" };
    // agent metadata
    const Identifier engine { "engine" }, model { "model" }, prompt { "prompt" }, composedAt { "composedAt" };
    // shared
    const Identifier id { "id" }, name { "name" }, tick { "tick" }, enabled { "enabled" }, preset { "preset" },
        mix { "mix" }, startTick { "startTick" }, lengthTick { "lengthTick" }, filePath { "filePath" },
        state { "state" }, parameterState { "parameterState" }, pluginId { "pluginId" }, numSteps { "numSteps" },
        pitch { "pitch" }, velocity { "velocity" }, order { "order" }, data { "data" }, value { "value" };
    // limiter, stereo, saturation
    const Identifier ceilingDbtp { "ceilingDbtp" }, targetLufs { "targetLufs" }, widthPercent { "widthPercent" },
        monoBelowHz { "monoBelowHz" }, type { "type" }, drive { "drive" }, mixPercent { "mixPercent" };
    // eq
    const Identifier eqEnabled { "eqEnabled" }, lowEnabled { "lowEnabled" }, lowFreq { "lowFreq" }, lowGainDb { "lowGainDb" },
        lowQ { "lowQ" }, midEnabled { "midEnabled" }, midFreq { "midFreq" }, midGainDb { "midGainDb" }, midQ { "midQ" },
        highEnabled { "highEnabled" }, highFreq { "highFreq" }, highGainDb { "highGainDb" }, highQ { "highQ" };
    // compressor, delay, reverb
    const Identifier thresholdDb { "thresholdDb" }, ratio { "ratio" }, attackMs { "attackMs" }, releaseMs { "releaseMs" },
        makeupGainDb { "makeupGainDb" }, timeMs { "timeMs" }, feedback { "feedback" }, roomSize { "roomSize" },
        damping { "damping" }, width { "width" };
    // instrument
    const Identifier kind { "kind" }, pluginProgramName { "pluginProgramName" }, pluginProgramIndex { "pluginProgramIndex" },
        midiChannel { "midiChannel" }, gmProgram { "gmProgram" }, gmBankMsb { "gmBankMsb" }, gmBankLsb { "gmBankLsb" },
        statePluginId { "statePluginId" };
    // clips and notes
    const Identifier clipMuted { "clipMuted" }, notes { "notes" }, sourceMidi { "sourceMidi" }, midiEvents { "midiEvents" },
        durationTick { "durationTick" }, releaseVelocity { "releaseVelocity" }, releaseAsNoteOn { "releaseAsNoteOn" },
        midiOnOrder { "midiOnOrder" }, midiOffOrder { "midiOffOrder" }, sourceSampleRate { "sourceSampleRate" },
        sourceNumChannels { "sourceNumChannels" }, sourceLengthSamples { "sourceLengthSamples" },
        sourceDurationMs { "sourceDurationMs" }, param { "param" }, points { "points" };
    // slots, drums, tabs
    const Identifier pluginName { "pluginName" }, bypass { "bypass" }, rows { "rows" }, steps { "steps" },
        active { "active" }, trackIndices { "trackIndices" }, trackIds { "trackIds" };
    // track
    const Identifier role { "role" }, instrument { "instrument" }, muted { "muted" }, solo { "solo" }, volume { "volume" },
        pan { "pan" }, midiVolume { "midiVolume" }, midiExpression { "midiExpression" }, midiPan { "midiPan" },
        colour { "colour" }, clips { "clips" }, audioClips { "audioClips" }, videoClips { "videoClips" },
        automationWrite { "automationWrite" }, automationRead { "automationRead" }, automationLanes { "automationLanes" },
        eq { "eq" }, comp { "comp" }, delay { "delay" }, reverb { "reverb" }, fxChain { "fxChain" },
        drumPattern { "drumPattern" };
};

const Keys& keys()
{
    static const Keys k;
    return k;
}

constexpr int maxTick = maxProjectTick;

//==============================================================================
// Writing

class ObjectWriter
{
public:
    ObjectWriter() : object (new DynamicObject()) {}

    ObjectWriter& add (const Identifier& key, var value)
    {
        object->setProperty (key, std::move (value));
        return *this;
    }

    ObjectWriter& add (const Identifier& key, float value)  { return add (key, var ((double) value)); }
    ObjectWriter& add (const Identifier& key, double value) { return add (key, var (value)); }
    ObjectWriter& add (const Identifier& key, int value)    { return add (key, var (value)); }
    ObjectWriter& add (const Identifier& key, bool value)   { return add (key, var (value)); }
    ObjectWriter& add (const Identifier& key, const juce::String& value) { return add (key, var (value)); }

    var get() { return var (object.get()); }

private:
    DynamicObject::Ptr object;
};

template <typename Records>
var arrayOfRecords (const Records& records)
{
    juce::Array<var> items;
    items.ensureStorageAllocated ((int) records.size());
    for (const auto& r : records)
        items.add (ProjectJsonImpl::toVar (r));
    return var (std::move (items));
}

template <typename Record>
var arrayOf (const std::vector<Record>& records)
{
    return arrayOfRecords (records);
}

template <typename Record>
var arrayOf (const SharedArray<Record>& records)
{
    return arrayOfRecords (records.items());
}

template <typename Record>
var arrayOf (const SharedRecords<Record>& records)
{
    return arrayOfRecords (records);
}

template <typename Record>
var arrayOf (const SharedChunks<Record>& records)
{
    return arrayOfRecords (records);
}

var parameterMapToVar (const ParameterMap& map)
{
    ObjectWriter w;
    for (const auto& [name, value] : map)
        if (name.isNotEmpty()) // an empty key could not be read back (the JSON reader refuses it)
            w.add (Identifier (name), value);
    return w.get();
}

//==============================================================================
// Reading. Values of an unexpected JSON type convert as juce::var converts them, except
// that numbers outside the int range saturate instead of wrapping, and NaN reads as the default.
// Every reader takes a juce::var or a JsonReader::Value; the overloads below make both read alike
// (a document value of an unexpected type is converted to a juce::var and read as one).
using JsonValue = JsonReader::Value;

DynamicObject* asObject (const var& v) noexcept
{
    return v.getDynamicObject();
}

JsonValue asObject (const JsonValue& v) noexcept
{
    return v.isObject() ? v : JsonValue();
}

const var* find (DynamicObject* o, const Identifier& key) noexcept
{
    return o != nullptr ? o->getProperties().getVarPointer (key) : nullptr;
}

JsonValue find (const JsonValue& o, const Identifier& key) noexcept
{
    return o[std::string_view (key.getCharPointer().getAddress())];
}

int toInt (const var& v) noexcept
{
    if (v.isInt())
        return (int) v;

    if (v.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), (juce::int64) v);

    if (v.isDouble())
    {
        const double d = (double) v;
        if (std::isnan (d))
            return 0;
        if (d >= (double) std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (d <= (double) std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return (int) d;
    }

    if (v.isString())
    {
        const auto big = v.toString().getLargeIntValue();
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), big);
    }

    return (int) v;
}

int toInt (const JsonValue& v)
{
    if (v.isInteger())
        return (int) juce::jlimit ((int64_t) std::numeric_limits<int>::min(), (int64_t) std::numeric_limits<int>::max(), v.integer());
    return toInt (v.toVar());
}

juce::int64 toInt64 (const var& v) noexcept
{
    if (v.isDouble())
    {
        const double d = (double) v;
        if (std::isnan (d))
            return 0;
        if (d >= 9.2e18)  return std::numeric_limits<juce::int64>::max();
        if (d <= -9.2e18) return std::numeric_limits<juce::int64>::min();
        return (juce::int64) d;
    }
    if (v.isString())
        return v.toString().getLargeIntValue();
    return (juce::int64) v;
}

juce::int64 toInt64 (const JsonValue& v)
{
    return v.isInteger() ? (juce::int64) v.integer() : toInt64 (v.toVar());
}

double toDouble (const var& v) noexcept  { return (double) v; }
double toDouble (const JsonValue& v)
{
    if (v.isDouble())  return v.floating();
    if (v.isInteger()) return (double) v.integer();
    return (double) v.toVar();
}

bool toBool (const var& v) noexcept  { return (bool) v; }
bool toBool (const JsonValue& v)      { return v.isBool() ? v.boolean() : (bool) v.toVar(); }

// An object or array where text belongs reads as empty text (juce::var would give "Object" and
// the object's address, which must not end up in a saved project).
juce::String toText (const var& v)       { return v.isObject() || v.isArray() ? juce::String() : v.toString(); }
juce::String toText (const JsonValue& v) { return v.isString() ? v.string() : toText (v.toVar()); }

template <typename Obj>
int readInt (const Obj& o, const Identifier& key, int fallback)
{
    if (auto v = find (o, key))
        return toInt (*v);
    return fallback;
}

template <typename Obj>
double readDouble (const Obj& o, const Identifier& key, double fallback)
{
    if (auto v = find (o, key))
    {
        const double d = toDouble (*v);
        return std::isnan (d) ? fallback : d;
    }
    return fallback;
}

template <typename Obj>
float readFloat (const Obj& o, const Identifier& key, float fallback, float lo, float hi)
{
    const double d = readDouble (o, key, (double) fallback);
    return (float) juce::jlimit ((double) lo, (double) hi, d);
}

template <typename Obj>
bool readBool (const Obj& o, const Identifier& key, bool fallback)
{
    if (auto v = find (o, key))
        return toBool (*v);
    return fallback;
}

template <typename Obj>
juce::String readString (const Obj& o, const Identifier& key, const juce::String& fallback = {})
{
    if (auto v = find (o, key))
        return toText (*v);
    return fallback;
}

const juce::Array<var>* readArray (DynamicObject* o, const Identifier& key) noexcept
{
    if (auto* v = find (o, key))
        return v->getArray();
    return nullptr;
}

JsonValue readArray (const JsonValue& o, const Identifier& key) noexcept
{
    const auto v = find (o, key);
    return v.isArray() ? v : JsonValue();
}

int limitTick (int t) noexcept   { return juce::jlimit (0, maxTick, t); }
int limitLength (int t) noexcept { return t <= 0 ? 1 : std::min (t, maxTick); }
int limitOptional (int v, int hi) noexcept { return v < 0 ? -1 : std::min (v, hi); }

template <typename Record, typename Obj>
std::vector<Record> readList (const Obj& o, const Identifier& key)
{
    std::vector<Record> result;
    if (auto items = readArray (o, key))
    {
        result.reserve ((size_t) items->size());
        for (const auto& item : *items)
            result.push_back (ProjectJsonImpl::read (ProjectJsonImpl::Tag<Record> {}, item));
    }
    return result;
}

// Parameter values are numbers in 0..1; anything else is left out.
void addParameter (ParameterMap& map, const juce::String& name, const var& v)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return;

    const double d = (double) v;
    if (std::isfinite (d) && d >= 0.0 && d <= 1.0)
        map[name] = (float) d;
}

ParameterMap readParameterMap (DynamicObject* o)
{
    ParameterMap map;
    const auto* value = find (o, keys().parameterState);
    auto* source = value != nullptr ? asObject (*value) : nullptr;
    if (source == nullptr)
        return map;

    for (const auto& property : source->getProperties())
    {
        if (map.size() >= 65536)
            break;
        addParameter (map, property.name.toString(), property.value);
    }
    return map;
}

ParameterMap readParameterMap (const JsonValue& o)
{
    ParameterMap map;
    for (const auto& member : asObject (find (o, keys().parameterState)).members())
    {
        if (map.size() >= 65536)
            break;
        if (member.value.isInteger() || member.value.isDouble())
            addParameter (map, juce::String::fromUTF8 (member.key.data(), (int) member.key.size()), member.value.toVar());
    }
    return map;
}

template <typename Obj>
juce::MemoryBlock readRfcBase64 (const Obj& o, const Identifier& key)
{
    juce::MemoryBlock block;
    const auto text = readString (o, key);
    if (text.isNotEmpty())
    {
        juce::MemoryOutputStream out (block, false);
        juce::Base64::convertFromBase64 (out, text);
    }
    return block;
}

// JUCE's memory-block text is "<byte count>.<6-bit characters>". The decoder allocates the
// declared count before looking at the characters, so a corrupt count (negative, or far more
// than the characters carry) would make it allocate gigabytes; such text decodes to nothing.
juce::MemoryBlock decodeMemoryBlockText (const juce::String& text)
{
    juce::MemoryBlock block;
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return block;

    const auto declared = text.substring (0, dot).getLargeIntValue();
    const auto carried = ((juce::int64) (text.length() - dot - 1) * 6) / 8;
    if (declared < 0 || declared > carried + 1)
        return block;

    block.fromBase64Encoding (text);
    return block;
}

juce::String rfcBase64 (const juce::MemoryBlock& block)
{
    return juce::Base64::toBase64 (block.getData(), block.getSize());
}

bool isGmNumberPreset (const juce::String& lowerPreset)
{
    if (! lowerPreset.startsWith ("gm "))
        return false;
    const auto rest = lowerPreset.substring (3);
    return rest.isNotEmpty() && rest.containsOnly ("0123456789");
}

juce::String trackDisplayName (const Track& track)
{
    const auto preset = track.instrument.preset.trim();
    const auto lower = preset.toLowerCase();

    if (preset.isEmpty() || lower == "built-in synth" || lower == "builtin synth" || lower == "instrument"
        || isGmNumberPreset (lower))
    {
        const auto role = track.role.trim().toLowerCase();
        if (role == "drums")  return "Drums";
        if (role == "bass")   return "Bass";
        if (role == "pad")    return "Pad";
        if (role == "chords") return "Chords";
        if (role == "lead")   return "Lead";
        if (role == "melody") return "Melody";
        return "Instrument";
    }
    return preset;
}

// Names such as "A1", "b" or "T 2" carry no meaning; they are replaced by the display name.
bool isShortMeaninglessName (const juce::String& name)
{
    const auto stripped = name.trim().toLowerCase().removeCharacters (" _-0123456789");
    return stripped.isNotEmpty() && stripped.length() <= 2 && stripped.containsOnly ("abcdefghijklmnopqrstuvwxyz");
}

template <typename Src>
ProjectTab readTab (const Src& item, const SharedRecords<Track>& tracks)
{
    const auto& k = keys();
    ProjectTab tab;
    auto o = asObject (item);
    if (! o)
        return tab; // empty id and name: tab normalising repairs both

    if (auto idValue = find (o, k.id))
        tab.id = toText (*idValue);
    else
        tab.id = createProjectId();

    tab.name = readString (o, k.name, "Tab");

    if (auto indices = readArray (o, k.trackIndices))
    {
        for (const auto& entry : *indices)
        {
            const int index = toInt (entry);
            if (index >= 0 && index <= 99999)
                tab.trackIndices.push_back (index);
        }
    }

    tab.markers = readList<ProjectMarker> (o, k.markers);

    if (tab.trackIndices.empty())
    {
        if (auto legacyIds = readArray (o, k.trackIds))
        {
            for (const auto& entry : *legacyIds)
            {
                const auto wanted = toText (entry);
                for (size_t t = 0; t < tracks.size(); ++t)
                {
                    if (tracks[t].id == wanted)
                    {
                        const int index = (int) t;
                        if (std::find (tab.trackIndices.begin(), tab.trackIndices.end(), index) == tab.trackIndices.end())
                            tab.trackIndices.push_back (index);
                        break;
                    }
                }
            }
        }
    }
    return tab;
}
} // namespace

//==============================================================================
namespace ProjectJson
{
juce::String toJsonText (const juce::var& value, size_t expectedBytes)
{
    return JsonWriter::toText (value, expectedBytes);
}

size_t textBytesGuess (const MusicProject& project)
{
    // About 115 bytes a note and 40 a raw event in practice; base64 takes 4 bytes for 3. A close
    // guess matters: a text the allocator keeps on its heap (32 MiB and less) reuses the memory of
    // the previous save instead of mapping fresh pages.
    size_t bytes = 64 * 1024;
    for (const auto& track : project.tracks)
    {
        bytes += 4096 + track.instrument.state.getSize() * 4 / 3;
        for (const auto& slot : track.fxChain)
            bytes += 512 + slot.state.getSize() * 4 / 3;
        for (const auto& clip : track.clips)
            bytes += 256 + clip.notes.size() * 128 + clip.midiEvents.size() * 48;
    }
    return bytes;
}

juce::var parse (const juce::String& text)
{
    return JsonReader::parse (text).value;
}
} // namespace ProjectJson

namespace ProjectJsonImpl
{

var toVar (const AgentMetadata& m)
{
    const auto& k = keys();
    ObjectWriter w;
    if (m.engine.isNotEmpty())     w.add (k.engine, m.engine);
    if (m.model.isNotEmpty())      w.add (k.model, m.model);
    if (m.prompt.isNotEmpty())     w.add (k.prompt, m.prompt);
    if (m.composedAt.isNotEmpty()) w.add (k.composedAt, m.composedAt);
    return w.get();
}

var toVar (const EqSettings& e)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.eqEnabled, e.eqEnabled)
     .add (k.lowEnabled, e.lowEnabled).add (k.lowFreq, e.lowFreq).add (k.lowGainDb, e.lowGainDb).add (k.lowQ, e.lowQ)
     .add (k.midEnabled, e.midEnabled).add (k.midFreq, e.midFreq).add (k.midGainDb, e.midGainDb).add (k.midQ, e.midQ)
     .add (k.highEnabled, e.highEnabled).add (k.highFreq, e.highFreq).add (k.highGainDb, e.highGainDb).add (k.highQ, e.highQ);
    return w.get();
}

var toVar (const CompressorSettings& c)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.enabled, c.enabled).add (k.thresholdDb, c.thresholdDb).add (k.ratio, c.ratio)
     .add (k.attackMs, c.attackMs).add (k.releaseMs, c.releaseMs).add (k.makeupGainDb, c.makeupGainDb);
    return w.get();
}

var toVar (const DelaySettings& d)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.enabled, d.enabled).add (k.timeMs, d.timeMs).add (k.feedback, d.feedback).add (k.mix, d.mix);
    if (d.preset.isNotEmpty())
        w.add (k.preset, d.preset);
    return w.get();
}

var toVar (const ReverbSettings& r)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.enabled, r.enabled).add (k.roomSize, r.roomSize).add (k.damping, r.damping)
     .add (k.width, r.width).add (k.mix, r.mix);
    if (r.preset.isNotEmpty())
        w.add (k.preset, r.preset);
    return w.get();
}

var toVar (const LimiterSettings& l)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.enabled, l.enabled).add (k.ceilingDbtp, l.ceilingDbtp).add (k.targetLufs, l.targetLufs);
    return w.get();
}

var toVar (const StereoSettings& s)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.enabled, s.enabled).add (k.widthPercent, s.widthPercent).add (k.monoBelowHz, s.monoBelowHz);
    return w.get();
}

var toVar (const SaturationSettings& s)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.enabled, s.enabled).add (k.type, s.type).add (k.drive, s.drive).add (k.mixPercent, s.mixPercent);
    return w.get();
}

var toVar (const MusicInstrument& i, bool withState)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.kind, i.kind).add (k.preset, i.preset);
    if (i.pluginId.isNotEmpty())          w.add (k.pluginId, i.pluginId);
    if (i.pluginProgramName.isNotEmpty()) w.add (k.pluginProgramName, i.pluginProgramName);
    if (i.pluginProgramIndex >= 0)        w.add (k.pluginProgramIndex, i.pluginProgramIndex);
    w.add (k.midiChannel, i.midiChannel);
    if (i.gmProgram >= 0) w.add (k.gmProgram, i.gmProgram);
    if (i.gmBankMsb >= 0) w.add (k.gmBankMsb, i.gmBankMsb);
    if (i.gmBankLsb >= 0) w.add (k.gmBankLsb, i.gmBankLsb);

    if (withState)
    {
        if (i.state.getSize() > 0)        w.add (k.state, rfcBase64 (i.state));
        if (i.statePluginId.isNotEmpty()) w.add (k.statePluginId, i.statePluginId);
        if (! i.parameterState.empty())   w.add (k.parameterState, parameterMapToVar (i.parameterState));
    }
    return w.get();
}

var toVar (const Note& n)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.id, n.id).add (k.pitch, n.pitch).add (k.startTick, n.startTick)
     .add (k.durationTick, n.durationTick).add (k.velocity, n.velocity);
    if (n.releaseVelocity != 0) w.add (k.releaseVelocity, n.releaseVelocity);
    if (n.releaseAsNoteOn)      w.add (k.releaseAsNoteOn, true);
    if (n.midiOnOrder != 0)     w.add (k.midiOnOrder, n.midiOnOrder);
    if (n.midiOffOrder != 0)    w.add (k.midiOffOrder, n.midiOffOrder);
    return w.get();
}

var toVar (const MidiClipEvent& e)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.tick, e.tick).add (k.data, e.data.toBase64Encoding()).add (k.order, e.order);
    return w.get();
}

var toVar (const MidiClip& c)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.id, c.id).add (k.name, c.name).add (k.startTick, c.startTick).add (k.lengthTick, c.lengthTick);
    if (c.clipMuted)
        w.add (k.clipMuted, true);
    w.add (k.notes, arrayOf (c.notes));
    if (c.sourceMidi)
        w.add (k.sourceMidi, true);
    if (! c.midiEvents.empty())
        w.add (k.midiEvents, arrayOf (c.midiEvents));
    return w.get();
}

var toVar (const AudioClip& c)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.id, c.id).add (k.name, c.name).add (k.filePath, c.filePath).add (k.startTick, c.startTick)
     .add (k.lengthTick, c.lengthTick).add (k.sourceSampleRate, c.sourceSampleRate)
     .add (k.sourceNumChannels, c.sourceNumChannels).add (k.sourceLengthSamples, c.sourceLengthSamples);
    return w.get();
}

var toVar (const VideoClip& c)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.id, c.id).add (k.name, c.name).add (k.filePath, c.filePath).add (k.startTick, c.startTick)
     .add (k.lengthTick, c.lengthTick).add (k.sourceDurationMs, c.sourceDurationMs);
    return w.get();
}

var toVar (const AutomationPoint& p)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.tick, p.tick).add (k.value, p.value);
    return w.get();
}

var toVar (const AutomationLane& l)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.param, l.param).add (k.points, arrayOf (l.points));
    return w.get();
}

var toVar (const FxSlot& s)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.pluginId, s.pluginId).add (k.pluginName, s.pluginName).add (k.bypass, s.bypass);
    if (! s.parameterState.empty()) w.add (k.parameterState, parameterMapToVar (s.parameterState));
    if (s.state.getSize() > 0)      w.add (k.state, rfcBase64 (s.state));
    return w.get();
}

var toVar (const ProjectMarker& m)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.tick, m.tick).add (k.name, m.name);
    return w.get();
}

var toVar (const ProjectTab& t)
{
    const auto& k = keys();
    juce::Array<var> indices;
    indices.ensureStorageAllocated ((int) t.trackIndices.size());
    for (auto index : t.trackIndices)
        indices.add (index);

    ObjectWriter w;
    w.add (k.id, t.id).add (k.name, t.name).add (k.trackIndices, var (std::move (indices)));
    if (! t.markers.empty())
        w.add (k.markers, arrayOf (t.markers));
    return w.get();
}

var toVar (const DrumStep& s)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.active, s.active).add (k.velocity, s.velocity);
    return w.get();
}

var toVar (const DrumRow& r)
{
    const auto& k = keys();
    const int written = juce::jlimit (0, DrumRow::maxSteps, r.numSteps);
    juce::Array<var> steps;
    steps.ensureStorageAllocated (written);
    for (int i = 0; i < written; ++i)
        steps.add (toVar (r.steps[(size_t) i]));

    ObjectWriter w;
    w.add (k.name, r.name).add (k.pitch, r.pitch).add (k.numSteps, r.numSteps).add (k.steps, var (std::move (steps)));
    return w.get();
}

var toVar (const DrumPattern& p)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.id, p.id).add (k.name, p.name).add (k.numSteps, p.numSteps).add (k.rows, arrayOf (p.rows));
    return w.get();
}

var toVar (const Track& t)
{
    const auto& k = keys();
    ObjectWriter w;
    w.add (k.id, t.id).add (k.name, t.name).add (k.role, t.role)
     .add (k.instrument, toVar (t.instrument, true))
     .add (k.muted, t.muted).add (k.solo, t.solo).add (k.volume, t.volume).add (k.pan, t.pan)
     .add (k.midiVolume, t.midiVolume).add (k.midiExpression, t.midiExpression).add (k.midiPan, t.midiPan)
     .add (k.colour, var ((juce::int64) t.colour))
     .add (k.clips, arrayOf (t.clips))
     .add (k.audioClips, arrayOf (t.audioClips));
    if (! t.videoClips.empty())
        w.add (k.videoClips, arrayOf (t.videoClips));
    w.add (k.automationWrite, t.automationWrite).add (k.automationRead, t.automationRead);
    if (! t.automationLanes.empty())
        w.add (k.automationLanes, arrayOf (t.automationLanes));
    w.add (k.eq, toVar (t.eq)).add (k.comp, toVar (t.comp)).add (k.delay, toVar (t.delay)).add (k.reverb, toVar (t.reverb));
    if (! t.fxChain.empty())
        w.add (k.fxChain, arrayOf (t.fxChain));
    if (t.hasDrumPattern)
        w.add (k.drumPattern, toVar (t.drumPattern));
    return w.get();
}

//==============================================================================
template <typename Src>
AgentMetadata read (Tag<AgentMetadata>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    AgentMetadata m;
    m.engine = readString (o, k.engine);
    m.model = readString (o, k.model);
    m.prompt = readString (o, k.prompt);
    m.composedAt = readString (o, k.composedAt);
    return m;
}

template <typename Src>
EqSettings read (Tag<EqSettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const EqSettings d;
    EqSettings e;
    e.eqEnabled = readBool (o, k.eqEnabled, d.eqEnabled);
    e.lowEnabled = readBool (o, k.lowEnabled, d.lowEnabled);
    e.lowFreq = readFloat (o, k.lowFreq, d.lowFreq, 20.0f, 20000.0f);
    e.lowGainDb = readFloat (o, k.lowGainDb, d.lowGainDb, -18.0f, 18.0f);
    e.lowQ = readFloat (o, k.lowQ, d.lowQ, 0.1f, 10.0f);
    e.midEnabled = readBool (o, k.midEnabled, d.midEnabled);
    e.midFreq = readFloat (o, k.midFreq, d.midFreq, 20.0f, 20000.0f);
    e.midGainDb = readFloat (o, k.midGainDb, d.midGainDb, -18.0f, 18.0f);
    e.midQ = readFloat (o, k.midQ, d.midQ, 0.1f, 10.0f);
    e.highEnabled = readBool (o, k.highEnabled, d.highEnabled);
    e.highFreq = readFloat (o, k.highFreq, d.highFreq, 20.0f, 20000.0f);
    e.highGainDb = readFloat (o, k.highGainDb, d.highGainDb, -18.0f, 18.0f);
    e.highQ = readFloat (o, k.highQ, d.highQ, 0.1f, 10.0f);
    return e;
}

template <typename Src>
CompressorSettings read (Tag<CompressorSettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const CompressorSettings d;
    CompressorSettings c;
    c.enabled = readBool (o, k.enabled, d.enabled);
    c.thresholdDb = readFloat (o, k.thresholdDb, d.thresholdDb, -80.0f, 0.0f);
    c.ratio = readFloat (o, k.ratio, d.ratio, 1.0f, 20.0f);
    c.attackMs = readFloat (o, k.attackMs, d.attackMs, 0.1f, 200.0f);
    c.releaseMs = readFloat (o, k.releaseMs, d.releaseMs, 5.0f, 5000.0f);
    c.makeupGainDb = readFloat (o, k.makeupGainDb, d.makeupGainDb, -24.0f, 24.0f);
    return c;
}

template <typename Src>
DelaySettings read (Tag<DelaySettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const DelaySettings d;
    DelaySettings s;
    s.enabled = readBool (o, k.enabled, d.enabled);
    s.timeMs = readFloat (o, k.timeMs, d.timeMs, 1.0f, 2000.0f);
    s.feedback = readFloat (o, k.feedback, d.feedback, 0.0f, 0.95f);
    s.mix = readFloat (o, k.mix, d.mix, 0.0f, 1.0f);
    s.preset = readString (o, k.preset);
    return s;
}

template <typename Src>
ReverbSettings read (Tag<ReverbSettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const ReverbSettings d;
    ReverbSettings r;
    r.enabled = readBool (o, k.enabled, d.enabled);
    r.roomSize = readFloat (o, k.roomSize, d.roomSize, 0.0f, 1.0f);
    r.damping = readFloat (o, k.damping, d.damping, 0.0f, 1.0f);
    r.width = readFloat (o, k.width, d.width, 0.0f, 1.0f);
    r.mix = readFloat (o, k.mix, d.mix, 0.0f, 1.0f);
    r.preset = readString (o, k.preset);
    return r;
}

template <typename Src>
LimiterSettings read (Tag<LimiterSettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const LimiterSettings d;
    LimiterSettings l;
    l.enabled = readBool (o, k.enabled, d.enabled);
    l.ceilingDbtp = readFloat (o, k.ceilingDbtp, d.ceilingDbtp, -24.0f, 0.0f);
    l.targetLufs = readFloat (o, k.targetLufs, d.targetLufs, -30.0f, -6.0f);
    return l;
}

template <typename Src>
StereoSettings read (Tag<StereoSettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const StereoSettings d;
    StereoSettings s;
    s.enabled = readBool (o, k.enabled, d.enabled);
    s.widthPercent = readFloat (o, k.widthPercent, d.widthPercent, 0.0f, 200.0f);
    s.monoBelowHz = readFloat (o, k.monoBelowHz, d.monoBelowHz, 0.0f, 1000.0f);
    return s;
}

template <typename Src>
SaturationSettings read (Tag<SaturationSettings>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    const SaturationSettings d;
    SaturationSettings s;
    s.enabled = readBool (o, k.enabled, d.enabled);
    s.type = readString (o, k.type, "tape");
    if (s.type.isEmpty())
        s.type = "tape";
    s.drive = readFloat (o, k.drive, d.drive, 0.0f, 100.0f);
    s.mixPercent = readFloat (o, k.mixPercent, d.mixPercent, 0.0f, 100.0f);
    return s;
}

template <typename Src>
MusicInstrument read (Tag<MusicInstrument>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    MusicInstrument i;
    i.kind = readString (o, k.kind, "builtin_synth");
    i.preset = readString (o, k.preset);
    if (i.preset == "JUCE Synth")
        i.preset = "Built-in Synth";
    i.pluginId = readString (o, k.pluginId);
    i.pluginProgramName = readString (o, k.pluginProgramName);
    i.pluginProgramIndex = limitOptional (readInt (o, k.pluginProgramIndex, -1), 16383);
    i.midiChannel = juce::jlimit (1, 16, readInt (o, k.midiChannel, 1));
    i.gmProgram = limitOptional (readInt (o, k.gmProgram, -1), 127);
    i.gmBankMsb = limitOptional (readInt (o, k.gmBankMsb, -1), 127);
    i.gmBankLsb = limitOptional (readInt (o, k.gmBankLsb, -1), 127);
    i.statePluginId = readString (o, k.statePluginId);
    i.parameterState = readParameterMap (o);
    i.state = readRfcBase64 (o, k.state);
    if (i.kind.isEmpty())
        i.kind = "builtin_synth";
    i.pendingStateRestore = false;
    return i;
}

template <typename Src>
Note read (Tag<Note>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    Note n;
    if (! o)
    {
        n.pitch = 60;
        n.startTick = 0;
        n.durationTick = 480;
        n.velocity = 100;
        return n;
    }

    n.id = readString (o, k.id);
    n.pitch = juce::jlimit (0, 127, readInt (o, k.pitch, 0));
    n.startTick = limitTick (readInt (o, k.startTick, 0));
    n.durationTick = limitLength (readInt (o, k.durationTick, 0));
    n.velocity = juce::jlimit (1, 127, readInt (o, k.velocity, 0));
    n.releaseVelocity = juce::jlimit (0, 127, readInt (o, k.releaseVelocity, 0));
    n.releaseAsNoteOn = readBool (o, k.releaseAsNoteOn, false);
    n.midiOnOrder = readInt (o, k.midiOnOrder, 0);
    n.midiOffOrder = readInt (o, k.midiOffOrder, 0);
    return n;
}

template <typename Src>
MidiClipEvent read (Tag<MidiClipEvent>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    MidiClipEvent e;
    e.tick = limitTick (readInt (o, k.tick, 0));
    e.data = decodeMemoryBlockText (readString (o, k.data));
    e.order = readInt (o, k.order, 0);
    return e;
}

template <typename Src>
MidiClip read (Tag<MidiClip>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    MidiClip c;
    if (! o)
    {
        c.startTick = 0;
        c.lengthTick = 1920;
        return c;
    }

    c.id = readString (o, k.id);
    c.name = readString (o, k.name);
    c.startTick = readInt (o, k.startTick, 0);
    c.lengthTick = readInt (o, k.lengthTick, 0);
    c.clipMuted = readBool (o, k.clipMuted, false);
    c.sourceMidi = readBool (o, k.sourceMidi, false);

    if (auto events = readArray (o, k.midiEvents))
    {
        c.midiEvents.reserve ((size_t) events->size());
        for (const auto& item : *events)
        {
            auto e = read (Tag<MidiClipEvent> {}, item);
            if (e.data.getSize() > 0)
                c.midiEvents.push_back (std::move (e));
        }
        std::stable_sort (c.midiEvents.begin(), c.midiEvents.end(),
                          [] (const MidiClipEvent& a, const MidiClipEvent& b) { return a.tick < b.tick; });
    }

    c.notes = readList<Note> (o, k.notes);
    c.startTick = limitTick (c.startTick);
    c.lengthTick = limitLength (c.lengthTick);
    return c;
}

template <typename Src>
AudioClip read (Tag<AudioClip>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    AudioClip c;
    if (! o)
    {
        c.startTick = 0;
        c.lengthTick = 1920;
        c.sourceSampleRate = 44100.0;
        c.sourceNumChannels = 1;
        c.sourceLengthSamples = 0;
        return c;
    }

    c.id = readString (o, k.id);
    c.name = readString (o, k.name);
    c.filePath = readString (o, k.filePath);
    c.startTick = limitTick (readInt (o, k.startTick, 0));
    c.lengthTick = limitLength (readInt (o, k.lengthTick, 0));
    c.sourceSampleRate = juce::jlimit (8000.0, 384000.0, readDouble (o, k.sourceSampleRate, 44100.0));
    c.sourceNumChannels = juce::jlimit (1, 64, readInt (o, k.sourceNumChannels, 1));
    c.sourceLengthSamples = std::max (0, readInt (o, k.sourceLengthSamples, 0));
    return c;
}

template <typename Src>
VideoClip read (Tag<VideoClip>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    VideoClip c;
    if (! o)
    {
        c.startTick = 0;
        c.lengthTick = 1920;
        c.sourceDurationMs = 0.0;
        return c;
    }

    c.id = readString (o, k.id);
    c.name = readString (o, k.name);
    c.filePath = readString (o, k.filePath);
    c.startTick = limitTick (readInt (o, k.startTick, 0));
    c.lengthTick = limitLength (readInt (o, k.lengthTick, 0));
    const double duration = readDouble (o, k.sourceDurationMs, 0.0);
    c.sourceDurationMs = (duration > 0.0 && std::isfinite (duration)) ? duration : 0.0;
    return c;
}

template <typename Src>
AutomationPoint read (Tag<AutomationPoint>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    AutomationPoint p;
    p.tick = limitTick (readInt (o, k.tick, 0));
    p.value = readFloat (o, k.value, 0.0f, 0.0f, 1.0f);
    return p;
}

template <typename Src>
AutomationLane read (Tag<AutomationLane>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    AutomationLane l;
    l.param = readString (o, k.param);
    l.points = readList<AutomationPoint> (o, k.points);
    std::stable_sort (l.points.begin(), l.points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    return l;
}

template <typename Src>
FxSlot read (Tag<FxSlot>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    FxSlot s;
    s.pluginId = readString (o, k.pluginId);
    s.pluginName = readString (o, k.pluginName);
    s.bypass = readBool (o, k.bypass, false);
    s.parameterState = readParameterMap (o);
    s.state = readRfcBase64 (o, k.state);
    return s;
}

template <typename Src>
ProjectMarker read (Tag<ProjectMarker>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    ProjectMarker m;
    m.tick = limitTick (readInt (o, k.tick, 0));
    m.name = readString (o, k.name);
    return m;
}

template <typename Src>
DrumStep read (Tag<DrumStep>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    DrumStep s;
    s.active = readBool (o, k.active, false);
    s.velocity = juce::jlimit (1, 127, readInt (o, k.velocity, 100));
    return s;
}

template <typename Src>
DrumRow read (Tag<DrumRow>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    DrumRow r;
    for (auto& step : r.steps)
        step = DrumStep {};

    r.name = readString (o, k.name);
    r.pitch = juce::jlimit (0, 127, readInt (o, k.pitch, 36));
    r.numSteps = juce::jlimit (1, DrumRow::maxSteps, readInt (o, k.numSteps, 16));

    if (auto steps = readArray (o, k.steps))
    {
        size_t i = 0;
        for (const auto& step : *steps)
        {
            if (i >= (size_t) DrumRow::maxSteps)
                break;
            r.steps[i++] = read (Tag<DrumStep> {}, step);
        }
    }
    return r;
}

template <typename Src>
DrumPattern read (Tag<DrumPattern>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    DrumPattern p;
    p.id = readString (o, k.id);
    p.name = readString (o, k.name, "Pattern");
    p.numSteps = juce::jlimit (1, DrumRow::maxSteps, readInt (o, k.numSteps, 16));
    p.rows = readList<DrumRow> (o, k.rows);
    return p;
}

template <typename Src>
Track read (Tag<Track>, const Src& v)
{
    const auto& k = keys();
    auto o = asObject (v);
    Track t;
    if (! o)
        return t; // constructor defaults

    t.id = readString (o, k.id);
    t.name = readString (o, k.name);
    t.role = readString (o, k.role);
    if (auto instrument = find (o, k.instrument))
        t.instrument = read (Tag<MusicInstrument> {}, *instrument);
    t.muted = readBool (o, k.muted, false);
    t.solo = readBool (o, k.solo, false);
    t.volume = readFloat (o, k.volume, 0.75f, 0.0f, 2.0f);
    t.pan = readFloat (o, k.pan, 0.0f, -1.0f, 1.0f);
    t.midiVolume = juce::jlimit (0, 127, readInt (o, k.midiVolume, 100));
    t.midiExpression = juce::jlimit (0, 127, readInt (o, k.midiExpression, 127));
    t.midiPan = juce::jlimit (0, 127, readInt (o, k.midiPan, 64));

    if (auto colour = find (o, k.colour))
        t.colour = (juce::uint32) (juce::uint64) toInt64 (*colour);
    else
        t.colour = 0xFF4A90D9;

    t.clips = readList<MidiClip> (o, k.clips);
    t.audioClips = readList<AudioClip> (o, k.audioClips);
    t.videoClips = readList<VideoClip> (o, k.videoClips);
    t.automationWrite = readBool (o, k.automationWrite, false);
    t.automationRead = readBool (o, k.automationRead, true);
    t.automationLanes = readList<AutomationLane> (o, k.automationLanes);

    if (auto eq = find (o, k.eq))       t.eq = read (Tag<EqSettings> {}, *eq);
    if (auto comp = find (o, k.comp))   t.comp = read (Tag<CompressorSettings> {}, *comp);
    if (auto delay = find (o, k.delay)) t.delay = read (Tag<DelaySettings> {}, *delay);
    if (auto rev = find (o, k.reverb))  t.reverb = read (Tag<ReverbSettings> {}, *rev);

    t.fxChain = readList<FxSlot> (o, k.fxChain);

    if (auto pattern = find (o, k.drumPattern))
    {
        t.hasDrumPattern = true;
        t.drumPattern = read (Tag<DrumPattern> {}, *pattern);
    }

    if (isShortMeaninglessName (t.name))
        t.name = trackDisplayName (t);

    return t;
}
} // namespace ProjectJsonImpl

//==============================================================================
// Record members

juce::var EqSettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
EqSettings EqSettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<EqSettings> (v); }

juce::var CompressorSettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
CompressorSettings CompressorSettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<CompressorSettings> (v); }

juce::var DelaySettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
DelaySettings DelaySettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<DelaySettings> (v); }

juce::var ReverbSettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
ReverbSettings ReverbSettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<ReverbSettings> (v); }

juce::var LimiterSettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
LimiterSettings LimiterSettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<LimiterSettings> (v); }

juce::var StereoSettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
StereoSettings StereoSettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<StereoSettings> (v); }

juce::var SaturationSettings::toVar() const { return ProjectJsonImpl::toVar (*this); }
SaturationSettings SaturationSettings::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<SaturationSettings> (v); }

juce::var Note::toVar() const { return ProjectJsonImpl::toVar (*this); }
Note Note::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<Note> (v); }

juce::var MidiClipEvent::toVar() const { return ProjectJsonImpl::toVar (*this); }
MidiClipEvent MidiClipEvent::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<MidiClipEvent> (v); }

juce::var MidiClip::toVar() const { return ProjectJsonImpl::toVar (*this); }
MidiClip MidiClip::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<MidiClip> (v); }

juce::var AudioClip::toVar() const { return ProjectJsonImpl::toVar (*this); }
AudioClip AudioClip::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<AudioClip> (v); }

juce::var VideoClip::toVar() const { return ProjectJsonImpl::toVar (*this); }
VideoClip VideoClip::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<VideoClip> (v); }

juce::var AutomationPoint::toVar() const { return ProjectJsonImpl::toVar (*this); }
AutomationPoint AutomationPoint::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<AutomationPoint> (v); }

juce::var AutomationLane::toVar() const { return ProjectJsonImpl::toVar (*this); }
AutomationLane AutomationLane::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<AutomationLane> (v); }

juce::var FxSlot::toVar() const { return ProjectJsonImpl::toVar (*this); }
FxSlot FxSlot::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<FxSlot> (v); }

juce::var ProjectMarker::toVar() const { return ProjectJsonImpl::toVar (*this); }
ProjectMarker ProjectMarker::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<ProjectMarker> (v); }

juce::var DrumStep::toVar() const { return ProjectJsonImpl::toVar (*this); }
DrumStep DrumStep::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<DrumStep> (v); }

juce::var DrumRow::toVar() const { return ProjectJsonImpl::toVar (*this); }
DrumRow DrumRow::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<DrumRow> (v); }

juce::var DrumPattern::toVar() const { return ProjectJsonImpl::toVar (*this); }
DrumPattern DrumPattern::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<DrumPattern> (v); }

juce::var Track::toVar() const { return ProjectJsonImpl::toVar (*this); }
Track Track::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<Track> (v); }

juce::var MusicInstrument::toVar (bool withState) const { return ProjectJsonImpl::toVar (*this, withState); }
MusicInstrument MusicInstrument::fromVar (const juce::var& v) { return ProjectJsonImpl::fromVar<MusicInstrument> (v); }

//==============================================================================
// MusicProject: the root object

juce::var ProjectJson::rootWithoutTracks (const MusicProject& project)
{
    const auto& k = keys();

    ObjectWriter timeSig;
    timeSig.add (k.numerator, project.numerator).add (k.denominator, project.denominator);

    ObjectWriter w;
    w.add (k.version, project.version).add (k.ppq, project.ppq).add (k.tempoBpm, project.tempoBpm)
     .add (k.masterVolume, project.masterVolume)
     .add (k.timeSignature, timeSig.get())
     .add (k.keyRootNote, project.keyRootNote).add (k.scale, project.scale)
     .add (k.masterEq, ProjectJsonImpl::toVar (project.masterEq))
     .add (k.masterComp, ProjectJsonImpl::toVar (project.masterComp))
     .add (k.masterLimiter, ProjectJsonImpl::toVar (project.masterLimiter))
     .add (k.masterStereo, ProjectJsonImpl::toVar (project.masterStereo))
     .add (k.masterSaturation, ProjectJsonImpl::toVar (project.masterSaturation));

    if (! project.masterFxChain.empty())
        w.add (k.masterFxChain, arrayOf (project.masterFxChain));

    w.add (k.loopStartTick, project.loopStartTick).add (k.loopEnabled, project.loopEnabled)
     .add (k.loopEndTick, project.loopEndTick)
     .add (k.snapGridTicks, project.snapGridTicks);

    if (! project.markers.empty())
        w.add (k.markers, arrayOf (project.markers));

    w.add (k.tracks, var (juce::Array<var>()));

    if (! project.tabs.empty())
    {
        w.add (k.tabs, arrayOf (project.tabs));
        w.add (k.activeTabIndex, project.activeTabIndex);
    }

    if (project.agentMetadata.engine.isNotEmpty() || project.agentMetadata.model.isNotEmpty()
        || project.agentMetadata.prompt.isNotEmpty() || project.agentMetadata.composedAt.isNotEmpty())
        w.add (k.agentMetadata, ProjectJsonImpl::toVar (project.agentMetadata));

    return w.get();
}

juce::var MusicProject::toVar() const
{
    auto root = ProjectJson::rootWithoutTracks (*this);
    // Replaces the empty list in place: the key keeps its position.
    root.getDynamicObject()->setProperty (keys().tracks, arrayOf (tracks));
    return root;
}

namespace
{
// The root object: false when it is not a project (no p.version, p.ppq, tempo or track list).
template <typename Src>
bool readProject (MusicProject& p, const Src& root)
{
    const auto& k = keys();
    auto o = asObject (root);

    if (! o || ! find (o, k.version) || ! find (o, k.ppq) || ! find (o, k.tempoBpm) || ! readArray (o, k.tracks))
        return false;

    p.version = readString (o, k.version);
    p.ppq = readInt (o, k.ppq, 480);
    p.tempoBpm = (float) juce::jlimit (20.0, 300.0, readDouble (o, k.tempoBpm, 120.0));
    p.masterVolume = (float) juce::jlimit (0.0, 2.0, readDouble (o, k.masterVolume, 0.8));

    int num = 4, den = 4;
    num = readInt (o, k.timeSigNumerator, num);
    den = readInt (o, k.timeSigDenominator, den);
    if (auto sig = find (o, k.timeSignature); sig && sig->isObject())
    {
        auto so = asObject (*sig);
        num = readInt (so, k.numerator, num);
        den = readInt (so, k.denominator, den);
    }
    p.numerator = num;
    p.denominator = den;

    p.keyRootNote = readInt (o, k.keyRootNote, 0);
    p.scale = readString (o, k.scale, "major");

    if (auto v = find (o, k.masterEq))         p.masterEq = ProjectJsonImpl::read (ProjectJsonImpl::Tag<EqSettings> {}, *v);
    if (auto v = find (o, k.masterComp))       p.masterComp = ProjectJsonImpl::read (ProjectJsonImpl::Tag<CompressorSettings> {}, *v);
    if (auto v = find (o, k.masterLimiter))    p.masterLimiter = ProjectJsonImpl::read (ProjectJsonImpl::Tag<LimiterSettings> {}, *v);
    if (auto v = find (o, k.masterStereo))     p.masterStereo = ProjectJsonImpl::read (ProjectJsonImpl::Tag<StereoSettings> {}, *v);
    if (auto v = find (o, k.masterSaturation)) p.masterSaturation = ProjectJsonImpl::read (ProjectJsonImpl::Tag<SaturationSettings> {}, *v);

    p.masterFxChain = readList<FxSlot> (o, k.masterFxChain);

    p.loopStartTick = readInt (o, k.loopStartTick, 0);
    p.loopEnabled = readBool (o, k.loopEnabled, false);
    p.loopEndTick = readInt (o, k.loopEndTick, 0);
    p.snapGridTicks = readInt (o, k.snapGridTicks, 0);

    // Value limits
    p.ppq = juce::jlimit (24, 9600, p.ppq);
    p.numerator = p.numerator <= 0 ? 1 : std::min (p.numerator, 32);
    p.denominator = p.denominator <= 0 ? 1 : std::min (p.denominator, 32);
    p.keyRootNote = juce::jlimit (0, 11, p.keyRootNote);
    p.loopStartTick = limitTick (p.loopStartTick);
    p.loopEndTick = p.loopEndTick < 0 ? 0 : std::min (p.loopEndTick, maxTick);
    if (p.loopEndTick > 0 && p.loopStartTick >= p.loopEndTick)
    {
        if (p.loopStartTick > maxTick - p.ppq)
            p.loopStartTick = std::max (0, maxTick - p.ppq);
        const auto end = (juce::int64) p.loopStartTick + p.ppq;
        p.loopEndTick = end > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) end;
    }

    p.markers = readList<ProjectMarker> (o, k.markers);
    p.tracks = readList<Track> (o, k.tracks);

    p.tabs.clear();
    p.activeTabIndex = 0;
    if (auto tabItems = readArray (o, k.tabs))
    {
        p.tabs.reserve ((size_t) tabItems->size());
        for (const auto& item : *tabItems)
            p.tabs.push_back (readTab (item, p.tracks));

        if (find (o, k.activeTabIndex))
            p.activeTabIndex = p.tabs.empty() ? 0 : juce::jlimit (0, (int) p.tabs.size() - 1, readInt (o, k.activeTabIndex, 0));
    }

    p.agentMetadata = {};
    if (auto meta = find (o, k.agentMetadata); meta && meta->isObject())
        p.agentMetadata = ProjectJsonImpl::read (ProjectJsonImpl::Tag<AgentMetadata> {}, *meta);

    // After the tabs: their legacy track-id lists name the ids as stored.
    p.giveTracksUniqueIds();
    p.normaliseTabs();
    return true;
}
} // namespace

bool MusicProject::fromVar (const juce::var& root)
{
    return readProject (*this, root);
}

bool ProjectJson::readProject (MusicProject& project, const JsonReader::Value& root)
{
    return ::readProject (project, root);
}

bool MusicProject::loadFromJsonText (const juce::String& text)
{
    const auto parsed = JsonReader::read (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (! parsed.ok() || ! ProjectJson::readProject (*this, parsed.document.root()))
        return false;

    for (auto& track : tracks)
        for (auto& clip : track.clips)
            if (! clip.sourceMidi)
                removeShortDuplicateNotes (clip.notes, ppq);

    clearUndoHistory();
    return true;
}

MusicProject MusicProject::cloneNormalised() const
{
    MusicProject fresh;
    if (fresh.fromVar (toVar()))
        return fresh;
    return MusicProject (*this);
}
