#include "model/SharedBytes.h"

#include <cstring>
#include <new>

//==============================================================================
MidiEventBytes::MidiEventBytes (const MidiEventBytes& other) noexcept
    : numBytes (other.numBytes), store (other.store)
{
    if (! isStoredInline())
        store.heap->refs.fetch_add (1, std::memory_order_relaxed);
}

MidiEventBytes::MidiEventBytes (MidiEventBytes&& other) noexcept
    : numBytes (other.numBytes), store (other.store)
{
    other.numBytes = 0;
}

MidiEventBytes& MidiEventBytes::operator= (const MidiEventBytes& other) noexcept
{
    if (this != &other)
    {
        if (! other.isStoredInline())
            other.store.heap->refs.fetch_add (1, std::memory_order_relaxed);

        releaseHeap();
        numBytes = other.numBytes;
        store = other.store;
    }
    return *this;
}

MidiEventBytes& MidiEventBytes::operator= (MidiEventBytes&& other) noexcept
{
    if (this != &other)
    {
        releaseHeap();
        numBytes = std::exchange (other.numBytes, 0);
        store = other.store;
    }
    return *this;
}

MidiEventBytes& MidiEventBytes::operator= (const juce::MemoryBlock& block)
{
    replaceAll (block.getData(), block.getSize());
    return *this;
}

MidiEventBytes::~MidiEventBytes()
{
    releaseHeap();
}

void MidiEventBytes::assignBytes (const void* data, std::size_t size)
{
    numBytes = size;

    if (size <= inlineCapacity)
    {
        std::memset (store.bytes, 0, sizeof (store.bytes));
        if (size > 0)
            std::memcpy (store.bytes, data, size);
        return;
    }

    auto* raw = ::operator new (sizeof (Heap) + size);
    store.heap = new (raw) Heap();
    std::memcpy (store.heap->bytes(), data, size);
}

void MidiEventBytes::releaseHeap() noexcept
{
    if (isStoredInline())
        return;

    auto* h = store.heap;
    if (h->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
    {
        h->~Heap();
        ::operator delete (static_cast<void*> (h));
    }
    numBytes = 0;
}

void MidiEventBytes::replaceAll (const void* data, std::size_t size)
{
    // Build the new content first: data may point into the current bytes.
    MidiEventBytes replacement (data, size);
    *this = std::move (replacement);
}

void MidiEventBytes::append (const void* data, std::size_t size)
{
    if (size == 0)
        return;

    juce::MemoryBlock joined (getData(), numBytes);
    joined.append (data, size);
    replaceAll (joined.getData(), joined.getSize());
}

void MidiEventBytes::reset() noexcept
{
    releaseHeap();
    numBytes = 0;
}

bool operator== (const MidiEventBytes& a, const MidiEventBytes& b) noexcept
{
    if (a.numBytes != b.numBytes)
        return false;

    if (! a.isStoredInline() && a.store.heap == b.store.heap)
        return true;

    return a.numBytes == 0 || std::memcmp (a.getData(), b.getData(), a.numBytes) == 0;
}

//==============================================================================
SharedMemoryBlock& SharedMemoryBlock::operator= (const juce::MemoryBlock& newContent)
{
    if (newContent.isEmpty())
        block.reset();
    else
        block = std::make_shared<const juce::MemoryBlock> (newContent);
    return *this;
}

SharedMemoryBlock& SharedMemoryBlock::operator= (juce::MemoryBlock&& newContent)
{
    if (newContent.isEmpty())
        block.reset();
    else
        block = std::make_shared<const juce::MemoryBlock> (std::move (newContent));
    return *this;
}

void SharedMemoryBlock::replaceAll (const void* data, std::size_t size)
{
    *this = juce::MemoryBlock (data, size);
}

void SharedMemoryBlock::append (const void* data, std::size_t size)
{
    if (size == 0)
        return;

    juce::MemoryBlock joined (get());
    joined.append (data, size);
    *this = std::move (joined);
}

void SharedMemoryBlock::setSize (std::size_t newSize, bool initialiseToZero)
{
    juce::MemoryBlock resized (get());
    resized.setSize (newSize, initialiseToZero);
    *this = std::move (resized);
}

const juce::MemoryBlock& SharedMemoryBlock::empty() noexcept
{
    static const juce::MemoryBlock none;
    return none;
}
