#include "FuzzTargets.h"

#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"
#include "model/ShortDuplicateNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <regex>

namespace velmora::fuzz
{
std::string jsonOneInput (const uint8_t* data, size_t size)
{
    const auto first = JsonReader::parse (data, size);
    if (! first.ok())
    {
        if (! first.value.isVoid())
            return "a refused text gave a value";
        if (first.offset > size)
            return "error offset beyond the text";
        return {};
    }
    if (! first.value.isArray() && ! first.value.isObject())
        return "the root is neither an array nor an object";

    const auto text = juce::JSON::toString (first.value, true, 15);

    // The quick road for well-formed text and the careful road read alike.
    const auto careful = JsonReader::detail::readCarefully (data, size);
    if (! careful.ok())
        return "only the quick road reads the text: " + careful.describe().toStdString();
    if (juce::JSON::toString (careful.document.root().toVar(), true, 15) != text)
        return "the quick and the careful road read differently";

    const auto second = JsonReader::parse (text);
    if (! second.ok())
        return "own output refused: " + second.describe().toStdString();
    if (juce::JSON::toString (second.value, true, 15) != text)
        return "own output reads back differently";
    return {};
}

std::string jsonRoadsOneInput (const uint8_t* data, size_t size)
{
    const auto quick = JsonReader::read (data, size);
    const auto careful = JsonReader::detail::readCarefully (data, size);
    if (! JsonReader::detail::sameOutcome (quick, careful))
        return "the quick road gives \"" + quick.describe().toStdString() + "\", the careful road \""
               + careful.describe().toStdString() + "\" or other values";
    return {};
}

namespace
{
// Ids made up for records without one are random; they are left out where texts are compared.
juce::String withoutMadeUpIds (const juce::String& text)
{
    static const std::regex madeUp ("\"id\": \"[0-9a-f]{32}\"");
    return std::regex_replace (text.toStdString(), madeUp, "\"id\": \"\"");
}
} // namespace

std::string projectOneInput (const uint8_t* data, size_t size)
{
    // The loader reads the document straight; the var tree road must read the same project.
    const auto parsed = JsonReader::read (data, size);
    MusicProject first;
    const bool read = parsed.ok() && ProjectJson::readProject (first, parsed.document.root());

    const auto tree = JsonReader::parse (data, size);
    MusicProject fromTree;
    if (read != (tree.ok() && fromTree.fromVar (tree.value)))
        return "the document and the var tree disagree on whether this is a project";
    if (! read)
        return {};
    if (const auto a = first.toJsonText(), b = fromTree.toJsonText(); a != b && withoutMadeUpIds (a) != withoutMadeUpIds (b))
        return "the document and the var tree read different projects";

    for (auto& track : first.tracks)
        for (auto& clip : track.clips)
            if (! clip.sourceMidi)
                removeShortDuplicateNotes (clip.notes.edit(), first.ppq);

    const auto saved = first.toJsonText();
    MusicProject second;
    if (! second.loadFromJsonText (saved))
        return "a saved project does not load";
    if (second.toJsonText() != saved)
        return "load, save, load again: the texts differ";
    return {};
}

std::string midiOneInput (const uint8_t* data, size_t size)
{
    // The clip event as the project stores it: its data text decoded as the reader does. Texts
    // reach it through the JSON reader, so only valid UTF-8 is a text here.
    const auto* chars = reinterpret_cast<const char*> (data);
    const auto textBytes = (int) juce::jmin (size, (size_t) 4096);
    const auto text = juce::CharPointer_UTF8::isValidString (chars, textBytes) ? juce::String::fromUTF8 (chars, textBytes)
                                                                              : juce::String();
    auto* object = new juce::DynamicObject();
    object->setProperty ("tick", 0);
    object->setProperty ("data", text);
    const auto event = MidiClipEvent::fromVar (juce::var (object));
    if (event.data.getSize() > (size_t) text.length() + 1)
        return "decoded more bytes than the text carries";

    // Raw bytes as events reach the engine's buffer, then read back message by message.
    juce::MidiBuffer buffer;
    buffer.addEvent (data, (int) size, 0);
    if (event.data.getSize() > 0)
        buffer.addEvent (event.data.getData(), (int) event.data.getSize(), 1);
    for (const auto metadata : buffer)
    {
        const auto message = metadata.getMessage();
        if (message.getRawDataSize() != metadata.numBytes)
            return "message size differs from the stored event";
        (void) message.getDescription();
    }
    return {};
}
} // namespace velmora::fuzz
