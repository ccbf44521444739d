// manage_clips and edit_notes on one track of the working copy. Clip positions are project
// ticks; note positions are relative to their clip. Raw MIDI events are only ever copied.
#include "ai/tools/DawOperations.h"

#include "ai/tools/DawAddressing.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace DawOperations
{
namespace
{
const char* const clipNotFoundFailure = "Clip not found. Read its stable ID first.";

void putClipResult (juce::var& result, const char* name, const juce::var& value)
{
    result.getDynamicObject()->setProperty (name, value);
}

void writeClipPlacement (juce::var& result, const juce::String& id, int startTick, int lengthTick)
{
    putClipResult (result, "clipId", id);
    putClipResult (result, "startTick", startTick);
    putClipResult (result, "lengthTick", lengthTick);
}

int changeFieldCount (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    return object != nullptr ? object->getProperties().size() : 0;
}

juce::int64 clipRelativeNoteEnd (const Note& note)
{
    return (juce::int64) note.startTick + note.durationTick;
}

// The actions every clip kind shares: delete, duplicate, move and rename. Returns false (and
// leaves outcome alone) for any other action. freshCopy gives a copy its own ids.
template <typename Clip, typename FreshCopy>
bool applyCommonClipAction (SharedArray<Clip>& clips, int index, const juce::String& action, const juce::var& args,
                            juce::var& result, juce::Result& outcome, FreshCopy&& freshCopy)
{
    const auto& clip = std::as_const (clips)[(size_t) index];
    if (action == "delete")
    {
        putClipResult (result, "deletedClipId", clip.id);
        clips.erase (clips.begin() + index);
    }
    else if (action == "duplicate")
    {
        if (! args.hasProperty ("startTick"))
        {
            outcome = juce::Result::fail ("duplicate needs startTick");
            return true;
        }
        Clip copy = clip;
        freshCopy (copy);
        copy.startTick = (int) args["startTick"];
        if (args.hasProperty ("name"))
            copy.name = args["name"].toString();
        putClipResult (result, "clipId", copy.id);
        clips.push_back (std::move (copy));
    }
    else if (action == "move")
    {
        if (! args.hasProperty ("startTick"))
        {
            outcome = juce::Result::fail ("move needs startTick");
            return true;
        }
        auto& moved = clips[(size_t) index];
        moved.startTick = (int) args["startTick"];
        writeClipPlacement (result, moved.id, moved.startTick, moved.lengthTick);
    }
    else if (action == "rename")
    {
        const auto name = args.getProperty ("name", {}).toString().trim();
        if (name.isEmpty())
        {
            outcome = juce::Result::fail ("rename needs name");
            return true;
        }
        auto& renamed = clips[(size_t) index];
        renamed.name = name;
        writeClipPlacement (result, renamed.id, renamed.startTick, renamed.lengthTick);
    }
    else
    {
        return false;
    }
    outcome = juce::Result::ok();
    return true;
}

juce::Result resizeMidiClip (MidiClip& clip, const juce::var& args, juce::var& result)
{
    if (! args.hasProperty ("lengthTick"))
        return juce::Result::fail ("resize needs lengthTick");

    const int length = (int) args["lengthTick"];
    const auto& constClip = std::as_const (clip);
    for (const auto& note : constClip.notes)
        if (clipRelativeNoteEnd (note) > length)
            return juce::Result::fail ("Resizing would hide notes. Edit/remove them explicitly first.");
    for (const auto& event : constClip.midiEvents)
        if (event.tick > length)
            return juce::Result::fail ("Resizing would hide MIDI events.");

    clip.lengthTick = length;
    writeClipPlacement (result, clip.id, clip.startTick, clip.lengthTick);
    return juce::Result::ok();
}

template <typename Clip>
juce::Result editMediaClip (SharedArray<Clip>& clips, const juce::var& args, juce::var& result)
{
    const int index = findClipIn (std::as_const (clips), args.getProperty ("clipId", {}).toString());
    if (index < 0)
        return juce::Result::fail (clipNotFoundFailure);

    auto outcome = juce::Result::ok();
    const auto action = args.getProperty ("action", {}).toString();
    if (applyCommonClipAction (clips, index, action, args, result, outcome, [] (Clip& copy) { copy.id = createProjectId(); }))
        return outcome;
    return juce::Result::fail ("Audio/video support duplicate, move, rename and delete; duration comes from source.");
}

// One entry of edit_notes' changes on the clip's notes. named holds the ids earlier updates and
// deletes of the call used: an id may be named once.
juce::Result applyNoteChange (SharedChunks<Note>& notes, const juce::var& change, std::set<juce::String>& named)
{
    const auto action = change.getProperty ("action", {}).toString();
    if (action == "add")
    {
        if (! (change.hasProperty ("pitch") && change.hasProperty ("startTick") && change.hasProperty ("durationTick")))
            return juce::Result::fail ("add needs pitch, startTick and durationTick");
        Note note;
        note.id = createProjectId();
        note.pitch = (int) change["pitch"];
        note.startTick = (int) change["startTick"];
        note.durationTick = (int) change["durationTick"];
        note.velocity = (int) change.getProperty ("velocity", 100);
        note.releaseVelocity = 0;
        note.releaseAsNoteOn = false;
        note.midiOnOrder = 0;
        note.midiOffOrder = 0;
        notes.push_back (std::move (note));
        return juce::Result::ok();
    }

    const auto noteId = change.getProperty ("noteId", {}).toString();
    if (noteId.isEmpty() || ! named.insert (noteId).second)
        return juce::Result::fail ("Missing or repeated noteId");

    // Exact match on the UTF-8 bytes: a clip may hold thousands of notes. Found through const
    // access, so that only the chunk of the changed note is copied.
    const char* const wanted = noteId.toRawUTF8();
    const auto& readable = std::as_const (notes);
    const auto position = std::find_if (readable.begin(), readable.end(),
                                        [wanted] (const Note& n) { return std::strcmp (n.id.toRawUTF8(), wanted) == 0; });
    if (position == readable.end())
        return juce::Result::fail ("Unknown noteId " + noteId);
    const auto index = (size_t) (position - readable.begin());

    if (action == "delete")
    {
        notes.erase (readable.begin() + (std::ptrdiff_t) index);
        return juce::Result::ok();
    }

    if (changeFieldCount (change) < 3)
        return juce::Result::fail ("update needs note fields");
    const auto assign = [&change] (const char* name, int& field)
    {
        if (change.hasProperty (name))
            field = (int) change[name];
    };
    auto& found = notes[index];
    assign ("pitch", found.pitch);
    assign ("startTick", found.startTick);
    assign ("durationTick", found.durationTick);
    assign ("velocity", found.velocity);
    return juce::Result::ok();
}
} // namespace

juce::Result manageClips (Track& track, const juce::var& args, juce::var& result)
{
    const auto kind = args.getProperty ("kind", "midi").toString();
    if (args.getProperty ("action", {}).toString() == "add")
    {
        if (kind != "midi" || ! args.hasProperty ("startTick") || ! args.hasProperty ("lengthTick"))
            return juce::Result::fail ("add needs MIDI kind, startTick and lengthTick");

        MidiClip clip;
        clip.id = createProjectId();
        clip.name = args.getProperty ("name", "Clip").toString();
        clip.startTick = (int) args["startTick"];
        clip.lengthTick = (int) args["lengthTick"];
        clip.clipMuted = false;
        clip.sourceMidi = false;
        putClipResult (result, "clipId", clip.id);
        // Overlaps with other clips are allowed: nothing is trimmed.
        track.clips.push_back (std::move (clip));
        return juce::Result::ok();
    }

    if (kind == "audio")
        return editAudioClip (track.audioClips, args, result);
    if (kind == "video")
        return editVideoClip (track.videoClips, args, result);
    return editMidiClip (track.clips, args, result);
}

juce::Result editMidiClip (SharedArray<MidiClip>& clips, const juce::var& args, juce::var& result)
{
    const int index = findMidiClip (std::as_const (clips), args.getProperty ("clipId", {}).toString());
    if (index < 0)
        return juce::Result::fail (clipNotFoundFailure);

    auto outcome = juce::Result::ok();
    const auto action = args.getProperty ("action", {}).toString();
    const auto freshCopy = [] (MidiClip& copy)
    {
        copy.id = createProjectId();
        for (auto& note : copy.notes)
            note.id = createProjectId();
    };
    if (applyCommonClipAction (clips, index, action, args, result, outcome, freshCopy))
        return outcome;

    if (action == "resize")
        return resizeMidiClip (clips[(size_t) index], args, result);
    if (action == "mute")
    {
        if (! args["muted"].isBool())
            return juce::Result::fail ("mute needs muted");
        auto& clip = clips[(size_t) index];
        clip.clipMuted = (bool) args["muted"];
        writeClipPlacement (result, clip.id, clip.startTick, clip.lengthTick);
        return juce::Result::ok();
    }
    return juce::Result::fail ("Unsupported clip action");
}

juce::Result editAudioClip (SharedArray<AudioClip>& clips, const juce::var& args, juce::var& result)
{
    return editMediaClip (clips, args, result);
}

juce::Result editVideoClip (SharedArray<VideoClip>& clips, const juce::var& args, juce::var& result)
{
    return editMediaClip (clips, args, result);
}

juce::Result editNotes (Track& track, const juce::var& args, juce::var& result)
{
    const int index = findMidiClip (std::as_const (track).clips, args.getProperty ("clipId", {}).toString());
    if (index < 0)
        return juce::Result::fail ("MIDI clip not found");

    const auto& changes = args["changes"];
    const bool hasChanges = changes.isArray() && changes.size() > 0;
    if (! hasChanges && ! args.hasProperty ("transpose") && ! args.hasProperty ("velocity"))
        return juce::Result::fail ("Provide note changes, transpose or velocity");

    // The notes are edited on a copy that shares the clip's chunks, so a change copies only the
    // chunks it touches, and a failure leaves the clip as it was.
    const auto& clipBefore = std::as_const (track).clips[(size_t) index];
    SharedChunks<Note> notes = clipBefore.notes;
    juce::int64 length = clipBefore.lengthTick;

    std::set<juce::String> named;
    if (hasChanges)
        for (const auto& change : *changes.getArray())
            if (auto applied = applyNoteChange (notes, change, named); applied.failed())
                return applied;

    const bool transposing = args.hasProperty ("transpose");
    const bool settingVelocity = args.hasProperty ("velocity");
    const int transpose = (int) args.getProperty ("transpose", 0);
    const int velocity = (int) args.getProperty ("velocity", 100);
    if (transposing || settingVelocity)
        for (auto& note : notes)
        {
            if (transposing)
                note.pitch += transpose;
            if (settingVelocity)
                note.velocity = velocity;
        }
    for (const auto& note : std::as_const (notes))
    {
        if (note.pitch < 0 || note.pitch > 127)
            return juce::Result::fail ("Transpose exceeds MIDI range");
        const auto end = clipRelativeNoteEnd (note);
        if (end > maxProjectTick)
            return juce::Result::fail ("Note end exceeds timeline range");
        length = std::max (length, end);
    }

    const auto byStart = [] (const Note& a, const Note& b) { return a.startTick < b.startTick; };
    const auto& sorted = std::as_const (notes);
    if (! std::is_sorted (sorted.begin(), sorted.end(), byStart))
    {
        std::vector<Note> ordered (sorted.begin(), sorted.end());
        std::stable_sort (ordered.begin(), ordered.end(), byStart);
        notes = std::move (ordered);
    }

    auto& clip = track.clips[(size_t) index];
    clip.notes = std::move (notes);
    clip.lengthTick = (int) length;

    putClipResult (result, "clipId", clip.id);
    putClipResult (result, "noteCount", (int) clip.notes.size());
    putClipResult (result, "lengthTick", clip.lengthTick);
    return juce::Result::ok();
}
} // namespace DawOperations
