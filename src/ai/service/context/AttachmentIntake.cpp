#include "ai/service/context/AttachmentIntake.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/context/PromptForwards.h"
#include "core/Localisation.h"
#include "platform/RegularFileOpen.h"

namespace
{
// At most limit + 1 bytes, so that a file that grew past its limit is seen without reading it all.
bool readBounded (juce::InputStream& stream, juce::int64 limit, juce::MemoryBlock& bytes)
{
    const auto wanted = (size_t) (limit + 1);
    bytes.setSize (wanted);
    size_t total = 0;
    while (total < wanted)
    {
        const int got = stream.read (static_cast<char*> (bytes.getData()) + total, (int) juce::jmin<size_t> (wanted - total, 1 << 20));
        if (got < 0)
        {
            bytes.reset();
            return false;
        }
        if (got == 0)
            break;
        total += (size_t) got;
    }
    bytes.setSize (total);
    return true;
}

juce::String warning (const juce::String& name, const char* english)
{
    return name + uiText (english, nullptr);
}

juce::String unreadable (const juce::String& name, const juce::String& reason)
{
    return warning (name, " could not be read and was skipped.") + " (" + reason + ")";
}

bool isLocalCliModel (const juce::String& modelId)
{
    return isCodexAppServerModelId (modelId) || isClaudeCliModelId (modelId) || isCursorCliModelId (modelId);
}
} // namespace

juce::String attachmentMimeType (const juce::File& file)
{
    static const std::pair<const char*, const char*> table[] = {
        { "png", "image/png" },  { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "webp", "image/webp" },
        { "gif", "image/gif" },  { "wav", "audio/wav" },  { "mp3", "audio/mpeg" },  { "m4a", "audio/mp4" },
        { "aac", "audio/aac" },  { "flac", "audio/flac" }, { "ogg", "audio/ogg" },
    };
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    for (const auto& [ext, mime] : table)
        if (extension == ext)
            return mime;
    return {};
}

AttachmentIntake intakeAttachments (const std::vector<juce::File>& files, const juce::String& modelId)
{
    AttachmentIntake result;
    const bool apiModel = ! isLocalCliModel (modelId);
    juce::int64 mediaBytes = 0;

    for (const auto& file : files)
    {
        if (! file.exists() || velmora::platform::isFolder (file))
            continue;

        const auto name = file.getFileName();
        const auto mimeType = attachmentMimeType (file);

        // Opened once: the size and every byte come from the descriptor that was checked, never
        // again by name (the path may name a pipe by then). A FIFO, a socket or a device is refused
        // unopened, by its kind.
        juce::String refusal;
        const auto stream = velmora::platform::openRegularFileStream (file, refusal);
        if (stream == nullptr)
        {
            result.warnings.add (unreadable (name, refusal));
            continue;
        }
        const auto size = stream->getTotalLength();

        if (mimeType.isEmpty())
        {
            if (size > maxTextAttachmentBytes)
            {
                result.warnings.add (warning (name, " is too large (more than 524288 bytes) to attach and was skipped."));
                continue;
            }
            juce::MemoryBlock bytes;
            if (! readBounded (*stream, maxTextAttachmentBytes, bytes))
            {
                result.warnings.add (warning (name, " could not be read and was skipped."));
                continue;
            }
            if ((juce::int64) bytes.getSize() > maxTextAttachmentBytes)
            {
                result.warnings.add (warning (name, " is too large (more than 524288 bytes) to attach and was skipped."));
                continue;
            }

            const auto extension = file.getFileExtension().toLowerCase();
            if (extension == ".mid" || extension == ".midi")
            {
                const auto summary = describeMidiFileForPrompt (name, bytes);
                if (summary.isEmpty())
                    result.warnings.add (warning (name, " could not be read as a MIDI file and was skipped."));
                else
                    result.attachments.push_back ({ name, summary, {}, {} });
                continue;
            }

            const auto* data = static_cast<const char*> (bytes.getData());
            if (std::find (data, data + bytes.getSize(), '\0') != data + bytes.getSize())
            {
                result.warnings.add (warning (name, " looks like a binary file and was skipped (text files only)."));
                continue;
            }
            result.attachments.push_back ({ name, juce::String::fromUTF8 (data, (int) bytes.getSize()), {}, {} });
            continue;
        }

        const bool image = mimeType.startsWith ("image/");
        const auto limit = image ? maxImageAttachmentBytes : maxAudioAttachmentBytes;
        if (! image && ! apiModel)
        {
            result.warnings.add (warning (name, " was skipped: audio attachments need an audio-capable API model (e.g. "
                                                "Gemini), not a CLI model."));
            continue;
        }
        if (mediaBytes + size > maxMediaBytesPerRequest)
        {
            result.warnings.add (warning (name, " was skipped: total media attachment size limit (25 MB) reached."));
            continue;
        }
        if (size > limit)
        {
            result.warnings.add (warning (name, image ? " is too large (more than 12582912 bytes) to attach and was skipped."
                                                      : " is too large (more than 20971520 bytes) to attach and was skipped."));
            continue;
        }

        juce::MemoryBlock bytes;
        if (! readBounded (*stream, limit, bytes) || bytes.isEmpty()
            || (juce::int64) bytes.getSize() > limit || mediaBytes + (juce::int64) bytes.getSize() > maxMediaBytesPerRequest)
        {
            result.warnings.add (warning (name, " could not be read and was skipped."));
            continue;
        }
        mediaBytes += (juce::int64) bytes.getSize();
        result.attachments.push_back ({ name, {}, mimeType, std::move (bytes) });
    }
    return result;
}
