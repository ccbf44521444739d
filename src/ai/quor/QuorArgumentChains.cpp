#include "ai/quor/QuorArgumentChains.h"
#include "core/NumberText.h"

#include "ai/quor/QuorRouterSession.h"
#include "ai/quor/QuorSongState.h"
#include "ai/quor/QuorSoundSelection.h"
#include "core/Localisation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace QuorCommands
{
namespace
{
constexpr int maxTracks = 250;
constexpr int maxSections = 64;
constexpr int maxControlRounds = 8;
constexpr size_t maxControlAnswers = 128;

const char* const targetInstructions =
    "Which existing track does latestPrompt target? Use real names and displayedNumber. Resolve omitted targets from recentConversation, "
    "including the last requested/applied track. For controller automation, use the selected track when neither the latest prompt nor "
    "history names another target. Never apply pedal to every track just because the target is omitted. For reductions and a whole-song "
    "revision choose all. Do not default to selected unless requested. For a general instrument assignment with no track restriction "
    "choose all; do not ask for an omitted target.";

const char* const levelInstructions =
    "Select the requested loudness change and units. Exact values override a relative preset. Never interpret a track number or count as "
    "the volume. Use none only when the requested value is absent.";

const char* const laneInstructions =
    "Select the MIDI controller requested in latestPrompt, using recentConversation for omitted lane names. A sustain pedal is CC64, not "
    "the instrument envelope sustain parameter.";

const char* const controllerActionInstructions =
    "Select the requested edit for selectedControllerLane using latestPrompt AND recentConversation. Generic sustain-pedal assignment means "
    "auto_pedal. Do not clear or hold a lane unless explicitly requested. A follow-up '深さを半分にして' is depth, using the existing "
    "controller from history. Never substitute a whole-track edit for an explicit curve/range.";

const char* const controllerValueInstructions =
    "Select requested controller value/depth, resolving a correction like 'make it half' from recentConversation and "
    "currentSong.tracks.controllerPeaks. Half the current depth means half its observed peak, rounded (127 becomes 64). Normal full "
    "sustain is 127. Use exact requested MIDI values when given; track numbers are not depths.";

const char* const tempoModeInstructions =
    "How did the user specify the new tempo? A track number is not a BPM. Use the latest requested change and units, including "
    "multiplication or division.";

const char* const bpmInstructions =
    "Select the exact requested BPM (or exact ratio of currentSong.tempo). Otherwise select a suitable changed BPM from these candidates. "
    "Respect the direction already reflected in the candidates.";

const char* const categoryInstructions =
    "Choose the NEXT requested operation category using latestPrompt, recentConversation and alreadyPlannedControls. Each previous control "
    "includes its actual target and value. Choose none when the complete request has been covered; never repeat it or add an unrequested edit.";

const char* const groupInstructions =
    "For requestedControlCategory, which observed group contains the NEXT requested target and parameter? Use latestPrompt AND "
    "recentConversation. Exclude alreadyPlannedControls. Values will be chosen later. Choose none if the requested parameter is absent.";

const char* const controlInstructions =
    "For requestedControlCategory select the NEXT exact requested target and value using latestPrompt AND recentConversation, excluding "
    "alreadyPlannedControls. Use none if missing; do not substitute a different value or composition.";

juce::String textOf (const char* text) { return juce::String::fromUTF8 (text); }

void setKey (juce::var& object, const juce::String& key, const juce::var& value)
{
    object.getDynamicObject()->setProperty (key, value);
}

bool hasQuestion (const juce::var& questions, const juce::String& id)
{
    return questions.getDynamicObject() != nullptr && questions.getDynamicObject()->hasProperty (id);
}

// The integer after a one-letter prefix of a choice id the reader accepted.
int choiceNumber (const juce::String& choice) { return choice.substring (1).getIntValue(); }

juce::Array<double> promptNumbersOf (const RouterSession& session)
{
    return extractNumbers (promptWithHistory (session.callerState()));
}

juce::var callArgs (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto args = newJsonObject();
    for (const auto& [name, value] : members)
        setKey (args, name, value);
    return args;
}

void addCall (QuorCommandPlan& plan, const juce::String& tool, const juce::var& args) { plan.calls.push_back ({ tool, args }); }

//==============================================================================
// Track count
void addCountQuestion (juce::var& batch, int trackCount)
{
    auto criteria = newJsonObject();
    setKey (criteria, "half", "Keep half of the current tracks, rounded up (minimum one)");
    setKey (criteria, "none", "The requested count is unclear or is not a reduction");
    for (int k = 1; k < trackCount; ++k)
        setKey (criteria, "n" + juce::String (k), "Keep exactly " + juce::String (k) + " tracks; remove " + juce::String (trackCount - k));
    addChoiceQuestion (batch, "count",
                       "How many tracks should remain? Interpret 'half' as half of the CURRENT count, not a fixed number. Use history for 'half, I said'.",
                       criteria);
}

void readCount (RouterSession& session, const juce::var& reply, const juce::var& batch, int trackCount)
{
    const auto choice = session.read (reply, batch, "count", 0.7);
    if (session.failed())
        return;
    int keep = 0;
    if (choice == "half")
        keep = (trackCount + 1) / 2;
    else if (choice.startsWithChar ('n'))
        keep = choiceNumber (choice);
    if (keep < 1 || keep >= trackCount)
        session.fail (uiText ("Specify a smaller track count for the current tab (at least one track is kept).",
                              "今のタブのトラック数より少ない数を指定してください（1本は必ず残します）。"));
    else
        session.plan.keepCount = keep;
}

//==============================================================================
// Level
using LevelCandidates = std::vector<std::pair<juce::String, double>>;

LevelCandidates levelCandidates (const juce::Array<double>& numbers, juce::var& criteria)
{
    LevelCandidates candidates;
    const auto add = [&] (double value, const juce::String& description)
    {
        const auto key = "exact" + juce::String ((int) candidates.size());
        candidates.emplace_back (key, value);
        setKey (criteria, key, description);
    };
    for (const double x : numbers)
    {
        if (x >= 0.0 && x <= 2.0)
            add (x, "Set absolute amplitude to " + formatChoiceNumber (x));
        if (x / 100.0 >= 0.0 && x / 100.0 <= 2.0)
            add (x / 100.0, "Set absolute volume to " + formatChoiceNumber (x) + " percent");
        if (x >= -90.0 && x <= 6.0)
            add (std::pow (10.0, x / 20.0), "Set absolute level to " + formatChoiceNumber (x) + " dB");
    }
    return candidates;
}

LevelCandidates addLevelQuestion (juce::var& batch, const juce::Array<double>& numbers)
{
    auto criteria = newJsonObject();
    setKey (criteria, "half", "Half the current amplitude");
    setKey (criteria, "down", "A little quieter (minus 3 dB)");
    setKey (criteria, "up", "A little louder (plus 3 dB)");
    setKey (criteria, "none", "No candidate represents the requested level");
    auto candidates = levelCandidates (numbers, criteria);
    addChoiceQuestion (batch, "level", levelInstructions, criteria);
    return candidates;
}

void planVolumeCalls (RouterSession& session, const juce::var& reply, const juce::var& batch,
                      const LevelCandidates& candidates, const juce::Array<juce::var>& tracks)
{
    auto& plan = session.plan;
    if (plan.operation == "mute" || plan.operation == "unmute")
    {
        for (const auto& id : plan.targets)
            addCall (plan, "set_volume", callArgs ({ { "trackId", id }, { "mute", plan.operation == "mute" } }));
        return;
    }

    const auto level = session.read (reply, batch, "level");
    if (session.failed())
        return;
    if (level == "none")
    {
        session.fail (uiText ("The requested volume is outside the available candidates.", "指定された音量に対応する候補がありません。"));
        return;
    }

    double factor = 0.0;
    if (level == "half") factor = 0.5;
    else if (level == "up") factor = 1.41254;
    else if (level == "down") factor = 0.70795;

    for (const auto& id : plan.targets)
    {
        double volume = 0.0;
        if (factor > 0.0)
        {
            double current = 0.0;
            for (const auto& track : tracks)
                if (track["id"].toString() == id)
                    current = (double) track["volume"];
            volume = std::clamp (current * factor, 0.0, 2.0);
        }
        else
        {
            for (const auto& [key, value] : candidates)
                if (key == level)
                    volume = value;
        }
        addCall (plan, "set_volume", callArgs ({ { "trackId", id }, { "volume", volume } }));
    }
}

//==============================================================================
// Musical edit
void addEditQuestions (juce::var& batch, const juce::var& song)
{
    auto edit = newJsonObject();
    setKey (edit, "orchestral", "Orchestral arrangement only");
    setKey (edit, "harmony", "More complex chord progression only");
    setKey (edit, "both", "Both orchestral arrangement and more complex chords");
    setKey (edit, "none", "A different musical edit; cannot safely apply these changes");
    addChoiceQuestion (batch, "edit", "Which musical changes did the user request?", edit);

    const auto* sections = song["harmonySections"].getArray();
    const int count = std::clamp (sections != nullptr ? sections->size() : 1, 1, maxSections);
    for (int i = 0; i < count; ++i)
    {
        auto palettes = newJsonObject();
        setKey (palettes, "secondary", "Tonic, V/ii, ii, V, iii, V/vi, vi, V: secondary dominants");
        setKey (palettes, "borrowed", "Tonic, minor iv, flat VI, V, vi, ii, V, tonic: modal mixture");
        setKey (palettes, "circle", "iii, vi, ii, V, tonic, IV, ii, V: extended circle of fifths");
        addChoiceQuestion (batch, "progression" + juce::String (i),
                           "Assuming a richer harmonic progression is requested, select the best eight-bar palette for section "
                               + juce::String (i + 1)
                               + " using currentSong.harmonySections pitch-class durations (C=0 through B=11). Respect the unchanged "
                                 "melody, tonal center and section arc. Do not choose one pattern for every section merely for uniformity.",
                           palettes);
    }
}

void readEdit (RouterSession& session, const juce::var& reply, const juce::var& batch)
{
    auto& plan = session.plan;
    const auto edit = session.read (reply, batch, "edit", 0.6);
    if (session.failed())
        return;
    plan.orchestral = edit == "both" || edit == "orchestral";
    plan.harmony = edit == "both" || edit == "harmony";
    if (! plan.orchestral && ! plan.harmony)
    {
        session.fail (uiText ("Specify an orchestral arrangement or a more complex chord progression.",
                              "オーケストラ編曲か、コード進行を複雑にするかを指定してください。"));
        return;
    }
    if (! plan.harmony)
        return;
    for (int i = 0; hasQuestion (batch, "progression" + juce::String (i)); ++i)
    {
        const auto palette = session.read (reply, batch, "progression" + juce::String (i));
        if (session.failed())
            return;
        plan.progressions.add (palette);
    }
    plan.progression = plan.progressions[0];
}

//==============================================================================
// Controller lane, action and value
juce::String laneDescription (int n)
{
    switch (n)
    {
        case 1: return "CC1 Modulation";
        case 7: return "CC7 Volume";
        case 10: return "CC10 Pan";
        case 11: return "CC11 Expression";
        case 64: return textOf ("CC64 Sustain pedal / サステインペダル");
        case 66: return "CC66 Sostenuto pedal";
        case 67: return "CC67 Soft pedal";
        case 74: return "CC74 Brightness";
        default: return "MIDI CC" + juce::String (n);
    }
}

void planControllerCalls (RouterSession& session)
{
    auto& plan = session.plan;

    auto lanes = newJsonObject();
    for (int n = 0; n < 128; ++n)
        setKey (lanes, "cc" + juce::String (n), laneDescription (n));
    setKey (lanes, "pitchbend", "Pitch bend; centre = 0");
    setKey (lanes, "none", "No supported MIDI controller is requested");
    const auto laneQuestions = oneQuestion ("lane", laneInstructions, lanes);
    const auto laneReply = session.askRouterQuestions (laneQuestions);
    if (session.failed())
        return;
    const auto lane = session.read (laneReply, laneQuestions, "lane");
    if (session.failed())
        return;
    if (lane == "none")
    {
        session.fail ("No MIDI controller lane was identified. Nothing was changed.");
        return;
    }
    session.setStateKey ("selectedControllerLane", lane);

    auto actions = newJsonObject();
    setKey (actions, "hold", "Hold the requested controller value for the track");
    setKey (actions, "depth", "Change only depth/peak value of existing controller events; preserve their timing and curve");
    setKey (actions, "clear", "Remove existing events from this controller lane");
    setKey (actions, "none", "The requested curve or range cannot be represented by these actions");
    if (lane == "cc64")
        setKey (actions, "auto_pedal", textOf ("Apply sustain pedalling to existing notes, lifting and re-pressing at bar/harmony changes; normal for サステインペダルを割り当て"));
    const auto actionQuestions = oneQuestion ("controllerAction", textOf (controllerActionInstructions), actions);
    const auto actionReply = session.askRouterQuestions (actionQuestions);
    if (session.failed())
        return;
    const auto action = session.read (actionReply, actionQuestions, "controllerAction");
    if (session.failed())
        return;
    if (action == "none")
    {
        session.fail ("This controller curve/range is not supported yet. Nothing was changed.");
        return;
    }

    int value = 0;
    if (action != "clear")
    {
        auto values = newJsonObject();
        const auto addValue = [&values] (int v) { setKey (values, "v" + juce::String (v), juce::String (v)); };
        if (lane == "pitchbend")
        {
            for (const int v : { -8192, 0, 8191 })
                addValue (v);
            for (const double x : promptNumbersOf (session))
                if (x == std::floor (x) && x >= -8192.0 && x <= 8191.0)
                    addValue ((int) x);
        }
        else
        {
            for (int v = 0; v < 128; ++v)
                addValue (v);
        }
        const auto valueQuestions = oneQuestion ("controllerValue", controllerValueInstructions, values);
        const auto valueReply = session.askRouterQuestions (valueQuestions);
        if (session.failed())
            return;
        const auto choice = session.read (valueReply, valueQuestions, "controllerValue");
        if (session.failed())
            return;
        value = choiceNumber (choice);
    }

    for (const auto& id : plan.targets)
    {
        if (action == "hold")
            addCall (plan, "edit_controller", callArgs ({ { "trackId", id }, { "lane", lane }, { "action", "points" },
                                                          { "points", "0:" + juce::String (value) }, { "interpolate", false } }));
        else if (action == "depth")
            addCall (plan, "edit_controller", callArgs ({ { "trackId", id }, { "lane", lane }, { "action", "depth" }, { "depth", value } }));
        else if (action == "auto_pedal")
            addCall (plan, "edit_controller", callArgs ({ { "trackId", id }, { "lane", lane }, { "action", "auto_pedal" },
                                                          { "depth", std::max (1, value) } }));
        else
            addCall (plan, "edit_controller", callArgs ({ { "trackId", id }, { "lane", lane }, { "action", "clear" } }));
    }
}

//==============================================================================
// Sound assignment: all targets or none.
void planSoundCalls (RouterSession& session, const juce::Array<juce::var>& tracks)
{
    auto& plan = session.plan;
    if (session.soundChoices.empty())
    {
        session.fail ("No observed instrument sounds are available. Scan the requested VST or save its patch to the instrument collection.");
        return;
    }

    const auto ask = makeAskFunction (session.transport, session.isCancelled);
    for (const auto& id : plan.targets)
    {
        juce::var summary;
        for (const auto& track : tracks)
            if (track["id"].toString() == id)
                summary = track;

        juce::String error;
        const int index = selectSound (session.soundChoices, session.callerState(), summary, ask, error);
        if (index < 0 || index >= (int) session.soundChoices.size() || error.isNotEmpty())
        {
            plan.calls.clear();
            session.fail (error.isNotEmpty() ? error : juce::String ("Quor returned an invalid instrument selection."));
            return;
        }
        const auto& choice = session.soundChoices[(size_t) index];
        auto args = choice.args.clone();
        if (args.getDynamicObject() == nullptr || args.isArray())
            args = newJsonObject();
        setKey (args, "trackId", id);
        addCall (plan, choice.tool, args);
    }
}

//==============================================================================
struct CategoryNameOrder
{
    bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
};

juce::var labelArray (const juce::StringArray& labels)
{
    juce::Array<juce::var> list;
    for (const auto& label : labels)
        list.add (label);
    return list;
}

// Narrows a category's candidates while more than 128 remain. False after an error.
bool narrowControls (RouterSession& session, const std::vector<Control>& controls, std::vector<int>& candidates)
{
    while (candidates.size() > maxControlAnswers)
    {
        const size_t perSlice = (candidates.size() + maxControlAnswers - 1) / maxControlAnswers;
        std::vector<std::vector<int>> slices;
        auto criteria = newJsonObject();
        setKey (criteria, "none", "The requested target or parameter is absent; do not substitute another control.");
        for (size_t from = 0; from < candidates.size(); from += perSlice)
        {
            const auto to = std::min (candidates.size(), from + perSlice);
            slices.emplace_back (candidates.begin() + (std::ptrdiff_t) from, candidates.begin() + (std::ptrdiff_t) to);
            juce::StringArray heads;
            for (const int i : slices.back())
                heads.addIfNotAlreadyThere (controls[(size_t) i].label.upToFirstOccurrenceOf (" = ", false, false));
            setKey (criteria, "g" + juce::String ((int) slices.size() - 1), heads.joinIntoString ("; "));
        }
        const auto questions = oneQuestion ("group", groupInstructions, criteria);
        const auto reply = session.askRouterQuestions (questions);
        if (session.failed())
            return false;
        const auto choice = session.read (reply, questions, "group");
        if (session.failed())
            return false;
        if (choice == "none")
        {
            session.fail ("The requested DAW target or parameter was not found. Nothing was changed.");
            return false;
        }
        const int slice = choiceNumber (choice);
        if (! choice.startsWithChar ('g') || slice < 0 || slice >= (int) slices.size())
        {
            session.fail ("Unknown control group");
            return false;
        }
        candidates = slices[(size_t) slice];
    }
    return true;
}
} // namespace

//==============================================================================
bool addTempoCandidate (juce::var& criteria, double bpm, const juce::String& id, double currentTempo, const juce::String& tempoMode)
{
    if ((tempoMode == "faster" && bpm <= currentTempo) || (tempoMode == "slower" && bpm >= currentTempo)
        || (tempoMode == "free" && std::abs (bpm - currentTempo) < 0.001))
        return false;
    setKey (criteria, id, formatChoiceNumber (bpm) + " BPM");
    return true;
}

void runTrackChain (RouterSession& session)
{
    auto& plan = session.plan;
    const auto& operation = plan.operation;
    const auto song = session.callerState()["currentSong"];
    const auto* trackList = song["tracks"].getArray();
    if (trackList == nullptr || trackList->isEmpty())
    {
        session.fail (uiText ("There are no tracks in the current tab. No song was generated.", "今のタブにトラックがありません。曲は変更していません。"));
        return;
    }
    if (trackList->size() > maxTracks)
    {
        session.fail (uiText ("This tab has too many tracks for a single Quor command. Select a smaller tab.",
                              "このタブはトラックが多すぎて1回のQuor操作では扱えません。小さいタブで依頼してください。"));
        return;
    }
    const auto tracks = *trackList;
    const int count = tracks.size();
    const bool reduce = operation == "reduce_tracks";

    auto batch = newJsonObject();
    if (! reduce)
    {
        auto criteria = newJsonObject();
        setKey (criteria, "all", "All tracks in the current tab; default for a general assignment or arrangement request");
        setKey (criteria, "selected", "The explicitly selected track");
        setKey (criteria, "matching", "Multiple specifically requested tracks, roles or names; not necessarily all tracks");
        setKey (criteria, "none", "Target is absent or ambiguous");
        for (int i = 0; i < count; ++i)
            setKey (criteria, "t" + juce::String (i), juce::JSON::toString (tracks[i], true, 15));
        addChoiceQuestion (batch, "target", targetInstructions, criteria);
    }
    LevelCandidates levels;
    if (reduce)
        addCountQuestion (batch, count);
    else if (operation == "edit_music")
        addEditQuestions (batch, song);
    else if (operation == "volume")
        levels = addLevelQuestion (batch, promptNumbersOf (session));

    const auto reply = session.askRouterQuestions (batch);
    if (session.failed())
        return;

    const auto target = reduce ? juce::String ("all") : session.read (reply, batch, "target", operation == "edit_music" ? 0.6 : 0.0);
    if (session.failed())
        return;

    if (target == "matching")
    {
        auto includes = newJsonObject();
        for (int i = 0; i < count; ++i)
        {
            auto criteria = newJsonObject();
            setKey (criteria, "yes", "This track is requested");
            setKey (criteria, "no", "This track is not requested");
            addChoiceQuestion (includes, "include" + juce::String (i),
                               "Does the requested " + operation + " apply to this actual track: " + juce::JSON::toString (tracks[i], true, 15)
                                   + "? Use latestPrompt/recentConversation, track names, roles and displayedNumber. Include only tracks the user asked to change.",
                               criteria);
        }
        const auto includeReply = session.askRouterQuestions (includes);
        if (session.failed())
            return;
        for (int i = 0; i < count; ++i)
        {
            const auto answer = session.read (includeReply, includes, "include" + juce::String (i));
            if (session.failed())
                return;
            if (answer == "yes")
                plan.targets.add (tracks[i]["id"].toString());
        }
    }

    const auto* stateObject = session.callerState().getDynamicObject();
    const bool hasSelection = stateObject != nullptr && stateObject->hasProperty ("selectedTrackId");
    const auto selectedId = session.callerState()["selectedTrackId"].toString();
    for (int i = 0; i < count; ++i)
    {
        const auto id = tracks[i]["id"].toString();
        if (target == "all" || target == "t" + juce::String (i) || (target == "selected" && hasSelection && id == selectedId))
            plan.targets.add (id);
    }
    if (plan.targets.isEmpty())
    {
        session.fail (uiText ("The requested track was not found in the current tab.", "指定されたトラックが今のタブに見つかりませんでした。トラック名で指定してください。"));
        return;
    }

    if (reduce)
        readCount (session, reply, batch, count);
    else if (operation == "edit_music")
        readEdit (session, reply, batch);
    else if (operation == "controller")
        planControllerCalls (session);
    else if (operation == "assign_sounds")
        planSoundCalls (session, tracks);
    else
        planVolumeCalls (session, reply, batch, levels, tracks);
}

void runTempoChain (RouterSession& session)
{
    auto& plan = session.plan;
    auto modes = newJsonObject();
    setKey (modes, "exact", "Explicit BPM or exact tempo ratio");
    setKey (modes, "faster", "Faster without an exact value");
    setKey (modes, "slower", "Slower without an exact value");
    setKey (modes, "free", "Change to a suitable tempo without a direction");
    const auto modeQuestions = oneQuestion ("tempoMode", tempoModeInstructions, modes);
    const auto modeReply = session.askRouterQuestions (modeQuestions);
    if (session.failed())
        return;
    const auto mode = session.read (modeReply, modeQuestions, "tempoMode");
    if (session.failed())
        return;

    const auto tempoValue = session.callerState()["currentSong"]["tempo"];
    const bool hasTempo = tempoValue.isInt() || tempoValue.isInt64() || tempoValue.isDouble();
    const double current = hasTempo && std::isfinite ((double) tempoValue) ? (double) tempoValue : 120.0;

    auto candidates = newJsonObject();
    int added = 0;
    for (int bpm = 30; bpm <= 250; ++bpm)
        added += addTempoCandidate (candidates, bpm, "b" + juce::String (bpm), current, mode) ? 1 : 0;
    for (const double x : promptNumbersOf (session))
        if (x >= 30.0 && x <= 250.0 && x != std::floor (x))
            added += addTempoCandidate (candidates, x, "b" + juce::String (x, 4), current, mode) ? 1 : 0;
    if (added == 0)
    {
        session.fail (textOf ("The requested tempo direction is outside the supported 30–250 BPM range."));
        return;
    }

    const auto bpmQuestions = oneQuestion ("bpm", bpmInstructions, candidates);
    const auto bpmReply = session.askRouterQuestions (bpmQuestions);
    if (session.failed())
        return;
    const auto choice = session.read (bpmReply, bpmQuestions, "bpm");
    if (session.failed())
        return;

    const double bpm = NumberText::leadingDouble (choice.substring (1));
    const juce::var bpmValue = bpm == std::floor (bpm) ? juce::var ((int) bpm) : juce::var (bpm);
    addCall (plan, "set_tempo", callArgs ({ { "bpm", bpmValue } }));
    if (mode == "free")
        plan.note = currentUiLanguage() == UiLanguage::Japanese
                      ? textOf ("Quorが現在の曲に合うテンポとして ") + formatChoiceNumber (bpm) + " BPM"
                      : "Quor selected " + formatChoiceNumber (bpm) + " BPM for the current song.";
}

void runDawControlChain (RouterSession& session)
{
    auto& plan = session.plan;
    const auto controls = session.controlProvider ? session.controlProvider() : std::vector<Control> {};
    if (controls.empty())
    {
        session.fail ("No observed control is available for this request.");
        return;
    }

    std::map<juce::String, std::vector<int>, CategoryNameOrder> byCategory;
    for (size_t i = 0; i < controls.size(); ++i)
        byCategory[controls[i].calls.empty() ? juce::String ("inspect") : controls[i].calls.front().tool].push_back ((int) i);
    std::vector<std::pair<juce::String, std::vector<int>>> categories (byCategory.begin(), byCategory.end());

    auto categoryCriteria = newJsonObject();
    setKey (categoryCriteria, "none", "No further requested operation.");
    for (size_t g = 0; g < categories.size(); ++g)
        setKey (categoryCriteria, "g" + juce::String ((int) g), categories[g].first);

    juce::StringArray plannedLabels;
    std::set<int> chosen;
    for (int round = 0; round < maxControlRounds; ++round)
    {
        session.setStateKey ("alreadyPlannedControls", labelArray (plannedLabels));
        const auto categoryQuestions = oneQuestion ("controlCategory", categoryInstructions, categoryCriteria);
        const auto categoryReply = session.askRouterQuestions (categoryQuestions);
        if (session.failed())
            return;
        const auto categoryChoice = session.read (categoryReply, categoryQuestions, "controlCategory");
        if (session.failed())
            return;
        if (categoryChoice == "none")
            break;
        const int g = choiceNumber (categoryChoice);
        if (! categoryChoice.startsWithChar ('g') || g < 0 || g >= (int) categories.size())
        {
            session.fail ("Unknown control category");
            return;
        }
        session.setStateKey ("requestedControlCategory", categories[(size_t) g].first);

        auto candidates = categories[(size_t) g].second;
        if (! narrowControls (session, controls, candidates))
            return;

        auto criteria = newJsonObject();
        setKey (criteria, "none", "No candidate completes the requested operation safely.");
        for (const int i : candidates)
            setKey (criteria, "c" + juce::String (i), controls[(size_t) i].label);
        const auto questions = oneQuestion ("control", controlInstructions, criteria);
        const auto reply = session.askRouterQuestions (questions);
        if (session.failed())
            return;
        const auto choice = session.read (reply, questions, "control");
        if (session.failed())
            return;
        if (choice == "none")
            break;
        const int index = choiceNumber (choice);
        if (chosen.count (index) > 0)
            break;
        if (! choice.startsWithChar ('c') || std::find (candidates.begin(), candidates.end(), index) == candidates.end())
        {
            session.fail ("Unknown observed DAW control");
            return;
        }
        chosen.insert (index);
        plannedLabels.add (controls[(size_t) index].label);
        for (const auto& call : controls[(size_t) index].calls)
            plan.calls.push_back (call);
    }

    if (plan.calls.empty())
        session.fail ("No observed control completes this request. Specify the target and value, or select a model with arbitrary tool arguments.");
}
} // namespace QuorCommands
