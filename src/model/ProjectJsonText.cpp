#include "model/MusicProject.h"
#include "model/ProjectJson.h"

namespace
{
constexpr bool allOnOneLine = true;
constexpr int decimalPlaces = 15;

void writeName (juce::OutputStream& out, const juce::Identifier& name)
{
    juce::JSON::writeToStream (out, juce::var (name.toString()), allOnOneLine, decimalPlaces);
    out << ": ";
}
} // namespace

// The stored text is what the reader makes of this project, written again. The song is never
// held whole as a var nor copied: the head (every key but the tracks) is read back with as many
// empty stand-in tracks, so that tab normalising sees the real track count, and each track is
// read back and written on its own, which is all the reader does with it. The text is the same,
// byte for byte, as writing the read-back copy of the whole project.
juce::String MusicProject::toJsonText() const
{
    const juce::Identifier tracksKey { "tracks" };

    MusicProject freshHead;
    {
        auto head = ProjectJson::rootWithoutTracks (*this);
        juce::Array<juce::var> standIns;
        standIns.ensureStorageAllocated ((int) tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            standIns.add (juce::var (new juce::DynamicObject()));
        head.getDynamicObject()->setProperty (tracksKey, juce::var (std::move (standIns)));

        if (! freshHead.fromVar (head))
            return ProjectJson::toJsonText (toVar()); // unreadable own output: store this project unchanged
    }

    const auto root = ProjectJson::rootWithoutTracks (freshHead);
    const auto& properties = root.getDynamicObject()->getProperties();

    juce::MemoryOutputStream out (1024);
    out << '{';
    for (int i = 0; i < properties.size(); ++i)
    {
        if (i > 0)
            out << ", ";

        const auto name = properties.getName (i);
        writeName (out, name);
        if (name != tracksKey)
        {
            juce::JSON::writeToStream (out, properties.getValueAt (i), allOnOneLine, decimalPlaces);
            continue;
        }

        out << '[';
        bool first = true;
        for (const auto& track : tracks)
        {
            if (! first)
                out << ", ";
            first = false;
            juce::JSON::writeToStream (out, Track::fromVar (track.toVar()).toVar(), allOnOneLine, decimalPlaces);
        }
        out << ']';
    }
    out << '}';
    return out.toUTF8();
}
