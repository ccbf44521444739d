#include "audio/AudioContainer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
using juce::int64;
using juce::uint32;
using juce::uint64;
using juce::uint8;

constexpr uint32 unknownSize = 0xffffffffu;

uint32 le32 (const uint8* b) noexcept { return (uint32) b[0] | ((uint32) b[1] << 8) | ((uint32) b[2] << 16) | ((uint32) b[3] << 24); }
uint32 be32 (const uint8* b) noexcept { return ((uint32) b[0] << 24) | ((uint32) b[1] << 16) | ((uint32) b[2] << 8) | (uint32) b[3]; }
uint64 le64 (const uint8* b) noexcept { return (uint64) le32 (b) | ((uint64) le32 (b + 4) << 32); }
bool is (const uint8* b, const char* tag) noexcept { return std::memcmp (b, tag, 4) == 0; }

bool readAt (juce::InputStream& in, int64 position, void* destination, int bytes)
{
    return in.setPosition (position) && in.read (destination, bytes) == bytes;
}

// A header of our own followed by a range of the source's bytes: a stream that ends at the range's
// end, or earlier where the source gives no more (a file cut while it is read).
class SplicedStream final : public juce::InputStream
{
public:
    SplicedStream (juce::MemoryBlock headerBytes, std::unique_ptr<juce::InputStream> sourceStream, int64 rangeStart, int64 rangeLength)
        : header (std::move (headerBytes)), source (std::move (sourceStream)), start (rangeStart), length (rangeLength)
    {
    }

    int64 getTotalLength() override { return (int64) header.getSize() + length; }
    int64 getPosition() override { return position; }
    bool isExhausted() override { return position >= getTotalLength(); }

    bool setPosition (int64 newPosition) override
    {
        position = juce::jlimit ((int64) 0, getTotalLength(), newPosition);
        return position == newPosition;
    }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto headerSize = (int64) header.getSize();
        int done = 0;
        while (done < bytes && position < getTotalLength())
        {
            const auto wanted = (int64) (bytes - done);
            if (position < headerSize)
            {
                const auto count = (int) std::min (wanted, headerSize - position);
                std::memcpy (out + done, static_cast<const char*> (header.getData()) + position, (size_t) count);
                done += count;
                position += count;
                continue;
            }
            const auto count = (int) std::min (wanted, getTotalLength() - position);
            const int got = source->setPosition (start + position - headerSize) ? source->read (out + done, count) : 0;
            if (got <= 0)
            {
                length = position - headerSize;
                break;
            }
            done += got;
            position += got;
        }
        return done;
    }

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    int64 start = 0, length = 0, position = 0;
};

struct Chunk
{
    int64 body = 0; // where its content starts
    uint64 size = 0;
};

// The layout a WAV or AIFF header walk finds: the header written for the reader and the range of
// the file holding the sound data.
struct Spliced
{
    juce::MemoryBlock header;
    int64 dataStart = 0, dataLength = 0;
};

