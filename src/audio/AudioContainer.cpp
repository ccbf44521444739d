#include "audio/AudioContainer.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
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

// The source's bytes with a range of them replaced.
class PatchedStream final : public juce::InputStream
{
public:
    PatchedStream (std::unique_ptr<juce::InputStream> sourceStream, int64 patchStart, juce::MemoryBlock patchBytes)
        : source (std::move (sourceStream)), start (patchStart), patch (std::move (patchBytes))
    {
        source->setPosition (0);
    }

    int64 getTotalLength() override { return source->getTotalLength(); }
    int64 getPosition() override { return source->getPosition(); }
    bool isExhausted() override { return source->isExhausted(); }
    bool setPosition (int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destination, int bytes) override
    {
        const auto from = source->getPosition();
        const int got = source->read (destination, bytes);
        const auto first = std::max (from, start), end = std::min (from + got, start + (int64) patch.getSize());
        if (first < end)
            std::memcpy (static_cast<char*> (destination) + (first - from), static_cast<const char*> (patch.getData()) + (first - start),
                         (size_t) (end - first));
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    int64 start = 0;
    juce::MemoryBlock patch;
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

// Whether the chunks from position on are a chain of whole chunks that ends with the file (its
// last pad byte may be missing), or reaches the header of a second RIFF or RF64 WAVE file.
bool chunksEndTheFile (juce::InputStream& in, int64 position, int64 fileLength)
{
    for (int chunks = 0; chunks < 256; ++chunks)
    {
        if (position == fileLength || position + 1 == fileLength)
            return chunks > 0;
        uint8 head[12] {};
        if (position + 8 > fileLength || ! readAt (in, position, head, (int) std::min<int64> (12, fileLength - position)))
            return false;
        if ((is (head, "RIFF") || is (head, "RF64")) && position + 12 <= fileLength && is (head + 8, "WAVE"))
            return true;
        if (! std::all_of (head, head + 4, [] (uint8 c) { return c >= 0x20 && c < 0x7f; }))
            return false;
        const auto size = (int64) le32 (head + 4);
        const auto next = position + 8 + size + (size & 1);
        if (next > fileLength + 1)
            return false;
        position = next;
    }
    return false;
}

// Where the sound of a data chunk whose size was never written ends: at the first chunk after whole
// frames of it (and the pad byte after an odd number of bytes) whose id is one that writers put
// after their sound (metadata, padding, a second file's header) and from which whole chunks run to
// the file's end.
struct SoundEnd
{
    int64 soundEnd = 0, chunkStart = 0;
};

std::optional<SoundEnd> knownChunkAfterSound (juce::InputStream& in, int64 dataStart, int64 fileLength, uint64 frameBytes)
{
    static constexpr std::array<const char*, 32> ids { "LIST", "JUNK", "junk", "id3 ", "ID3 ", "bext", "iXML", "axml", "cue ", "smpl",
                                                       "inst", "fact", "PAD ", "FLLR", "acid", "cart", "DISP", "_PMX", "umid", "MD5 ",
                                                       "plst", "labl", "note", "ltxt", "PEAK", "levl", "minf", "elm1", "regn", "ResU",
                                                       "RIFF", "RF64" };
    std::array<bool, 256> firstByte {};
    for (const auto* id : ids)
        firstByte[(uint8) id[0]] = true;
    const auto known = [] (const uint8* b)
    {
        return std::any_of (ids.begin(), ids.end(), [b] (const char* id) { return is (b, id); });
    };

    const auto step = std::max<uint64> (1, frameBytes);
    constexpr int blockBytes = 1 << 20;
    std::vector<uint8> block ((size_t) blockBytes + 4);
    for (int64 blockStart = dataStart; blockStart + 8 <= fileLength; blockStart += blockBytes)
    {
        const auto count = (int) std::min<int64> (blockBytes + 4, fileLength - blockStart);
        if (! readAt (in, blockStart, block.data(), count))
            return {};
        // The first whole-frame boundary in the block, and past an odd run of sound its pad byte.
        const auto offset = (int64) ((step - (uint64) (blockStart - dataStart) % step) % step);
        for (int64 at = offset; at < std::min<int64> (blockBytes, count - 4 + 1); at += (int64) step)
            for (const auto candidate : { at, at + 1 })
            {
                if (candidate == at + 1 && (((uint64) (blockStart + at - dataStart)) & 1) == 0)
                    continue;
                if (candidate + 4 > count || ! firstByte[block[(size_t) candidate]] || ! known (block.data() + candidate))
                    continue;
                if (chunksEndTheFile (in, blockStart + candidate, fileLength))
                    return SoundEnd { blockStart + at, blockStart + candidate };
            }
    }
    return {};
}

// RIFF/RF64 WAVE: the first format chunk and the first data chunk, each checked against the file.
// A data chunk that runs past the file's end holds the whole frames that are there, whatever the
// header says follows it: a take whose writer never came back to its header (a pipe, a crash, a
// full disk) or a finished file cut short later (a broken copy or download). A data chunk of size 0
// with bytes after it, in a RIFF whose size is unknown or ends at the data, is a take whose writer
// never filled in the sizes: it holds the frames to the file's end.
std::optional<Spliced> spliceWav (juce::InputStream& in, int64 fileLength, juce::String& reason, juce::String& assumed)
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
    bool dataSizeUnknown = false;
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
            {
                chunk.size = (uint64) (fileLength - chunk.body); // written to a pipe: the bytes that are there
                dataSizeUnknown = true;
            }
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
    const auto frameBytes = (uint64) (formatData[2] | (formatData[3] << 8)) * (uint64) ((formatData[14] | (formatData[15] << 8)) / 8);
    const auto wholeFrames = [frameBytes] (uint64 bytes) { return frameBytes > 0 ? bytes - bytes % frameBytes : bytes; };
    if ((sizesNeverWritten && held > 0) || dataSizeUnknown)
    {
        // Its writer never came back to the sizes: its sound runs to a chunk written after it, or
        // else to the file's end.
        if (const auto after = knownChunkAfterSound (in, data->body, fileLength, frameBytes); after.has_value())
        {
            uint8 id[4] {};
            readAt (in, after->chunkStart, id, 4);
            data->size = (uint64) (after->soundEnd - data->body);
            assumed = "its sizes were never written; its sound is taken to end at the \"" + juce::String ((const char*) id, 4)
                      + "\" chunk at byte " + juce::String (after->chunkStart);
        }
        else
        {
            data->size = wholeFrames (held);
            assumed = "its sizes were never written; its sound is taken to run to the end of the file";
        }
    }
    else if (data->size > held)
    {
        data->size = wholeFrames (held);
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

// An Ogg Vorbis stream's last page, and where its granule position does not end the stream's
// packets, the page with the position they end at (its checksum renewed) and what was assumed.
struct OggEnd
{
    int64 pageStart = 0;
    juce::MemoryBlock patch; // empty when the last page's position stands
    juce::String assumed;
    juce::String refusal; // set for a chain whose later stream has another rate or channel count
    int64 keptBytes = -1; // the bytes read, when a chained stream cut inside its headers is left out
};

// "44100 Hz, 1 channel"
juce::String rateAndChannels (long rate, int channels)
{
    return juce::String ((juce::int64) rate) + " Hz, " + juce::String (channels) + (channels == 1 ? " channel" : " channels");
}

// Why a chained stream that starts on bosPage is not read with the first one: it is no Vorbis
// stream, or its rate or channel count differs from the first stream's (a reader would play it at
// the first one's rate and channels). Empty when it matches.
juce::String chainedStreamRefusal (const ogg_page& bosPage, const vorbis_info& first, int streamNumber)
{
    // The identification header, alone on its page: "\x01vorbis", version, channels, rate.
    const auto* body = bosPage.body;
    if (bosPage.body_len < 16 || body[0] != 1 || std::memcmp (body + 1, "vorbis", 6) != 0)
        return "its stream " + juce::String (streamNumber) + " is no Vorbis stream";
    const int channels = body[11];
    const long rate = (long) ((uint32) body[12] | ((uint32) body[13] << 8) | ((uint32) body[14] << 16) | ((uint32) body[15] << 24));
    if (channels == first.channels && rate == first.rate)
        return {};
    return "its stream " + juce::String (streamNumber) + " has " + rateAndChannels (rate, channels) + " after a first stream of "
           + rateAndChannels (first.rate, first.channels) + "; a chain whose streams differ in rate or channels is not read";
}

// The frames a Vorbis stream's packets hold: each audio packet after the first adds a quarter of
// its block size and a quarter of the one before (their overlap). Its last page's granule position
// may end the stream a little earlier (the last block's padding) and stands when it lies at or
// after every earlier page's and within the packets; anything else (below an earlier page's, 0,
// -1, past what the packets hold) is taken as the packets' end. Only a file of one logical stream
// is looked at for that; none when the bytes are no such stream. Streams chained after the first
// (each starting after the one before) are read on as one stream when they have its rate and
// channel count; a chain with another is refused (refusal set). A chained stream that the file
// cuts inside its three header packets holds no sound: the file is read up to its first page.
std::optional<OggEnd> oggEnd (juce::InputStream& in)
{
    struct State
    {
        ogg_sync_state sync {};
        ogg_stream_state stream {};
        ogg_stream_state link {}; // the latest chained stream, for its header packets
        vorbis_info info {};
        vorbis_comment comment {};
        bool streamStarted = false, linkStarted = false;
        State()
        {
            ogg_sync_init (&sync);
            vorbis_info_init (&info);
            vorbis_comment_init (&comment);
        }
        ~State()
        {
            vorbis_comment_clear (&comment);
            vorbis_info_clear (&info);
            if (streamStarted)
                ogg_stream_clear (&stream);
            if (linkStarted)
                ogg_stream_clear (&link);
            ogg_sync_clear (&sync);
        }
    } state;

    int headers = 0, chainedStreams = 0, linkHeaders = 3;
    int64 linkStart = -1;
    juce::String linkRefusal;
    long previousBlock = 0;
    int64 frames = 0, offset = 0, startGranule = -1, earlierGranule = 0;
    int64 lastStart = -1, lastSize = 0, lastGranule = -1;
    if (! in.setPosition (0))
        return {};
    for (;;)
    {
        ogg_page page {};
        const auto got = ogg_sync_pageseek (&state.sync, &page);
        if (got < 0)
        {
            offset -= got;
            continue;
        }
        if (got == 0)
        {
            constexpr int chunk = 1 << 16;
            auto* buffer = ogg_sync_buffer (&state.sync, chunk);
            const int read = buffer != nullptr ? in.read (buffer, chunk) : 0;
            if (read <= 0)
                break;
            ogg_sync_wrote (&state.sync, read);
            continue;
        }
        const auto pageStart = offset;
        offset += got;
        if (! state.streamStarted)
        {
            if (ogg_page_bos (&page) == 0 || ogg_stream_init (&state.stream, ogg_page_serialno (&page)) != 0)
                return {};
            state.streamStarted = true;
        }
        else if (chainedStreams > 0 || (ogg_page_bos (&page) != 0 && lastStart >= 0 && headers >= 3))
        {
            // A stream chained after the first one's audio: judged once its headers are whole.
            if (ogg_page_bos (&page) != 0)
            {
                ++chainedStreams;
                if (state.linkStarted)
                    ogg_stream_clear (&state.link);
                state.linkStarted = ogg_stream_init (&state.link, ogg_page_serialno (&page)) == 0;
                linkHeaders = 0;
                linkStart = pageStart;
                linkRefusal = chainedStreamRefusal (page, state.info, chainedStreams + 1);
            }
            if (linkHeaders < 3 && state.linkStarted && ogg_stream_pagein (&state.link, &page) == 0)
                for (ogg_packet packet {}; linkHeaders < 3 && ogg_stream_packetout (&state.link, &packet) == 1;)
                    ++linkHeaders;
            if (linkHeaders >= 3 && linkRefusal.isNotEmpty())
            {
                OggEnd refused;
                refused.refusal = std::move (linkRefusal);
                return refused;
            }
            continue;
        }
        else if (ogg_page_serialno (&page) != state.stream.serialno || ogg_page_bos (&page) != 0)
        {
            return {}; // streams side by side: their readers' business
        }
        if (ogg_stream_pagein (&state.stream, &page) != 0)
            continue;
        bool audio = false;
        for (ogg_packet packet {}; ogg_stream_packetout (&state.stream, &packet) == 1;)
        {
            if (headers < 3)
            {
                if (vorbis_synthesis_headerin (&state.info, &state.comment, &packet) != 0)
                    return {};
                ++headers;
                continue;
            }
            const auto block = vorbis_packet_blocksize (&state.info, &packet);
            if (block <= 0)
                continue;
            if (previousBlock > 0)
                frames += previousBlock / 4 + block / 4;
            previousBlock = block;
            audio = true;
        }
        if (! audio)
            continue;
        const auto granule = (int64) ogg_page_granulepos (&page);
        if (lastStart >= 0)
            earlierGranule = std::max (earlierGranule, lastGranule);
        // A stream cut from a longer one starts past position 0: its first position less its frames.
        if (startGranule < 0 && granule >= 0)
            startGranule = std::max<int64> (0, granule - frames);
        lastStart = pageStart;
        lastSize = got;
        lastGranule = granule;
    }
    if (headers < 3 || lastStart < 0 || frames <= 0)
        return {};

    OggEnd end;
    if (chainedStreams > 0 && linkHeaders < 3)
    {
        end.keptBytes = linkStart;
        end.assumed = "its stream " + juce::String (chainedStreams + 1) + " is cut inside its headers; it is read up to that stream, to byte "
                      + juce::String (linkStart);
        --chainedStreams;
    }
    if (chainedStreams > 0)
        return end; // read as its streams say: the position checks speak for one stream

    end.pageStart = lastStart;
    const auto packetsEnd = frames + std::max<int64> (0, startGranule);
    if (lastGranule > 0 && lastGranule >= earlierGranule && lastGranule <= packetsEnd)
        return end;

    end.patch.setSize ((size_t) lastSize);
    if (! readAt (in, lastStart, end.patch.getData(), (int) lastSize))
        return {};
    auto* bytes = static_cast<uint8*> (end.patch.getData());
    for (int i = 0; i < 8; ++i)
        bytes[6 + i] = (uint8) ((uint64) packetsEnd >> (8 * i));
    ogg_page patched {};
    patched.header = bytes;
    patched.header_len = 27 + bytes[26];
    patched.body = bytes + patched.header_len;
    patched.body_len = (long) lastSize - patched.header_len;
    ogg_page_checksum_set (&patched);
    const auto cut = end.assumed;
    end.assumed = "its last page states a granule position of " + juce::String (lastGranule) + " (earlier pages reach "
                  + juce::String (earlierGranule) + "); it is taken to end where its packets do, at " + juce::String (packetsEnd);
    if (cut.isNotEmpty())
        end.assumed << "; " << cut;
    return end;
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

// No tagger pads with more: a run of zeros longer than this is no audio file, and is refused
// without reading the rest (a zero-filled file of many gigabytes would take seconds a gigabyte).
constexpr int64 maxZeroPadding = 16 << 20;

// The first byte at or after position that is not zero (fileLength when there is none); -1 when
// more than maxZeroPadding zeros follow position.
int64 pastZeros (juce::InputStream& in, int64 fileLength, int64 position)
{
    std::vector<uint8> bytes (64 * 1024);
    const auto from = position;
    while (position < fileLength)
    {
        if (position - from > maxZeroPadding)
            return -1;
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
    // room for a larger cover), or come with no tag at all, up to maxZeroPadding bytes a run: the
    // search's bound counts only the bytes after it.
    int64 position = 0;
    for (int tags = 0; tags < 16; ++tags)
    {
        const auto before = position;
        uint8 tag[10];
        if (const auto length = position + 10 <= fileLength && readAt (in, position, tag, 10) ? id3Length (tag, 10) : 0; length > 0)
            position = std::min (position + length, fileLength);
        position = pastZeros (in, fileLength, position);
        if (position < 0)
            return Kind::unknown;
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

std::unique_ptr<juce::InputStream> open (std::unique_ptr<juce::InputStream> source, Kind& kind, juce::String& reason, juce::String& assumed)
{
    reason = "not a supported audio format";
    assumed.clear();
    auto fileLength = source != nullptr ? source->getTotalLength() : -1;
    int64 start = 0;
    kind = fileLength > 0 ? kindOf (*source, fileLength, start) : Kind::unknown;
    if (kind == Kind::unknown)
        return nullptr;

    if (kind == Kind::wav || kind == Kind::aiff)
    {
        auto spliced = kind == Kind::wav ? spliceWav (*source, fileLength, reason, assumed) : spliceAiff (*source, fileLength, reason);
        if (! spliced.has_value())
            return nullptr;
        reason.clear();
        return std::make_unique<SplicedStream> (std::move (spliced->header), std::move (source), spliced->dataStart,
                                                spliced->dataLength);
    }
    reason.clear();
    if (kind == Kind::ogg)
    {
        auto end = oggEnd (*source);
        if (end.has_value() && end->refusal.isNotEmpty())
        {
            reason = end->refusal;
            return nullptr;
        }
        if (end.has_value())
        {
            assumed = end->assumed;
            if (end->keptBytes >= 0)
            {
                fileLength = end->keptBytes;
                source = std::make_unique<SplicedStream> (juce::MemoryBlock(), std::move (source), 0, fileLength);
            }
            if (end->patch.getSize() > 0)
                return std::make_unique<PatchedStream> (std::move (source), end->pageStart, std::move (end->patch));
        }
    }
    return std::make_unique<SplicedStream> (juce::MemoryBlock(), std::move (source), start, fileLength - start);
}
} // namespace AudioContainer
