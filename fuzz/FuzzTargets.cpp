#include "FuzzTargets.h"

#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"
#include "model/ShortDuplicateNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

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
    const auto second = JsonReader::parse (text);
    if (! second.ok())
        return "own output refused: " + second.describe().toStdString();
    if (juce::JSON::toString (second.value, true, 15) != text)
        return "own output reads back differently";
    return {};
}

std::string projectOneInput (const uint8_t* data, size_t size)
{
    const auto parsed = JsonReader::parse (data, size);
    MusicProject first;
    if (! parsed.ok() || ! first.fromVar (parsed.value))
        return {};
    for (auto& track : first.tracks)
        for (auto& clip : track.clips)
            if (! clip.sourceMidi)
                removeShortDuplicateNotes (clip.notes, first.ppq);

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
