#include "ai/quor/QuorTransport.h"

#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/ProviderUrls.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "core/SecureCredentialStore.h"
#include "platform/HttpStream.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <stdexcept>
#include <thread>

namespace QuorCommands
{
namespace
{
juce::var newQuorObject() { return juce::var (new juce::DynamicObject()); }

// A JSON object; juce::var also calls an array an object.
bool isJsonObject (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); }

bool cancelled (const CancelCheck& isCancelled) { return isCancelled && isCancelled(); }

const char* const cancelledMessage = "Quor request cancelled.";
const char* const timedOutMessage = "Quor request timed out.";
const char* const unreadableMessage = "Could not read the Quor response.";
const char* const tooLargeMessage = "Quor response is too large.";
const char* const invalidMessage = "Quor returned an invalid response.";
const char* const badKeyMessage = "The Quor API key contains a line break or control character. Enter it again in Settings.";

// Runs the watcher for one attempt and guarantees it is told "done" and joined on every path out
// of the attempt, exceptions included.
class WatcherThread final
{
public:
    explicit WatcherThread (RequestWatch& w) : watch (w), thread ([&w] { watchRequest (w); }) {}

    ~WatcherThread() { finish(); }

    void finish()
    {
        if (! thread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock (watch.mutex);
            watch.done = true;
        }
        watch.wake.notify_all();
        thread.join();
    }

private:
    RequestWatch& watch;
    std::thread thread;
};

struct Attempt
{
    bool connected = false;
    bool readFailed = false;
    bool streamTimedOut = false;
    juce::MemoryBlock body;
};

void readReply (velmora::platform::HttpStream& stream, Attempt& attempt)
{
    constexpr int limit = maxReplyBytes + 1;
    attempt.body.setSize ((size_t) limit);
    auto* destination = static_cast<char*> (attempt.body.getData());
    int total = 0;
    while (total < limit)
    {
        const int n = stream.read (destination + total, limit - total);
        if (n < 0)
        {
            attempt.readFailed = true;
            break;
        }
        if (n == 0)
            break;
        total += n;
    }
    attempt.body.setSize ((size_t) total);
}
} // namespace

juce::var makeRequest (const juce::var& state, const juce::var& questions)
{
    auto request = newQuorObject();
    auto* object = request.getDynamicObject();
    object->setProperty ("model", "quor-latest");
    object->setProperty ("state", state);
    object->setProperty ("questions", questions);
    return request;
}

juce::var makeChoiceQuestion (const juce::var& instructions, const juce::var& criteria)
{
    auto question = newQuorObject();
    auto* object = question.getDynamicObject();
    object->setProperty ("type", "choice");
    object->setProperty ("instructions", instructions);
    object->setProperty ("criteria", criteria);
    return question;
}

void addChoiceQuestion (juce::var& questions, const juce::String& id, const juce::var& instructions, const juce::var& criteria)
{
    if (auto* object = questions.getDynamicObject())
        object->setProperty (id, makeChoiceQuestion (instructions, criteria));
}

juce::String askChoice (const QuestionTransport& transport, const juce::var& state, const juce::String& id,
                        const juce::var& instructions, const juce::var& criteria, juce::String& error)
{
    if (! transport)
        throw std::invalid_argument ("askChoice: empty Quor transport");

    auto questions = newQuorObject();
    addChoiceQuestion (questions, id, instructions, criteria);
    const auto reply = transport (state, questions, error);
    if (error.isNotEmpty())
        return {};

    const auto choice = reply["answers"][juce::Identifier (id)]["choice"].toString();
    const auto* criteriaObject = criteria.getDynamicObject();
    if (choice.isEmpty() || criteriaObject == nullptr || ! criteriaObject->hasProperty (choice))
        error = "Quor returned an invalid or missing " + id + " choice. Nothing was substituted.";
    return choice;
}

juce::String readAnswerChoice (const juce::var& reply, const juce::var& questions, const juce::String& id,
                               juce::String& error, double minimumConfidence)
{
    const juce::Identifier questionId (id);
    const auto answer = reply["answers"][questionId];
    const auto choice = answer["choice"].toString().trim();
    const auto criteria = questions[questionId]["criteria"];
    const auto* criteriaObject = criteria.getDynamicObject();

    if (choice.isEmpty() || criteriaObject == nullptr || ! criteriaObject->hasProperty (choice))
    {
        error = uiText ("Quor returned a missing or unsupported command argument: ",
                        "Quorの応答に必要な値がありませんでした: ") + id;
        return {};
    }

    if (minimumConfidence > 0.0)
    {
        const auto probability = answer["probabilities"][juce::Identifier (choice)];
        const bool isNumber = probability.isInt() || probability.isInt64() || probability.isDouble();
        const double value = isNumber ? static_cast<double> (probability) : 0.0;
        if (! isNumber || ! std::isfinite (value) || value < minimumConfidence)
        {
            error = uiText ("Quor could not identify the requested action confidently. Please specify the operation and target.",
                            "Quorが操作を判断しきれませんでした。何をどうするか（例：「ピアノの音量を下げて」）を少し具体的にしてください。");
            return {};
        }
    }
    return choice;
}

void watchRequest (RequestWatch& watch)
{
    const auto now = [&watch] { return watch.clock ? watch.clock() : juce::Time::getMillisecondCounterHiRes(); };
    const double deadline = now() + watch.deadlineMs;

    std::unique_lock<std::mutex> lock (watch.mutex);
    for (;;)
    {
        if (watch.wake.wait_for (lock, std::chrono::milliseconds (watch.pollMs), [&watch] { return watch.done; }))
            return;
        if (cancelled (watch.isCancelled))
            break;
        if (now() >= deadline)
            break;
    }

    // A stop in the slice where the deadline passed still counts as a stop.
    watch.timedOut.exchange (! cancelled (watch.isCancelled));
    if (watch.cancelStream)
        watch.cancelStream();
    else if (watch.stream != nullptr)
        watch.stream->cancel();
}

