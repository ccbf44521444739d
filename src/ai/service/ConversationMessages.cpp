#include "ai/service/AIComposeService.h"
#include "ai/service/prompts/ComposePrompts.h"
#include "model/AtomicFile.h"
#include "platform/RegularFileOpen.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maxHistoryTurnChars = 100000000;
constexpr size_t maxHistoryTurns = 1000000;
constexpr int maxAttachmentChars = 100000000;
constexpr int maxAllAttachmentChars = 1000000000;
constexpr size_t maxMediaBytes = 20971520;
constexpr int maxMidiSummaryNotes = 100000000;
constexpr int maxMidiSummaryChars = 1000000000;
constexpr juce::int64 imageRunFolderMaxAgeMs = 60 * 60 * 1000;

bool isMediaAttachment (const ChatAttachment& attachment)
{
    return attachment.mimeType.isNotEmpty();
}

bool isImageAttachment (const ChatAttachment& attachment)
{
    return attachment.mimeType.startsWithIgnoreCase ("image/");
}

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return juce::var (object);
}

// A folder entry that is a directory in its own right, not a symbolic link to one: the clean-up
// must never follow a link left in the folder out of it.
bool isRealDirectory (const juce::File& entry)
{
    struct stat info {};
    return ::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

// Removes a folder tree without following symbolic links: a link is removed as a link.
void deleteTreeNoFollow (const juce::File& folder)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
    {
        if (isRealDirectory (child))
            deleteTreeNoFollow (child);
        else
            ::unlink (child.getFullPathName().toRawUTF8());
    }
    ::rmdir (folder.getFullPathName().toRawUTF8());
}

// Replaces the file's content with mode 0600; a reader never sees half an image and no link is followed.
bool writePrivateFile (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::String reason;
    return writeBytesFileAtomically (target, data.getData(), data.getSize(), reason, AtomicFileAccess::Private);
}

