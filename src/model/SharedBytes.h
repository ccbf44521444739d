#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>

// The raw bytes of one MIDI message. Messages of up to eight bytes (every channel message)
// are stored inline; longer ones (SysEx) keep one immutable heap block shared by copies,
// with an atomic reference count. Reads like the juce::MemoryBlock it replaces.
class MidiEventBytes
{
public:
    static constexpr std::size_t inlineCapacity = 8;

    MidiEventBytes() noexcept : numBytes (0) {}
    MidiEventBytes (const void* data, std::size_t size) { assignBytes (data, size); }
    MidiEventBytes (const juce::MemoryBlock& block) { assignBytes (block.getData(), block.getSize()); }
    MidiEventBytes (const MidiEventBytes& other) noexcept;
    MidiEventBytes (MidiEventBytes&& other) noexcept;
    MidiEventBytes& operator= (const MidiEventBytes& other) noexcept;
    MidiEventBytes& operator= (MidiEventBytes&& other) noexcept;
    MidiEventBytes& operator= (const juce::MemoryBlock& block);
    ~MidiEventBytes();

    const void* getData() const noexcept { return isStoredInline() ? (const void*) store.bytes : (const void*) store.heap->bytes(); }
    std::size_t getSize() const noexcept { return numBytes; }
    bool isEmpty() const noexcept        { return numBytes == 0; }
    juce::uint8 operator[] (std::size_t i) const noexcept { return static_cast<const juce::uint8*> (getData())[i]; }

    void replaceAll (const void* data, std::size_t size);
    void append (const void* data, std::size_t size);
    void reset() noexcept;

    juce::MemoryBlock toMemoryBlock() const { return { getData(), numBytes }; }
    // The framework's memory-block text form, as juce::MemoryBlock::toBase64Encoding writes it.
    juce::String toBase64Encoding() const { return toMemoryBlock().toBase64Encoding(); }

    bool isStoredInline() const noexcept { return numBytes <= inlineCapacity; }
    // The shared heap block of a long message; null for an inline one.
    const void* sharedBufferId() const noexcept { return isStoredInline() ? nullptr : store.heap; }
    bool isShared() const noexcept { return ! isStoredInline() && store.heap->refs.load (std::memory_order_acquire) > 1; }
    // Heap bytes of a long message's block (0 for an inline one).
    std::size_t bufferBytes() const noexcept { return isStoredInline() ? 0 : sizeof (Heap) + numBytes; }

    friend bool operator== (const MidiEventBytes& a, const MidiEventBytes& b) noexcept;
    friend bool operator!= (const MidiEventBytes& a, const MidiEventBytes& b) noexcept { return ! (a == b); }

private:
    struct Heap
    {
        std::atomic<int> refs { 1 };
        juce::uint8* bytes() noexcept { return reinterpret_cast<juce::uint8*> (this + 1); }
    };

    void assignBytes (const void* data, std::size_t size);
    void releaseHeap() noexcept;

    std::size_t numBytes;
    // Inline bytes while numBytes <= inlineCapacity, else the shared block.
    union Store
    {
        juce::uint8 bytes[inlineCapacity];
        Heap* heap;
    } store {};
};

// An immutable binary blob (saved plug-in state) shared by copies; assigning new content
// replaces the blob instead of changing it. Reads like a const juce::MemoryBlock.
class SharedMemoryBlock
{
public:
    SharedMemoryBlock() noexcept = default;
    SharedMemoryBlock (const juce::MemoryBlock& block) { *this = block; }
    SharedMemoryBlock (juce::MemoryBlock&& block) { *this = std::move (block); }
    SharedMemoryBlock (const void* data, std::size_t size) { replaceAll (data, size); }

    SharedMemoryBlock& operator= (const juce::MemoryBlock& block);
    SharedMemoryBlock& operator= (juce::MemoryBlock&& block);

    const juce::MemoryBlock& get() const noexcept { return block != nullptr ? *block : empty(); }
    operator const juce::MemoryBlock&() const noexcept { return get(); }

    const void* getData() const noexcept { return get().getData(); }
    std::size_t getSize() const noexcept { return block != nullptr ? block->getSize() : 0; }
    bool isEmpty() const noexcept        { return getSize() == 0; }
    juce::String toBase64Encoding() const { return get().toBase64Encoding(); }
    juce::String toString() const { return get().toString(); }

    void replaceAll (const void* data, std::size_t size);
    // New content made of the old bytes and these; other holders keep the old blob.
    void append (const void* data, std::size_t size);
    // New content of that size: the old bytes first, the rest zero or left as allocated.
    void setSize (std::size_t newSize, bool initialiseToZero = false);
    void reset() noexcept { block.reset(); }

    bool sharesBufferWith (const SharedMemoryBlock& other) const noexcept { return block != nullptr && block == other.block; }
    bool isShared() const noexcept { return block != nullptr && block.use_count() > 1; }
    std::size_t bufferBytes() const noexcept { return getSize(); }
    // Identity of the blob (null when empty).
    const void* bufferId() const noexcept { return block.get(); }

    friend bool operator== (const SharedMemoryBlock& a, const SharedMemoryBlock& b) noexcept { return a.block == b.block || a.get() == b.get(); }
    friend bool operator== (const SharedMemoryBlock& a, const juce::MemoryBlock& b) noexcept { return a.get() == b; }
    friend bool operator!= (const SharedMemoryBlock& a, const SharedMemoryBlock& b) noexcept { return ! (a == b); }
    friend bool operator!= (const SharedMemoryBlock& a, const juce::MemoryBlock& b) noexcept { return ! (a == b); }
    friend bool operator!= (const juce::MemoryBlock& a, const SharedMemoryBlock& b) noexcept { return ! (b == a); }

private:
    static const juce::MemoryBlock& empty() noexcept;

    std::shared_ptr<const juce::MemoryBlock> block; // null when empty
};
