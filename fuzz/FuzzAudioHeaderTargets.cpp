#include "FuzzAudioHeaderTargets.h"
#include "FuzzSupport.h"

#include "audio/AudioFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace velmora::fuzz
{
std::string audioHeadersOneInput (const uint8_t* data, size_t size)
{
    // The readers take files: each input is written to one file of a private folder.
    static const auto folder = []
    {
        auto made = scratchFolder().getChildFile ("audio");
        made.createDirectory();
        return made;
    }();
    // Ogg's decoder is not this target's; any other bytes reach a container's reader or the MP3 one.
    if (size >= 4 && std::memcmp (data, "OggS", 4) == 0)
        return {};

    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();

    const auto file = folder.getChildFile ("input.audio");
    if (! file.replaceWithData (data, size))
        return "the input could not be written";
    const auto refusal = juce::String ("Cannot read audio file input.audio: ");

    juce::String error;
    const auto reader = AudioFileCheck::openReader (formats, file, error);
    if (reader == nullptr && ! error.startsWith (refusal))
        return "a refusal without the file's name: " + error.toStdString();
    if (reader != nullptr)
    {
        if (const auto reason = AudioFileCheck::checkHeader (*reader, (juce::int64) size); reason.isNotEmpty())
            return "an opened reader fails the header checks: " + reason.toStdString();
    }

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    juce::String decodeError;
    if (! AudioFileCheck::decode (file, 2, out, rate, decodeError))
    {
        if (! decodeError.startsWith (refusal) || out.getNumSamples() != 0)
            return "a failed decode without the file's name or with samples: " + decodeError.toStdString();
        return {};
    }
    if (reader == nullptr)
        return "a file the checked reader refused decodes: " + error.toStdString();
    if (out.getNumChannels() < 1 || out.getNumChannels() > 2 || out.getNumChannels() > (int) reader->numChannels)
        return "decoded " + std::to_string (out.getNumChannels()) + " channels";
    if (out.getNumSamples() < 1 || out.getNumSamples() > reader->lengthInSamples)
        return "decoded " + std::to_string (out.getNumSamples()) + " frames of " + std::to_string (reader->lengthInSamples) + " stated";
    if (rate != reader->sampleRate)
        return "decoded at another rate: " + std::to_string (rate) + " against " + std::to_string (reader->sampleRate);
    const auto name = reader->getFormatName();
    const auto frameBytes = (juce::int64) reader->numChannels * std::max (1, (int) (reader->bitsPerSample + 7) / 8);
    const auto holdable = name == "WAV file" || name == "AIFF file" ? (juce::int64) size / frameBytes
                                                                     : (juce::int64) size * AudioFileCheck::maxCompressedFramesPerByte;
    if (out.getNumSamples() > holdable)
        return "decoded " + std::to_string (out.getNumSamples()) + " frames from " + std::to_string (size) + " bytes";
    // Decoded MP3 samples are numbers near full scale: anything else is noise from bytes that only
    // looked like MPEG audio.
    if (name == "MP3 file")
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (! (std::abs (out.getSample (ch, i)) <= 4.0f))
                    return "decoded an MP3 sample of " + std::to_string (out.getSample (ch, i));
    return {};
}
} // namespace velmora::fuzz