juce::Time lastModifiedNoFollow (const juce::File& entry)
{
    struct stat info {};
    if (::lstat (entry.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return juce::Time ((juce::int64) info.st_mtime * 1000);
}

juce::String sanitisedImageName (const juce::String& fileName)
{
    juce::String name;
    for (auto p = fileName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
                          || c == '_';
        name << (allowed ? juce::String::charToString (c) : juce::String ("_"));
    }
    if (name.isEmpty() || name.containsOnly ("."))
        name = "image";
    return name;
}
} // namespace

//==============================================================================
std::vector<ConversationTurn> AIComposeService::collectHistoryTurns() const
{
    std::vector<ConversationTurn> turns;
    for (const auto& entry : conversationHistory)
    {
        const auto role = entry.role.trim();
        if ((role == "user" || role == "assistant") && entry.text.isNotEmpty())
            turns.push_back ({ role, truncateForPrompt (entry.text, maxHistoryTurnChars) });
    }
    if (turns.size() > maxHistoryTurns)
        turns.erase (turns.begin(), turns.end() - (std::ptrdiff_t) maxHistoryTurns);
    return turns;
}

void AIComposeService::appendHistoryMessages (juce::Array<juce::var>& messages) const
{
    for (const auto& turn : collectHistoryTurns())
        messages.add (jsonObject ({ { "role", turn.role }, { "content", turn.text } }));
}

juce::String AIComposeService::appendTextAttachments (const juce::String& prompt) const
{
    if (attachments.empty())
        return prompt;

    auto out = prompt;
    juce::int64 total = 0;
    for (const auto& attachment : attachments)
    {
        if (isMediaAttachment (attachment))
            continue;
        if (total > maxAllAttachmentChars - 1)
            break;
        auto text = truncateForPrompt (attachment.text, maxAttachmentChars);
        text = truncateForPrompt (text, (int) (maxAllAttachmentChars - total));
        out << "\n\n[Attached file: " << attachment.fileName << "]\n```\n" << text << "\n```";
        total += text.length();
    }
    return out;
}

juce::var AIComposeService::buildUserMessageContent (const juce::String& prompt) const
{
    const auto text = appendTextAttachments (prompt);
    if (std::none_of (attachments.begin(), attachments.end(), isMediaAttachment))
        return text;

    juce::Array<juce::var> parts;
    for (const auto& attachment : attachments)
    {
        if (! isMediaAttachment (attachment))
            continue;
        if (attachment.data.getSize() > maxMediaBytes)
        {
            juce::Logger::writeToLog ("Skipping media attachment '" + attachment.fileName + "' (" + attachment.mimeType
                                      + "): exceeds 20MB limit (" + juce::String ((juce::int64) attachment.data.getSize())
                                      + " bytes)");
            continue;
        }
        if (attachment.mimeType.startsWithIgnoreCase ("image/"))
        {
            const auto url = "data:" + attachment.mimeType + ";base64," + juce::Base64::toBase64 (attachment.data.getData(), attachment.data.getSize());
            parts.add (jsonObject ({ { "type", "image_url" }, { "image_url", jsonObject ({ { "url", url } }) } }));
        }
        else if (attachment.mimeType.startsWithIgnoreCase ("audio/"))
        {
            parts.add (jsonObject ({ { "type", "input_audio" },
                                     { "input_audio", jsonObject ({ { "data", juce::Base64::toBase64 (attachment.data.getData(), attachment.data.getSize()) },
                                                                    { "format", audioFormatForMimeType (attachment.mimeType) } }) } }));
        }
        else
        {
            juce::Logger::writeToLog ("Skipping media attachment '" + attachment.fileName + "': unsupported mime type '"
                                      + attachment.mimeType + "'");
        }
    }
    if (parts.isEmpty())
        return text;

    parts.insert (0, jsonObject ({ { "type", "text" }, { "text", text } }));
    return parts;
}

juce::StringArray AIComposeService::writeCliImageAttachments (const juce::File& workFolder) const
{
    const auto attachmentsFolder = workFolder.getChildFile ("attachments");
    if (isRealDirectory (attachmentsFolder))
    {
        const auto cutoff = juce::Time::getCurrentTime().toMilliseconds() - imageRunFolderMaxAgeMs;
        for (const auto& entry : attachmentsFolder.findChildFiles (juce::File::findDirectories, false,
                                                                   "*", juce::File::FollowSymlinks::no))
        {
            // A link is not a run folder of ours; neither it nor what it points to is touched.
            if (isRealDirectory (entry) && lastModifiedNoFollow (entry).toMilliseconds() < cutoff)
                deleteTreeNoFollow (entry);
        }
    }

    if (std::none_of (attachments.begin(), attachments.end(), isImageAttachment))
        return {};

    const auto runFolder = attachmentsFolder.getChildFile (createProjectId().substring (0, 8));
    // The agent may have replaced "attachments" by a link: images are written only below a real folder.
    struct stat entry {};
    if (::lstat (attachmentsFolder.getFullPathName().toRawUTF8(), &entry) != 0)
        attachmentsFolder.createDirectory();
    if (! isRealDirectory (attachmentsFolder) || ! runFolder.createDirectory().wasOk() || ! isRealDirectory (runFolder))
    {
        juce::Logger::writeToLog ("Failed to create CLI image attachments directory: " + runFolder.getFullPathName());
        return {};
    }
    ::chmod (runFolder.getFullPathName().toRawUTF8(), 0700);

    juce::StringArray paths, usedNames;
    for (const auto& attachment : attachments)
    {
        if (! isImageAttachment (attachment))
            continue;
        const auto name = makeUniqueAttachmentFileName (runFolder, sanitisedImageName (attachment.fileName), usedNames);
        usedNames.add (name);

        const auto target = runFolder.getChildFile (name);
        const bool written = writePrivateFile (target, attachment.data);
        if (written)
            paths.add (target.getFullPathName());
        else
            juce::Logger::writeToLog ("Failed to write CLI image attachment '" + attachment.fileName + "' to " + target.getFullPathName());
    }
    return paths;
}

//==============================================================================
juce::String makeUniqueAttachmentFileName (const juce::File& folder, const juce::String& name, const juce::StringArray& usedNames)
{
    auto candidate = name;
    const int dot = name.lastIndexOfChar ('.');
    for (int n = 1; usedNames.contains (candidate) || folder.getChildFile (candidate).exists(); ++n)
        candidate = dot > 0 ? name.substring (0, dot) + "_" + juce::String (n) + name.substring (dot)
                            : name + "_" + juce::String (n);
    return candidate;
}

juce::String audioFormatForMimeType (const juce::String& mimeType)
{
    const int slash = mimeType.indexOfChar ('/');
    auto s = slash >= 0 ? mimeType.substring (slash + 1) : mimeType;
    if (const int semicolon = s.indexOfChar (';'); semicolon >= 0)
        s = s.substring (0, semicolon);
    s = s.trim().toLowerCase();
    if (s == "mpeg")
        return "mp3";
    if (s == "mp4")
        return "m4a";
    return s.isNotEmpty() ? s : mimeType;
}

juce::String summarizeMidiFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (velmora::platform::readRegularFile (file, bytes, size, maxMidiFileBytes).isNotEmpty())
        return {};
    return summarizeMidiData (file.getFileName(), bytes.getData(), size);
}

