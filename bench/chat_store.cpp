// Loading the chat-session store (ChatSessionStore::load) from a file of 100,000 sessions, each
// with a user and an assistant turn, of which the store keeps the 50 newest. The baseline, in the
// same run and in alternating rounds, is the whole-file road: the file parsed into a juce::var and
// every session converted (what a load costs when nothing is left unread). Goal: under 1 s. The
// first round runs on memory the process has not touched yet, as the program's one load at start.

#include "BenchSupport.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "core/JsonReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using velmora::bench::secondsOf;

namespace
{
void writeSessions (const juce::File& file, int count)
{
    juce::MemoryOutputStream text;
    text << "{\"activeSessionId\": \"\", \"sessions\": [";
    for (int i = 0; i < count; ++i)
        text << (i > 0 ? "," : "") << "{\"id\": \"" << juce::String::toHexString ((juce::int64) i).paddedLeft ('0', 32)
             << "\", \"title\": \"Session " << i << "\", \"autoTitle\": false, \"createdMs\": "
             << 1700000000000LL + (juce::int64) i * 7919 % count << ", \"updatedMs\": " << 1700000000000LL + i
             << ", \"turns\": [{\"role\": \"user\", \"text\": \"please write a calm piano piece in D minor, number " << i
             << "\"}, {\"role\": \"assistant\", \"text\": \"Here is a calm piano piece in D minor with a slow left hand.\"}]"
             << ", \"artifacts\": []}";
    text << "]}";
    file.deleteFile();
    file.appendData (text.getData(), text.getDataSize());
}

void report (const char* name, std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    std::printf ("%-34s min %7.3f  median %7.3f  max %7.3f s\n", name, values.front(), values[values.size() / 2], values.back());
}
} // namespace

int main()
{
    const juce::TemporaryFile folder;
    const auto appData = folder.getFile();
    appData.createDirectory();
    ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);

    const auto file = ChatSessionStore::getFile();
    writeSessions (file, 100000);
    std::printf ("chat-sessions.json: %.1f MiB, 100,000 sessions\n", (double) file.getSize() / (1024.0 * 1024.0));

    std::vector<double> storeTimes, wholeTimes;
    size_t kept = 0, converted = 0;
    for (int round = 0; round < 5; ++round)
    {
        ChatSessionStore store;
        storeTimes.push_back (secondsOf ([&] { store.load(); }));
        kept = store.getSessions().size();
        std::printf ("round %d: store load %.3f s%s\n", round + 1, storeTimes.back(), round == 0 ? " (first in the process, as at start-up)" : "");

        std::vector<ChatSession> all;
        wholeTimes.push_back (secondsOf ([&]
        {
            const auto parsed = JsonReader::parseFile (file, (juce::int64) JsonReader::maxTextBytes);
            if (const auto* list = parsed.value["sessions"].getArray())
                for (const auto& element : *list)
                    all.push_back (chatSessionFromVar (element));
        }));
        converted = all.size();
    }
    report ("store load (50 kept)", storeTimes);
    report ("whole-file road (baseline)", wholeTimes);
    std::sort (storeTimes.begin(), storeTimes.end());
    std::sort (wholeTimes.begin(), wholeTimes.end());
    std::printf ("sessions kept %zu, baseline converted %zu\n", kept, converted);
    std::printf ("ratio store load / baseline (median): %.3f\n", storeTimes[2] / wholeTimes[2]);
    std::printf ("store load median %.3f s (goal < 1 s): %s\n", storeTimes[2], storeTimes[2] < 1.0 ? "met" : "NOT MET");
    appData.deleteRecursively();
    return kept == 50 ? 0 : 1;
}
