#pragma once

// Audio files whose headers lie, built byte by byte for the checks of the audio file reader.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test
{
inline void putLe (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

// A PCM WAV header stating dataBytes of data, followed by actualBytes bytes of 0x40. Its RIFF size
// states the bytes written: a data size past them is a lie, not a take cut short.
inline juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 dataBytes, int actualBytes)
{
    juce::MemoryOutputStream out;
    const int blockAlign = channels * bits / 8;
    out.write ("RIFF", 4);
    putLe (out, (juce::uint32) actualBytes + 36, 4);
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
inline void putBe (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = bytes; --i >= 0;)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

inline juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// One chunk of a RIFF or AIFF file: its id, its content and the size its header states (the
// content's size unless given).
struct FileChunk
{
    const char* id;
    juce::MemoryBlock body;
    std::optional<juce::uint32> statedSize {};
};

// "RIFF" + riffSize (computed unless given) + "WAVE" + the chunks, each padded to an even length.
inline juce::MemoryBlock riffWave (const std::vector<FileChunk>& chunks, std::optional<juce::uint32> riffSize = {})
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    for (const auto& chunk : chunks)
    {
        body.write (chunk.id, 4);
        putLe (body, chunk.statedSize.value_or ((juce::uint32) chunk.body.getSize()), 4);
        body << chunk.body;
        if ((chunk.body.getSize() & 1) != 0)
            body.writeByte (0);
    }
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    putLe (out, riffSize.value_or ((juce::uint32) body.getDataSize()), 4);
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// The 16 bytes of a PCM format chunk.
inline juce::MemoryBlock pcmFormat (int channels, int bits, int rate)
{
    juce::MemoryOutputStream out;
    const int blockAlign = channels * bits / 8;
    putLe (out, 1, 2);
    putLe (out, (juce::uint32) channels, 2);
    putLe (out, (juce::uint32) rate, 4);
    putLe (out, (juce::uint32) (rate * blockAlign), 4);
    putLe (out, (juce::uint32) blockAlign, 2);
    putLe (out, (juce::uint32) bits, 2);
    return out.getMemoryBlock();
}

// frames of 16-bit mono fixtureSample values, little- or big-endian.
inline juce::MemoryBlock pcm16Samples (int frames, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < frames; ++i)
        bigEndian ? putBe (out, (juce::uint32) (juce::uint16) fixtureSample (i), 2)
                  : putLe (out, (juce::uint32) (juce::uint16) fixtureSample (i), 2);
    return out.getMemoryBlock();
}

// A 16-bit mono 44.1 kHz WAV of `frames` fixture samples with `before` and `after` chunks around
// its data chunk.
inline juce::MemoryBlock wavAround (int frames, std::vector<FileChunk> before, std::vector<FileChunk> after = {})
{
    std::vector<FileChunk> chunks { { "fmt ", pcmFormat (1, 16, 44100) } };
    for (auto& chunk : before)
        chunks.push_back (std::move (chunk));
    chunks.push_back ({ "data", pcm16Samples (frames) });
    for (auto& chunk : after)
        chunks.push_back (std::move (chunk));
    return riffWave (chunks);
}

inline std::string repeated (const std::string& unit, int count)
{
    std::string text;
    text.reserve (unit.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Audio files whose metadata chunks hit JUCE's XML parser or its cue-label loop: the form's name,
// its bytes, and the fixture frames its data chunk holds.
struct MetadataForm
{
    const char* name;
    const char* fileName;
    juce::MemoryBlock bytes;
    int frames;
};

inline std::vector<MetadataForm> hostileMetadataForms()
{
    // 233,000 levels of "<a>" in a 700 KB chunk; an instruction followed by text.
    const auto deep = repeated ("<a>", 233000);
    // The LIST chunk states 2 GB and holds only "adtl", at the end of a 60-byte file.
    auto listAtEnd = riffWave ({ { "fmt ", pcmFormat (1, 16, 44100) }, { "data", pcm16Samples (2) },
                                 { "LIST", bytesOf ("adtl"), 0x80000000u } },
                               52);
    return {
        { "deep iXML", "deep-ixml.wav", wavAround (1000, { { "iXML", bytesOf ("<BWFXML>" + deep) } }), 1000 },
        { "deep axml", "deep-axml.wav", wavAround (1000, {}, { { "axml", bytesOf ("<ebucore:ebuCoreMain>" + deep) } }), 1000 },
        { "iXML instruction plus text", "ixml-instruction.wav",
          wavAround (1000, { { "iXML", bytesOf ("<BWFXML><?p?>x" + std::string (900, ' ') + "</BWFXML>") } }), 1000 },
        { "60-byte LIST/adtl", "list-adtl.wav", listAtEnd, 2 },
    };
}

// What a field recorder writes: a broadcast extension chunk and a shallow iXML before the data.
inline juce::MemoryBlock fieldRecorderWav (int frames)
{
    const std::string ixml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BWFXML><IXML_VERSION>2.10</IXML_VERSION>"
                             "<PROJECT>Harbour</PROJECT><SCENE>12A</SCENE><TAKE>3</TAKE><TAPE>DAY2</TAPE>"
                             "<SPEED><MASTER_SPEED>25/1</MASTER_SPEED><TIMECODE_RATE>25/1</TIMECODE_RATE>"
                             "<FILE_SAMPLE_RATE>44100</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0"
                             "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>1587600000"
                             "</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED><TRACK_LIST><TRACK_COUNT>1</TRACK_COUNT>"
                             "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX>"
                             "<NAME>Boom</NAME></TRACK></TRACK_LIST></BWFXML>\n";
    juce::MemoryBlock bext (602, true);
    std::memcpy (bext.getData(), "Field take 3", 12);
    return wavAround (frames, { { "bext", bext }, { "iXML", bytesOf (ixml) } });
}

// A 16-bit mono 44.1 kHz WAV as a writer to a pipe leaves it: RIFF and data sizes 0xFFFFFFFF, an
// INFO list before the data.
inline juce::MemoryBlock pipedWav (int frames)
{
    return riffWave ({ { "fmt ", pcmFormat (1, 16, 44100) },
                       { "LIST", bytesOf (std::string ("INFOISFT\x0e\0\0\0Lavf59.27.100\0", 26)) },
                       { "data", pcm16Samples (frames), 0xffffffffu } },
                     0xffffffffu);
}

// A 16-bit mono 44.1 kHz AIFF as a writer to a pipe leaves it: FORM size, frame count and sound
// size 0.
inline juce::MemoryBlock pipedAiff (int frames)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    putBe (out, 0, 4);
    out.write ("AIFFCOMM", 8);
    putBe (out, 18, 4);
    putBe (out, 1, 2);  // channels
    putBe (out, 0, 4);  // frames
    putBe (out, 16, 2); // bits
    const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate44100, 10);
    out.write ("SSND", 4);
    putBe (out, 0, 4);
    putBe (out, 0, 8); // offset and block size
    out << pcm16Samples (frames, true);
    return out.getMemoryBlock();
}
} // namespace velmora::test
