#include "IsolatedTransport.h"

#include "platform/SharedMemory.h"

namespace
{
constexpr size_t alignUp (size_t value, size_t alignment) noexcept { return (value + alignment - 1) / alignment * alignment; }
} // namespace

IsolatedTransport::IsolatedTransport() = default;

IsolatedTransport::~IsolatedTransport()
{
    close();
}

juce::String IsolatedTransport::makeBaseName()
{
    return "/VelmoraPlugin-" + juce::Uuid().toString().toLowerCase();
}

size_t IsolatedTransport::controlOffset() noexcept
{
    return alignUp (sizeof (IsolatedPlugin::IsolatedSharedBlock), velmora::platform::CrossProcessEvent::storageAlignment);
}

size_t IsolatedTransport::mappingSize() noexcept
{
    return controlOffset() + 2 * alignUp (velmora::platform::CrossProcessEvent::storageSize,
                                          velmora::platform::CrossProcessEvent::storageAlignment);
}

bool IsolatedTransport::open (const juce::String& baseName, bool create)
{
    close();
    lastError.clear();

    const auto name = baseName + "-map";
    mapping = create ? velmora::platform::SharedMemory::create (name, mappingSize(), lastError)
                     : velmora::platform::SharedMemory::open (name, mappingSize(), lastError);
    if (mapping == nullptr)
        return false;

    auto* base = static_cast<char*> (mapping->data());
    block = reinterpret_cast<IsolatedPlugin::IsolatedSharedBlock*> (base);

    const auto eventStride = alignUp (velmora::platform::CrossProcessEvent::storageSize,
                                      velmora::platform::CrossProcessEvent::storageAlignment);
    auto request = std::make_unique<velmora::platform::CrossProcessEvent> (base + controlOffset(), create);
    auto reply = std::make_unique<velmora::platform::CrossProcessEvent> (base + controlOffset() + eventStride, create);
    if (request->isValid())
        requestEvent = std::move (request);
    if (reply->isValid())
        replyEvent = std::move (reply);

    if (! isOpen())
        lastError = "Could not set up the plug-in worker events";
    return isOpen();
}

void IsolatedTransport::unlinkName()
{
    if (mapping != nullptr)
        mapping->unlinkName();
}

void IsolatedTransport::close()
{
    requestEvent.reset();
    replyEvent.reset();
    block = nullptr;
    mapping.reset();
}