void putLe (juce::MemoryOutputStream& out, uint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

void putBe (juce::MemoryOutputStream& out, uint64 value, int bytes)
{
    for (int i = bytes; --i >= 0;)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

// A WAVE_FORMAT_EXTENSIBLE chunk becomes the plain format of its subformat (PCM, ambisonic PCM or
// float; any other the unknown tag 0, which no reader takes), 16 bytes long: its channel mask would
// be read into a channel layout, undefined for counts and masks past the speaker types the layout
// knows, and the program uses only the sample type. Other chunks keep their bytes. Returns the
// chunk's new length.
int plainFormat (uint8* format, int length)
{
    if (length < 16 || (format[0] | (format[1] << 8)) != 0xfffe)
        return length;
    // The subformat GUID's bytes after its first four, as the file stores them.
    static constexpr uint8 standardTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    static constexpr uint8 ambisonicTail[12] = { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
    int tag = 0;
    if (length >= 40)
    {
        const auto subformat = le32 (format + 24);
        const bool standard = std::memcmp (format + 28, standardTail, 12) == 0;
        if (subformat == 1 && (standard || std::memcmp (format + 28, ambisonicTail, 12) == 0))
            tag = 1;
        else if (subformat == 3 && standard)
            tag = 3;
    }
    format[0] = (uint8) tag;
    format[1] = 0;
    return 16;
}

// RIFF/RF64 WAVE: the first format chunk and the first data chunk, each checked against the file.
// A data chunk that runs past the file's end holds the whole frames that are there, whatever the
// header says follows it: a take whose writer never came back to its header (a pipe, a crash, a
// full disk) or a finished file cut short later (a broken copy or download). A data chunk of size 0
// with bytes after it, in a RIFF whose size is unknown or ends at the data, is a take whose writer
// never filled in the sizes: it holds the frames to the file's end.
std::optional<Spliced> spliceWav (juce::InputStream& in, int64 fileLength, juce::String& reason)
{
    uint8 head[12];
    if (! readAt (in, 0, head, 12))
        return {};
    const bool rf64 = is (head, "RF64");
    int64 position = 12;
    uint64 riffSize = le32 (head + 4), rf64DataSize = 0;
    if (rf64)
    {
        uint8 ds64[8 + 16];
        if (! readAt (in, 12, ds64, (int) sizeof (ds64)) || ! is (ds64, "ds64") || le32 (ds64 + 4) < 28)
            return {};
        riffSize = le64 (ds64 + 8);
        rf64DataSize = le64 (ds64 + 16);
        position = 12 + 8 + (int64) le32 (ds64 + 4) + (le32 (ds64 + 4) & 1);
    }
    // Writers to a pipe leave 0 or all ones (RIFF) and zeros (RF64's ds64) where the sizes go.
    const bool riffSizeKnown = riffSize != 0 && riffSize != unknownSize && riffSize != ~(uint64) 0;

    std::optional<Chunk> format, data;
    while (position + 8 <= fileLength && ! data.has_value())
    {
        uint8 chunkHead[8];
        if (! readAt (in, position, chunkHead, 8))
            break;
        Chunk chunk { position + 8, le32 (chunkHead + 4) };
        if (is (chunkHead, "data"))
        {
            if (rf64 && chunk.size == unknownSize && rf64DataSize != 0)
                chunk.size = rf64DataSize;
            else if (chunk.size == unknownSize)
                chunk.size = (uint64) (fileLength - chunk.body); // written to a pipe: the bytes that are there
            data = chunk;
        }
        else if (is (chunkHead, "fmt ") && ! format.has_value())
        {
            format = chunk;
        }
        const auto next = (uint64) chunk.body + chunk.size + (chunk.size & 1);
        if (next > (uint64) fileLength)
            break;
        position = (int64) next;
    }

    if (! format.has_value() || format->size < 16)
        return {};
    if (! data.has_value())
    {
        reason = "it holds no audio";
        return {};
    }

    // The format chunk up to the extensible format's 40 bytes: all a reader takes from it.
    const auto formatBytes = (int) std::min<uint64> (format->size, 40);
    if (format->body + formatBytes > fileLength)
        return {};

    uint8 formatData[40] {};
    if (! readAt (in, format->body, formatData, formatBytes))
        return {};
    const auto formatLength = plainFormat (formatData, formatBytes);

    const auto held = (uint64) (fileLength - data->body);
    const bool sizesNeverWritten = data->size == 0 && (! riffSizeKnown || 8 + riffSize <= (uint64) data->body);
    if (data->size > held || (sizesNeverWritten && held > 0))
    {
        const auto frameBytes = (uint64) (formatData[2] | (formatData[3] << 8)) * (uint64) ((formatData[14] | (formatData[15] << 8)) / 8);
        data->size = frameBytes > 0 ? held - held % frameBytes : held;
    }

    Spliced result;
    result.dataStart = data->body;
    result.dataLength = (int64) std::min<uint64> (data->size, held);
    juce::MemoryOutputStream out (result.header, false);
    const auto formatPadded = (uint64) formatLength + (formatLength & 1);
    if (data->size < unknownSize)
    {
        out.write ("RIFF", 4);
        putLe (out, std::min<uint64> (4 + 8 + formatPadded + 8 + data->size, unknownSize), 4);
        out.write ("WAVE", 4);
    }
    else
    {
        out.write ("RF64", 4);
        putLe (out, unknownSize, 4);
        out.write ("WAVEds64", 8);
        putLe (out, 28, 4);
        putLe (out, 4 + 8 + 28 + 8 + formatPadded + 8 + data->size, 8);
        putLe (out, data->size, 8);
        putLe (out, 0, 8); // sample count (of compressed data only)
        putLe (out, 0, 4); // table entries
    }
    out.write ("fmt ", 4);
    putLe (out, (uint64) formatLength, 4);
    out.write (formatData, (size_t) formatPadded);
    out.write ("data", 4);
    putLe (out, std::min<uint64> (data->size, unknownSize), 4);
    out.flush();
    return result;
}

// FORM AIFF/AIFC: the first COMM chunk and the first SSND chunk, each checked against the file,
// under the same rules as a WAV's data chunk.
std::optional<Spliced> spliceAiff (juce::InputStream& in, int64 fileLength, juce::String& reason)
{
    uint8 head[12];
    if (! readAt (in, 0, head, 12))
        return {};
    const auto formSize = be32 (head + 4);
    const bool streamed = formSize == 0 || formSize == unknownSize;

    std::optional<Chunk> common, sound;
    bool soundToTheEnd = false;
    int64 position = 12;
    while (position + 8 <= fileLength && ! sound.has_value())
    {
        uint8 chunkHead[8];
        if (! readAt (in, position, chunkHead, 8))
            break;
        Chunk chunk { position + 8, be32 (chunkHead + 4) };
        if (is (chunkHead, "SSND"))
        {
            // Sizes never written (a pipe, a writer that did not close): the bytes that are there.
            soundToTheEnd = (streamed || 8 + (uint64) formSize <= (uint64) chunk.body) && (chunk.size == 0 || chunk.size == unknownSize);
            if (soundToTheEnd)
                chunk.size = (uint64) (fileLength - chunk.body);
            sound = chunk;
        }
        else if (is (chunkHead, "COMM") && ! common.has_value())
        {
            common = chunk;
        }
        const auto next = (uint64) chunk.body + chunk.size + (chunk.size & 1);
        if (next > (uint64) fileLength)
            break;
        position = (int64) next;
    }

    // COMM: channels (2), frames (4), bits (2), rate (10), and in AIFC the compression type (4).
    if (! common.has_value() || common->size < 18)
        return {};
    const auto commonBytes = (int) std::min<uint64> (common->size, 22);
    uint8 commonData[22] {};
    if (! readAt (in, common->body, commonData, commonBytes))
        return {};
    if (! sound.has_value())
    {
        reason = "it holds no audio";
        return {};
    }

    // SSND: the offset of the first sample past the block size field (4 + 4), then the samples.
    uint8 offsetBytes[4];
    if (sound->size < 8 || ! readAt (in, sound->body, offsetBytes, 4) || be32 (offsetBytes) > sound->size - 8)
    {
        reason = "it holds no audio";
        return {};
    }
    const auto samplesStart = sound->body + 8 + (int64) be32 (offsetBytes);
    auto samplesSize = sound->size - 8 - be32 (offsetBytes);
    const auto held = (uint64) std::max<int64> (0, fileLength - samplesStart);
    const auto bytesPerFrame = (uint64) (((uint32) ((commonData[0] << 8) | commonData[1]) * (uint32) ((commonData[6] << 8) | commonData[7])) >> 3);

    // Sound data that runs past the file's end holds the whole frames that are there, and so does
    // the frame count.
    if (samplesSize > held)
        samplesSize = bytesPerFrame > 0 ? held - held % bytesPerFrame : held;

    Spliced result;
    result.dataStart = samplesStart;
    result.dataLength = (int64) std::min<uint64> (samplesSize, held);

    const auto framesField = be32 (commonData + 2);
    if (bytesPerFrame > 0)
    {
        const auto heldFrames = std::min<uint64> ((uint64) result.dataLength / bytesPerFrame, 0x7fffffffu);
        const bool unstated = (streamed || soundToTheEnd) && (framesField == 0 || framesField == unknownSize);
        const auto frames = unstated ? heldFrames : std::min<uint64> (framesField, heldFrames);
        for (int i = 0; i < 4; ++i)
            commonData[2 + i] = (uint8) (frames >> (8 * (3 - i)));
    }

    juce::MemoryOutputStream out (result.header, false);
    const auto ssndSize = std::min<uint64> (8 + samplesSize, unknownSize);
    out.write ("FORM", 4);
    putBe (out, std::min<uint64> (4 + 8 + (uint64) commonBytes + (commonBytes & 1) + 8 + ssndSize, 0x7fffffffu), 4);
    out.write (head + 8, 4);
    out.write ("COMM", 4);
    putBe (out, (uint64) commonBytes, 4);
    out.write (commonData, (size_t) commonBytes);
    if ((commonBytes & 1) != 0)
        out.writeByte (0);
    out.write ("SSND", 4);
    putBe (out, ssndSize, 4);
    putBe (out, 0, 8); // offset and block size
    out.flush();
    return result;
}

// An ID3v2 tag's length (header, body and footer), or 0 when the bytes start no such tag.
int64 id3Length (const uint8* b, int available)
{
    if (available < 10 || ! (b[0] == 'I' && b[1] == 'D' && b[2] == '3') || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
        return 0;
    const int64 body = ((int64) b[6] << 21) | ((int64) b[7] << 14) | ((int64) b[8] << 7) | (int64) b[9];
    return 10 + body + ((b[5] & 0x10) != 0 ? 10 : 0);
}

// An MPEG audio Layer III frame header (MPEG-1, 2 or 2.5) at b: its version, its rate's index and
// the frame's length in bytes. None for any other layer, a reserved field, or the free format
// (whose frame length no header states).
struct FrameHeader
{
    int version = 0, rateIndex = 0, length = 0;
};

std::optional<FrameHeader> layer3Header (const uint8* b)
{
    if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0)
        return {};
    const int version = (b[1] >> 3) & 3; // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = (b[1] >> 1) & 3;   // 1: Layer III
    const int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};
    static constexpr int mpeg1Kbps[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int mpeg2Kbps[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int mpeg1Rates[3] = { 44100, 48000, 32000 };
    const int rate = mpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    // 1,152 samples a frame in MPEG-1, 576 in MPEG-2 and 2.5: 144 or 72 bytes per bit per second.
    const int length = version == 3 ? 144000 * mpeg1Kbps[bitrateIndex] / rate + padding
                                    : 72000 * mpeg2Kbps[bitrateIndex] / rate + padding;
    return FrameHeader { version, rateIndex, length };
}

// Where the MP3 data starts: the first of a run of Layer III frames whose headers agree in version,
// layer and rate, each found where the one before ends. Four make a run: past the first header's
// 11-bit sync and valid fields (one position in about 16,000 of random bytes), each further one must
// repeat 19 fixed bits at an exact offset, so three of them come by chance about once in 2^65
// positions. A shorter file is a run when two or more frames take it to its end (or to a trailing
// ID3v1 or APE tag). The run may start up to 64 KB in (a stream cut mid-frame, junk after a tag),
// as the system decoder's own search does: the bound that keeps program files from being searched
// through. -1 when there is none.
int64 layer3RunStart (juce::InputStream& in, int64 fileLength, int64 from)
{
    constexpr int framesInRun = 4, searchWindow = 64 * 1024, longestFrame = 1441;
    const auto size = (int) std::min<int64> (fileLength - from, searchWindow + framesInRun * longestFrame + 8);
    if (size < 4)
        return -1;
    std::vector<uint8> bytes ((size_t) size);
    if (! readAt (in, from, bytes.data(), size))
        return -1;
    const auto trailerAt = [&] (int64 at)
    {
        return at + 8 <= size && (std::memcmp (bytes.data() + at, "TAG", 3) == 0 || std::memcmp (bytes.data() + at, "APETAGEX", 8) == 0);
    };
    for (int start = 0; start < searchWindow && start + 4 <= size; ++start)
    {
        const auto first = layer3Header (bytes.data() + start);
        if (! first.has_value())
            continue;
        int frames = 1;
        auto next = (int64) start + first->length;
        while (frames < framesInRun && from + next + 4 <= fileLength && next + 4 <= size)
        {
            const auto header = layer3Header (bytes.data() + next);
            if (! header.has_value() || header->version != first->version || header->rateIndex != first->rateIndex)
                break;
            ++frames;
            next += header->length;
        }
        const bool toTheEnd = from + next + 4 > fileLength || trailerAt (next);
        if (frames >= framesInRun || (frames >= 2 && toTheEnd))
            return from + start;
    }
    return -1;
}

// The first byte at or after position that is not zero (fileLength when there is none).
int64 pastZeros (juce::InputStream& in, int64 fileLength, int64 position)
{
    std::vector<uint8> bytes (64 * 1024);
    while (position < fileLength)
    {
        const auto count = (int) std::min<int64> ((int64) bytes.size(), fileLength - position);
        if (! readAt (in, position, bytes.data(), count))
            return position;
        const uint8* first = bytes.data();
        const uint8* end = first + count;
        const auto* found = std::find_if (first, end, [] (uint8 b) { return b != 0; });
        position += found - first;
        if (found != end)
            break;
    }
    return position;
}

// The container of the bytes, and where its data starts (past any ID3v2 tags of an MP3 file).
AudioContainer::Kind kindOf (juce::InputStream& in, int64 fileLength, int64& start)
{
    using Kind = AudioContainer::Kind;
    start = 0;
    uint8 b[12] {};
    const int available = (int) std::min<int64> (fileLength, 12);
    if (! readAt (in, 0, b, available))
        return Kind::unknown;
    if (available >= 12 && (is (b, "RIFF") || is (b, "RF64")))
        return is (b + 8, "WAVE") ? Kind::wav : Kind::unknown;
    if (available >= 12 && is (b, "FORM"))
        return is (b + 8, "AIFF") || is (b + 8, "AIFC") ? Kind::aiff : Kind::unknown;
    if (available >= 4 && is (b, "fLaC"))
        return Kind::flac;
    if (available >= 4 && is (b, "OggS"))
        return Kind::ogg;

    // ID3v2 tags and the zero bytes that pad them, then FLAC (whose decoder skips them) or the frames
    // of an MP3 file; nothing else. Padding may run past the tag's stated end (a tagger that left
    // room for a larger cover), or come with no tag at all, any length: the search's bound counts
    // only the bytes after it.
    int64 position = 0;
    for (int tags = 0; tags < 16; ++tags)
    {
        const auto before = position;
        uint8 tag[10];
        if (const auto length = position + 10 <= fileLength && readAt (in, position, tag, 10) ? id3Length (tag, 10) : 0; length > 0)
            position = std::min (position + length, fileLength);
        position = pastZeros (in, fileLength, position);
        if (position == before)
            break;
    }
    if (position > 0)
    {
        uint8 after[4];
        if (position + 4 <= fileLength && readAt (in, position, after, 4) && is (after, "fLaC"))
            return Kind::flac;
    }
    start = position < fileLength ? layer3RunStart (in, fileLength, position) : -1;
    return start >= 0 ? Kind::mp3 : Kind::unknown;
}
} // namespace

namespace AudioContainer
{
juce::String formatNameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::wav: return "WAV file";
        case Kind::aiff: return "AIFF file";
        case Kind::flac: return "FLAC file";
        case Kind::ogg: return "Ogg-Vorbis file";
        case Kind::mp3: return "MP3 file";
        case Kind::unknown: break;
    }
    return {};
}

std::unique_ptr<juce::InputStream> open (std::unique_ptr<juce::InputStream> source, Kind& kind, juce::String& reason)
{
    reason = "not a supported audio format";
    const auto fileLength = source != nullptr ? source->getTotalLength() : -1;
    int64 start = 0;
    kind = fileLength > 0 ? kindOf (*source, fileLength, start) : Kind::unknown;
    if (kind == Kind::unknown)
        return nullptr;

    if (kind == Kind::wav || kind == Kind::aiff)
    {
        auto spliced = kind == Kind::wav ? spliceWav (*source, fileLength, reason) : spliceAiff (*source, fileLength, reason);
        if (! spliced.has_value())
            return nullptr;
        reason.clear();
        return std::make_unique<SplicedStream> (std::move (spliced->header), std::move (source), spliced->dataStart,
                                                spliced->dataLength);
    }
    reason.clear();
    return std::make_unique<SplicedStream> (juce::MemoryBlock(), std::move (source), start, fileLength - start);
}
} // namespace AudioContainer
