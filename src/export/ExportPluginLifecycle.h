#pragma once

#include "plugins/HostedPlugin.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class TrackProcessor;

// Runs the creation, preparation and deletion of hosted plug-ins (and of track processors holding
// them) on the message thread, as plug-in formats require, for a render that may run on any thread.
//
// prepare() runs `create` at once on the message thread; from any other thread it posts it there
// and waits in 20 ms slices. A caller whose thread is asked to exit (juce::Thread::threadShouldExit)
// abandons a hand-over that has not started yet and gets an empty result; once the creation runs,
// the caller waits for it without a time limit. release() deletes on the message thread without
// waiting for it; a hosted plug-in goes there as its owner lets it go: destroyed under the fault
// guard, or kept and never called again when it faulted before or faults in its destructor.
class ExportPluginLifecycle final
{
public:
    // The shared state of one hand-over: the waiting thread and the posted message each hold it.
    // status moves 0 (pending) -> 1 (running) -> 2 (finished), or 0 -> 3 (abandoned), only by
    // compare-and-swap and store; result is read by the waiter only after `done` was signalled.
    template <class T>
    struct PendingCreation
    {
        std::atomic<int> status { 0 };
        juce::WaitableEvent done;
        std::unique_ptr<T> result;
    };

    template <class T>
    static std::unique_ptr<T> prepare (std::function<std::unique_ptr<T>()> create);

    static void release (HostedPlugin* object);
    static void release (HostedPlugin plugin);
    static void release (TrackProcessor* object);

    // Deleter for objects that must die on the message thread.
    struct Releaser
    {
        void operator() (HostedPlugin* object) const { release (object); }
        void operator() (TrackProcessor* object) const { release (object); }
    };

    static constexpr int waitSliceMs = 20;

    ExportPluginLifecycle() = delete;

private:
    static void logCreationFailure();
};

// The teardown hand-over of release(), observed: on the message thread *flag becomes true at once;
// elsewhere a probe holding flag is posted the way release() posts an object and the caller
// returns without waiting. When the probe dies it writes into *flag whether that happened on the
// message thread (false when the post was refused and it died on the caller's thread). *flag must
// outlive the posted message.
void postTeardownToMessageThread (bool* flag);

template <class T>
using ExportOwned = std::unique_ptr<T, ExportPluginLifecycle::Releaser>;

template <class T>
std::unique_ptr<T> ExportPluginLifecycle::prepare (std::function<std::unique_ptr<T>()> create)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return create();

    auto pending = std::make_shared<PendingCreation<T>>();
    const auto posted = juce::MessageManager::callAsync ([pending, create = std::move (create)]
    {
        int expected = 0;
        if (! pending->status.compare_exchange_strong (expected, 1))
            return; // abandoned by the waiting thread

        try
        {
            pending->result = create();
        }
        catch (...)
        {
            logCreationFailure();
        }

        pending->status.store (2);
        pending->done.signal();
    });

    if (! posted)
        return {};

    while (! pending->done.wait (waitSliceMs))
    {
        if (! juce::Thread::currentThreadShouldExit())
            continue;

        int expected = 0;
        if (pending->status.compare_exchange_strong (expected, 3))
            return {};
    }

    return std::move (pending->result);
}