juce::String summarizeMidiData (const juce::String& fileName, const void* data, size_t size)
{
    try
    {
        juce::MemoryInputStream stream (data, size, false);
        juce::MidiFile midi;
        int fileType = 0;
        // Notes are paired below in one pass: the reader's own pairing scans ahead from every
        // note-on, which takes minutes on a file of many unmatched notes.
        if (! midi.readFrom (stream, false, &fileType) || midi.getNumTracks() == 0)
            return {};

        double tempo = 120.0;
        juce::MidiMessageSequence tempoEvents;
        midi.findAllTempoEvents (tempoEvents);
        if (tempoEvents.getNumEvents() > 0)
        {
            const auto secondsPerQuarter = tempoEvents.getEventPointer (0)->message.getTempoSecondsPerQuarterNote();
            if (secondsPerQuarter > 0.0)
                tempo = 60.0 / secondsPerQuarter;
        }
        const int timeFormat = midi.getTimeFormat();
        const juce::String timing = timeFormat > 0 ? "ppq=" + juce::String (timeFormat) : juce::String ("ppq=smpte");

        juce::String out;
        out << "MIDI FILE: " << fileName << "\n"
            << "format=" << fileType << " tracks=" << midi.getNumTracks() << " " << timing << " tempo=" << juce::String (tempo, 1)
            << "\n";

        auto hasSoundingNote = [] (const juce::MidiMessageSequence& sequence)
        {
            for (const auto* event : sequence)
                if (event->message.isNoteOn())  // isNoteOn() is false for velocity 0
                    return true;
            return false;
        };
        int tracksWithNotes = 0;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            tracksWithNotes += hasSoundingNote (*midi.getTrack (t)) ? 1 : 0;
        const int k = juce::jmax (1, tracksWithNotes);
        const int share = maxMidiSummaryNotes / k;
        int extra = maxMidiSummaryNotes % k;

        juce::int64 omitted = 0;
        for (int t = 0; t < midi.getNumTracks(); ++t)
        {
            const auto& track = *midi.getTrack (t);

            int budget = 0;
            if (hasSoundingNote (track))
            {
                budget = share + (extra > 0 ? 1 : 0);
                extra = juce::jmax (0, extra - 1);
            }

            juce::String name;
            bool named = false;
            int program = -1, channel = 0;
            // The listed notes; a note ends at the next event of its key and channel, a note-off or
            // another note-on (as the reader's own pairing has it), and lasts 0 without one.
            struct Listed
            {
                double start = 0.0, end = -1.0;
                int pitch = 0, velocity = 0;
            };
            std::vector<Listed> listed;
            constexpr int unlisted = -2, none = -1;
            std::vector<int> open (16 * 128, none);
            const auto close = [&listed, &open] (int key, double when)
            {
                if (open[(size_t) key] >= 0)
                    listed[(size_t) open[(size_t) key]].end = when;
                open[(size_t) key] = none;
            };
            int notes = 0;
            for (const auto* event : track)
            {
                const auto& m = event->message;
                if (m.isNoteOff())
                    close ((m.getChannel() - 1) * 128 + m.getNoteNumber(), m.getTimeStamp());
                if (! named && m.isTrackNameEvent())
                {
                    name = m.getTextFromTextMetaEvent();
                    named = true;
                }
                if (program < 0 && m.isProgramChange())
                    program = m.getProgramChangeNumber();
                if (! m.isNoteOn())
                    continue;
                if (channel == 0)
                    channel = m.getChannel();
                const int key = (m.getChannel() - 1) * 128 + m.getNoteNumber();
                close (key, m.getTimeStamp());
                ++notes;
                if (notes > budget)
                {
                    ++omitted;
                    open[(size_t) key] = unlisted;
                    continue;
                }
                open[(size_t) key] = (int) listed.size();
                listed.push_back ({ m.getTimeStamp(), -1.0, m.getNoteNumber(), (int) m.getVelocity() });
            }
            juce::StringArray noteLines;
            for (const auto& note : listed)
            {
                const double length = note.end >= 0.0 ? juce::jmax (0.0, note.end - note.start) : 0.0;
                noteLines.add ("n " + juce::String (juce::roundToInt (note.start)) + " " + juce::String (note.pitch) + " "
                               + juce::String (note.velocity) + " " + juce::String (juce::roundToInt (length)));
            }
            out << "TRACK " << (t + 1) << " name=\"" << name << "\" channel=" << channel << " program=" << program
                << " notes=" << notes << "\n";
            for (const auto& line : noteLines)
                out << line << "\n";
        }
        if (omitted > 0)
            out << "(+" << juce::String (omitted) << " more notes omitted)\n";
        return truncateForPrompt (out, maxMidiSummaryChars);
    }
    catch (...)
    {
        return {};
    }
}
