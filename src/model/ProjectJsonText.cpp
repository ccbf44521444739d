#include "core/JsonWriter.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"

#include <utility>

// The stored text is what the reader makes of this project, written again. The song is never
// held whole as a var nor copied: the head (every key but the tracks) is read back with as many
// empty stand-in tracks, so that tab normalising sees the real track count, and each track is
// read back and written on its own, which is all the reader does with it. The text is the same,
// byte for byte, as writing the read-back copy of the whole project.
namespace
{
const juce::Identifier& tracksKey()
{
    static const juce::Identifier key { "tracks" };
    return key;
}

// What the reader makes of the project's head (see above); false when it refuses it.
bool readBackHead (const MusicProject& project, MusicProject& head)
{
    auto root = ProjectJson::rootWithoutTracks (project);
    juce::Array<juce::var> standIns;
    standIns.ensureStorageAllocated ((int) project.tracks.size());
    for (size_t i = 0; i < project.tracks.size(); ++i)
        standIns.add (juce::var (new juce::DynamicObject()));
    root.getDynamicObject()->setProperty (tracksKey(), juce::var (std::move (standIns)));
    return head.fromVar (root);
}

// The text of headOf's root with each of the tracks written, as trackValue gives it, in the
// place of its empty track list.
template <typename TrackValue>
juce::String writeProjectText (const MusicProject& headOf, const SharedRecords<Track>& tracks, size_t expectedBytes,
                               TrackValue&& trackValue, const std::function<bool()>& shouldStop = {})
{
    const auto root = ProjectJson::rootWithoutTracks (headOf);
    const auto& properties = root.getDynamicObject()->getProperties();

    JsonTextWriter out (expectedBytes);
    out.writeRaw ('{');
    for (int i = 0; i < properties.size(); ++i)
    {
        if (i > 0)
            out.writeRaw (", ");

        const auto name = properties.getName (i);
        out.writeName (name.toString());
        if (name != tracksKey())
        {
            out.write (properties.getValueAt (i));
            continue;
        }

        out.writeRaw ('[');
        bool first = true;
        for (const auto& track : tracks)
        {
            if (shouldStop && shouldStop())
                return {};
            if (! first)
                out.writeRaw (", ");
            first = false;
            out.write (trackValue (track));
        }
        out.writeRaw (']');
    }
    out.writeRaw ('}');
    return out.finish();
}
} // namespace

juce::String MusicProject::toJsonText() const
{
    return toJsonText (std::function<bool()>());
}

juce::String MusicProject::toJsonText (const std::function<bool()>& shouldStop) const
{
    MusicProject freshHead;
    if (! readBackHead (*this, freshHead))
        return ProjectJson::toJsonText (toVar()); // unreadable own output: store this project unchanged

    // The reader renews empty and repeated track ids; the list is shared, so only those tracks are copied.
    freshHead.tracks = tracks;
    freshHead.giveTracksUniqueIds();
    return writeProjectText (freshHead, freshHead.tracks, ProjectJson::textBytesGuess (*this),
                             [] (const Track& track) { return Track::fromVar (track.toVar()).toVar(); }, shouldStop);
}

// fromVar (toVar()), a track at a time as above.
bool MusicProject::normaliseInPlace()
{
    MusicProject fresh;
    if (! readBackHead (*this, fresh))
        return fromVar (toVar());

    for (size_t i = 0; i < tracks.size(); ++i)
        fresh.tracks[i] = Track::fromVar (std::as_const (tracks)[i].toVar());
    fresh.giveTracksUniqueIds();
    copyFrom (fresh);
    return true;
}

juce::String ProjectJson::textOfNormalised (const MusicProject& project)
{
    return writeProjectText (project, project.tracks, textBytesGuess (project), [] (const Track& track) { return track.toVar(); });
}