AskFunction makeAskFunction (const RequestTransport& transport, const CancelCheck& isCancelled)
{
    return [&transport, &isCancelled] (const juce::var& state, const juce::var& questions, juce::String& error) -> juce::var
    {
        if (cancelled (isCancelled))
        {
            error = "Cancelled";
            return {};
        }
        if (! transport)
            throw std::invalid_argument ("Quor ask function: empty transport");
        return transport (makeRequest (state, questions), error);
    };
}

juce::var sendHttpRequest (const juce::String& apiKey, const juce::var& request, int& statusCode, juce::String& error,
                           const CancelCheck& isCancelled, const juce::String& url, const TransportTimings& timings)
{
    statusCode = 0;
    const auto text = juce::JSON::toString (request, false, 15);

    // The key goes only over TLS or to this machine.
    if (insecureHttpUrlMessage (url).isNotEmpty())
    {
        error = unreadableMessage;
        return {};
    }
    // Every caller's key, checked here: a line break would end the header and start another.
    if (containsNonHeaderCharacter (apiKey))
    {
        error = badKeyMessage;
        return {};
    }

    const auto headers = "Authorization: Bearer " + apiKey + "\r\n"
                         "Content-Type: application/json\r\n"
                         "Accept: application/json\r\n";

    for (int attemptIndex = 0; attemptIndex < 3; ++attemptIndex)
    {
        if (cancelled (isCancelled))
        {
            error = cancelledMessage;
            return {};
        }

        velmora::platform::HttpStream::Request http;
        http.url = url;
        http.method = "POST";
        http.extraHeaders = headers;
        http.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        http.timeoutMs = (int) timings.deadlineMs;
        http.maxRedirects = 0;
        auto stream = std::make_shared<velmora::platform::HttpStream> (std::move (http));

        RequestWatch watch (isCancelled, stream);
        watch.deadlineMs = timings.deadlineMs;
        Attempt attempt;
        {
            WatcherThread watcher (watch);
            attempt.connected = stream->connect();
            statusCode = attempt.connected ? stream->getStatusCode() : 0;
            if (attempt.connected)
                readReply (*stream, attempt);
            attempt.streamTimedOut = stream->timedOut();
            watcher.finish();
        }

        if (cancelled (isCancelled))
        {
            error = cancelledMessage;
            return {};
        }
        if (watch.timedOut.load() || attempt.streamTimedOut)
        {
            error = timedOutMessage;
            return {};
        }

        if ((statusCode == 429 || statusCode == 529) && attemptIndex < 2)
        {
            const int slices = 10 << attemptIndex;
            for (int i = 0; i < slices; ++i)
            {
                if (cancelled (isCancelled))
                {
                    error = cancelledMessage;
                    return {};
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (timings.retrySliceMs));
            }
            continue;
        }

        const bool tooLarge = attempt.body.getSize() > (size_t) maxReplyBytes;
        if (! attempt.connected || attempt.readFailed)
        {
            error = tooLarge ? tooLargeMessage : unreadableMessage;
            return {};
        }
        if (tooLarge)
        {
            error = tooLargeMessage;
            return {};
        }

        if (statusCode < 200 || statusCode > 299)
        {
            // The body of a failing answer may echo the request; it is never shown.
            if (statusCode == 401)
                error = "Quor API key was rejected (HTTP 401).";
            else if (statusCode == 422)
                error = "Quor rejected the request format (HTTP 422).";
            else
                error = "Quor request failed with HTTP " + juce::String (statusCode) + ".";
            return {};
        }

        const auto parsed = JsonReader::parse (attempt.body);
        if (parsed.ok() && isJsonObject (parsed.value) && isJsonObject (parsed.value["answers"]))
            return parsed.value;
        error = invalidMessage;
        return {};
    }

    // Not reached: the third attempt never retries.
    error = unreadableMessage;
    return {};
}

juce::String productionUrl()
{
    return juce::String (VELMORA_QUOR_API_BASE_URL) + "/v1/mirelight";
}

RequestTransport commandTransport (const juce::String& apiKey, CancelCheck isCancelled, const juce::String& url)
{
    return [apiKey, isCancelled = std::move (isCancelled), url] (const juce::var& request, juce::String& error)
    {
        int statusCode = 0;
        return sendHttpRequest (apiKey, request, statusCode, error, isCancelled, url);
    };
}

QuestionTransport composeTransport (const juce::String& apiKey, CancelCheck isCancelled, const juce::String& url)
{
    return [apiKey, isCancelled = std::move (isCancelled), url] (const juce::var& state, const juce::var& questions, juce::String& error)
    {
        int statusCode = 0;
        return sendHttpRequest (apiKey, makeRequest (state, questions), statusCode, error, isCancelled, url);
    };
}

juce::String readApiKey (juce::PropertiesFile* settings)
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ARVALE_API_KEY", {}).trim();
    if (fromEnvironment.isNotEmpty())
        return fromEnvironment;
    if (settings == nullptr)
        return {};
    return SecureCredentialStore::readValue (*settings, "ai.quorApiKey").trim();
}
} // namespace QuorCommands

juce::String readCredentialMode (juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return "account";
    const auto model = settings->getValue ("ai.model", {});
    const juce::String fallback = model.startsWith ("local/") ? "agent" : "account";
    return settings->getValue ("ai.credentialMode", fallback).trim();
}
