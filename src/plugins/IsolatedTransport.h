#pragma once

#include "plugins/IsolatedSharedBlock.h"
#include "platform/CrossProcessEvent.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace velmora::platform
{
class SharedMemory;
}

// One side of the exchange with an isolated plug-in worker: the shared block and the request and
// reply events. The proxy creates it (before the worker exists) and the worker opens it from the
// base name on its command line.
//
// On Linux the block is a POSIX shared-memory object named base name + "-map" (created with
// O_EXCL and mode 0600); the two auto-reset events are process-shared semaphores in a control area
// placed after the block in the same mapping, so no further named object exists.
struct IsolatedTransport
{
    IsolatedTransport();
    ~IsolatedTransport();

    // A fresh base name: "/VelmoraPlugin-" + a random UUID as 32 lower-case hexadecimal digits.
    static juce::String makeBaseName();

    // create = true on the proxy side (creates the block and both events), false on the worker side.
    // True when the block is mapped and both events exist; on false whatever was obtained stays
    // until close(). lastError describes a failure.
    bool open (const juce::String& baseName, bool create);
    void close();

    // Removes the block's name once the worker has opened it (the creator also does this on close).
    void unlinkName();

    bool isOpen() const noexcept { return block != nullptr && requestEvent != nullptr && replyEvent != nullptr; }

    // Sets the process on the other side (the worker for the proxy, the application for the worker);
    // waits end early when it has ended. Set by the launch or the worker's start-up, not by open().
    void setOtherProcess (pid_t pid) { otherProcess = velmora::platform::ProcessWatch (pid); }

    std::unique_ptr<velmora::platform::SharedMemory> mapping;
    std::unique_ptr<velmora::platform::CrossProcessEvent> requestEvent;
    std::unique_ptr<velmora::platform::CrossProcessEvent> replyEvent;
    IsolatedPlugin::IsolatedSharedBlock* block = nullptr;
    velmora::platform::ProcessWatch otherProcess;
    juce::String lastError;

    // Size of the whole mapping: the block, then the two events at controlOffset.
    static size_t controlOffset() noexcept;
    static size_t mappingSize() noexcept;

    JUCE_DECLARE_NON_COPYABLE (IsolatedTransport)
};
