#pragma once

// Audio files whose headers lie, built byte by byte for the checks of the audio file reader.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace velmora::test
{
inline void putLe (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

// A PCM WAV header stating dataBytes of data, followed by actualBytes bytes of 0x40.
inline juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 dataBytes, int actualBytes)
{
    juce::MemoryOutputStream out;
    const int blockAlign = channels * bits / 8;
    out.write ("RIFF", 4);
    putLe (out, dataBytes > 0xffffffffu - 36 ? 0xffffffffu : dataBytes + 36, 4); // the RIFF size, not wrapped
    out.write ("WAVEfmt ", 8);
    putLe (out, 16, 4);
    putLe (out, 1, 2);
    putLe (out, (juce::uint32) channels, 2);
    putLe (out, 44100, 4);
    putLe (out, (juce::uint32) (44100 * blockAlign), 4);
    putLe (out, (juce::uint32) blockAlign, 2);
    putLe (out, (juce::uint32) bits, 2);
    out.write ("data", 4);
    putLe (out, dataBytes, 4);
    for (int i = 0; i < actualBytes; ++i)
        out.writeByte (0x40);
    return out.getMemoryBlock();
}

// The 16-bit value of frame i in the FLAC fixture (never zero, so its end is plain).
inline int fixtureSample (int i)
{
    return 1000 + (int) std::lround (8000.0 * std::sin (i * 0.05));
}

// A mono 16-bit FLAC of `frames` frames whose STREAMINFO then states statedTotal (36 bits).
inline juce::MemoryBlock flacBytes (int frames, juce::uint64 statedTotal)
{
    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, (float) fixtureSample (i) / 32768.0f);
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    // "fLaC", a 4-byte block header, then STREAMINFO: the 36-bit total ends its 18th byte.
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] = (juce::uint8) ((b[21] & 0xf0) | ((statedTotal >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8) (statedTotal >> (8 * (3 - i)));
    return bytes;
}
} // namespace velmora::test
