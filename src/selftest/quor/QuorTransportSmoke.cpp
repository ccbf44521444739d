#include "selftest/quor/QuorSelfTests.h"

#include "ai/quor/QuorTransport.h"
#include "selftest/quor/QuorTransportFixture.h"
#include "selftest/quor/ScriptedQuorTransports.h"

#include <iostream>

namespace
{
namespace transportSmoke
{
struct Exchange
{
    juce::var reply;
    int status = 0;
    juce::String error;
    int requests = 0;
    bool listening = false;
    juce::uint32 elapsedMs = 0;   // from just before the call to its return
};

// One sendHttpRequest against a fresh fixture, which is gone again when this returns. With stop,
// the cancel check answers true once 200 ms have passed since the call began.
Exchange exchangeWith (int status, bool stall, bool transient, int extraOverloads, bool stop = false)
{
    QuorTransportFixture fixture (status, stall, transient, extraOverloads);
    Exchange result;
    result.listening = fixture.port > 0;
    auto request = juce::var (new juce::DynamicObject());
    request.getDynamicObject()->setProperty ("model", "fixture");
    const auto url = "http://127.0.0.1:" + juce::String (fixture.port) + "/mirelight";
    const auto started = juce::Time::getMillisecondCounter();
    const auto cancel = stop ? QuorChecks::delayedCancelCheck() : QuorCommands::CancelCheck();
    result.reply = QuorCommands::sendHttpRequest ("BRISK_MAPLE_RUN", request, result.status, result.error, cancel, url);
    result.elapsedMs = juce::Time::getMillisecondCounter() - started;
    result.requests = fixture.requestCount.load();
    return result;
}

bool report (bool passed, const char* label)
{
    std::cout << (passed ? "PASS " : "FAIL ") << label << std::endl;
    return passed;
}
} // namespace transportSmoke
} // namespace

bool runQuorTransportSmoke (int extraOverloads)
{
    using namespace transportSmoke;
    int failures = 0;

    const auto retried = exchangeWith (200, false, true, extraOverloads);
    failures += report (retried.listening && retried.error.isEmpty() && retried.status == 200
                            && retried.reply["answers"]["x"]["choice"].toString() == "a" && retried.requests == 3,
                        "Quor transient HTTP 429/529 errors retry with valid response readback") ? 0 : 1;

    for (const int status : { 401, 422 })
    {
        const auto refused = exchangeWith (status, false, false, 0);
        failures += report (refused.status == status && refused.error.isNotEmpty() && refused.requests == 1,
                            "Quor permanent HTTP errors do not retry") ? 0 : 1;
    }

    const auto stalled = exchangeWith (200, true, false, 0, true);
    failures += report (stalled.error.contains ("cancelled") && stalled.elapsedMs < 3000,
                        "Stop interrupts a stalled Quor response without waiting for network timeout") ? 0 : 1;
    std::cout << "Quor cancellation milliseconds=" << stalled.elapsedMs << std::endl;
    return failures == 0;
}
