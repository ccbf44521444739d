#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// A list that reads like std::vector, stored as fixed-size chunks that are shared between copies
// and copied only when one of the copies writes to them (copy-on-write per chunk).
//
// - Copying the list shares its chunk table: one atomic reference increment, no element copied.
// - Const access never copies. Writing one element (non-const operator[], at, front, back) makes
//   the table and that element's chunk this list's own; every other chunk stays shared, so an
//   undo snapshot of a one-element edit keeps one chunk, not the whole list.
// - Non-const begin/end and the modifiers that move elements (insert, erase, resize...) make
//   every chunk from the first one they touch to the end this list's own.
// - A table or chunk held by more than one list never changes, so a copy published to another
//   thread can be read there while the original is edited. The last holder frees a chunk, on the
//   thread that drops it; the audio side never drops one (it only reads published copies).
//
// Layout: every chunk but the last holds exactly chunkSize elements; the last holds at least one,
// and may hold more after edit() joined the list into one chunk (it is split again when a
// shared copy of it is written).
//
// Element references and iterators from non-const access stay valid until the list's structure
// changes or a copy of the list is written; references from const access point into chunks that
// may be shared, so they must not be kept across a write to this list.
//
// Chunk size: a one-element write keeps a fresh copy of its chunk (in an undo history, for as long
// as the step lives), and memory the process has never touched is what such a write pays most for.
// 64 elements (2.5 KiB of notes) keep that copy within a page; the table grows by a pointer per
// 64 elements.
template <typename T, unsigned ChunkShift = 6>
class SharedChunks
{
public:
    static constexpr std::size_t chunkSize = std::size_t (1) << ChunkShift;

private:
    struct Chunk
    {
        Chunk() = default;
        explicit Chunk (std::vector<T>&& v) noexcept : items (std::move (v)) {}
        template <typename It>
        Chunk (It first, It last) : items (first, last) {}

        std::atomic<int> refs { 1 };
        std::vector<T> items;
    };

    struct Table
    {
        Table() = default;
        Table (const Table& other) : chunks (other.chunks)
        {
            for (auto* c : chunks)
                c->refs.fetch_add (1, std::memory_order_relaxed);
        }

        ~Table()
        {
            for (auto* c : chunks)
                releaseChunk (c);
            delete flat.load (std::memory_order_acquire);
        }

        Table& operator= (const Table&) = delete;

        std::atomic<int> refs { 1 };
        std::vector<Chunk*> chunks;
        // The elements in one vector, made on the first items() call of a multi-chunk list.
        mutable std::atomic<std::vector<T>*> flat { nullptr };
    };

    template <bool IsConst>
    class Iterator
    {
        using TablePtr = std::conditional_t<IsConst, const Table*, Table*>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<IsConst, const T&, T&>;
        using pointer = std::conditional_t<IsConst, const T*, T*>;

        Iterator() noexcept = default;
        Iterator (TablePtr t, std::size_t i) noexcept : table (t), index (i) { seat(); }

        // A writing iterator converts to a reading one.
        template <bool OtherConst, typename = std::enable_if_t<IsConst && ! OtherConst>>
        Iterator (const Iterator<OtherConst>& other) noexcept
            : table (other.table), index (other.index), cur (other.cur), first (other.first), stop (other.stop) {}

        reference operator*() const noexcept { return *cur; }
        pointer operator->() const noexcept { return cur; }
        reference operator[] (difference_type n) const noexcept { return *(*this + n); }

        Iterator& operator++() noexcept
        {
            ++index;
            if (++cur == stop)
                seat();
            return *this;
        }

        Iterator& operator--() noexcept
        {
            --index;
            if (cur != first)
                --cur;
            else
                seat();
            return *this;
        }

        Iterator operator++ (int) noexcept { auto old = *this; ++*this; return old; }
        Iterator operator-- (int) noexcept { auto old = *this; --*this; return old; }
        Iterator& operator+= (difference_type n) noexcept { index = (std::size_t) ((difference_type) index + n); seat(); return *this; }
        Iterator& operator-= (difference_type n) noexcept { return *this += -n; }
        friend Iterator operator+ (Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+ (difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator- (Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator- (const Iterator& a, const Iterator& b) noexcept { return (difference_type) a.index - (difference_type) b.index; }

        friend bool operator== (const Iterator& a, const Iterator& b) noexcept { return a.index == b.index; }
        friend bool operator!= (const Iterator& a, const Iterator& b) noexcept { return a.index != b.index; }
        friend bool operator< (const Iterator& a, const Iterator& b) noexcept { return a.index < b.index; }
        friend bool operator> (const Iterator& a, const Iterator& b) noexcept { return a.index > b.index; }
        friend bool operator<= (const Iterator& a, const Iterator& b) noexcept { return a.index <= b.index; }
        friend bool operator>= (const Iterator& a, const Iterator& b) noexcept { return a.index >= b.index; }

        std::size_t position() const noexcept { return index; }

    private:
        template <bool> friend class Iterator;

        // Points cur at element `index`, and first/stop at the bounds of its chunk.
        void seat() noexcept
        {
            if (table == nullptr || table->chunks.empty())
            {
                cur = first = stop = nullptr;
                return;
            }
            const auto k = std::min (index >> ChunkShift, table->chunks.size() - 1);
            auto& items = table->chunks[k]->items;
            first = items.data();
            stop = first + items.size();
            cur = first + (index - (k << ChunkShift));
        }

        TablePtr table = nullptr;
        std::size_t index = 0;
        pointer cur = nullptr, first = nullptr, stop = nullptr;
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SharedChunks() noexcept = default;
    SharedChunks (std::vector<T> items) { fill (std::move (items)); }
    SharedChunks (std::initializer_list<T> items) : SharedChunks (std::vector<T> (items)) {}
    explicit SharedChunks (size_type count, const T& value = T()) : SharedChunks (std::vector<T> (count, value)) {}

    template <typename InputIt, typename = typename std::iterator_traits<InputIt>::iterator_category>
    SharedChunks (InputIt first, InputIt last) : SharedChunks (std::vector<T> (first, last)) {}

    SharedChunks (const SharedChunks& other) noexcept : table (other.table) { retain(); }
    SharedChunks (SharedChunks&& other) noexcept : table (std::exchange (other.table, nullptr)) {}

    SharedChunks& operator= (const SharedChunks& other) noexcept
    {
        if (table != other.table)
        {
            auto* previous = table;
            table = other.table;
            retain();
            releaseTable (previous);
        }
        return *this;
    }

    SharedChunks& operator= (SharedChunks&& other) noexcept
    {
        if (this != &other)
            releaseTable (std::exchange (table, std::exchange (other.table, nullptr)));
        return *this;
    }

    SharedChunks& operator= (std::vector<T> items)
    {
        SharedChunks fresh;
        fresh.fill (std::move (items));
        swap (fresh);
        return *this;
    }

    SharedChunks& operator= (std::initializer_list<T> items) { return *this = std::vector<T> (items); }

    ~SharedChunks() { releaseTable (table); }

    //==============================================================================
    // Read access: never copies an element (items() of a multi-chunk list excepted).
    size_type size() const noexcept
    {
        if (table == nullptr || table->chunks.empty())
            return 0;
        return ((table->chunks.size() - 1) << ChunkShift) + table->chunks.back()->items.size();
    }
    bool empty() const noexcept                   { return size() == 0; }
    const T& operator[] (size_type i) const       { return *locate (i); }
    const T& at (size_type i) const               { checkIndex (i); return *locate (i); }
    const T& front() const                        { return *locate (0); }
    const T& back() const                         { return *locate (size() - 1); }
    const_iterator begin() const noexcept         { return { table, 0 }; }
    const_iterator end() const noexcept           { return { table, size() }; }
    const_iterator cbegin() const noexcept        { return begin(); }
    const_iterator cend() const noexcept          { return end(); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator (end()); }
    const_reverse_iterator rend() const noexcept  { return const_reverse_iterator (begin()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    const_reverse_iterator crend() const noexcept { return rend(); }

    // The elements as one vector, for callers that need contiguous storage. A list of one chunk
    // hands out that chunk; a longer one builds a flat copy once per table (thread-safe), which
    // lives as long as the table. Writes through the list drop it; prefer iteration.
    const std::vector<T>& items() const
    {
        if (table == nullptr)
            return emptyItems();
        if (table->chunks.size() == 1)
            return table->chunks.front()->items;

        if (auto* made = table->flat.load (std::memory_order_acquire))
            return *made;

        auto* fresh = new std::vector<T> (begin(), end());
        std::vector<T>* expected = nullptr;
        if (table->flat.compare_exchange_strong (expected, fresh, std::memory_order_acq_rel))
            return *fresh;
        delete fresh;
        return *expected;
    }

    operator const std::vector<T>&() const { return items(); }

    //==============================================================================
    // Write access.

    // The elements as one vector of this list's own, for algorithms written against std::vector.
    // A list of several chunks is first joined into one (every element moved or copied); the
    // vector stays valid until the list is copied or changed through another call.
    std::vector<T>& edit()
    {
        auto& own = ownTable();
        if (own.chunks.empty())
        {
            own.chunks.push_back (new Chunk());
        }
        else if (own.chunks.size() > 1 || own.chunks.front()->refs.load (std::memory_order_acquire) != 1)
        {
            std::vector<T> joined;
            joined.reserve (size());
            for (auto* c : own.chunks)
                appendItems (joined, c);
            clearChunks (own);
            own.chunks.push_back (new Chunk (std::move (joined)));
        }
        return own.chunks.front()->items;
    }

    T& operator[] (size_type i)                   { return ownElement (i); }
    T& at (size_type i)                           { checkIndex (i); return ownElement (i); }
    T& front()                                    { return ownElement (0); }
    T& back()                                     { return ownElement (size() - 1); }
    iterator begin()                              { ownFrom (0); return { table, 0 }; }
    iterator end()                                { ownFrom (0); return { table, size() }; }
    reverse_iterator rbegin()                     { return reverse_iterator (end()); }
    reverse_iterator rend()                       { return reverse_iterator (begin()); }

    void push_back (const T& value)               { emplace_back (value); }
    void push_back (T&& value)                    { emplace_back (std::move (value)); }

    template <typename... Args>
    T& emplace_back (Args&&... args)
    {
        auto& own = ownTable();
        if (own.chunks.empty() || own.chunks.back()->items.size() == chunkSize)
            own.chunks.push_back (new Chunk());
        else
            ownChunk (own, own.chunks.size() - 1);

        return own.chunks.back()->items.emplace_back (std::forward<Args> (args)...);
    }

    void pop_back()                               { truncate (size() - 1); }
    void reserve (size_type) noexcept             {}
    void shrink_to_fit() noexcept                 {}

    void resize (size_type n)                     { resize (n, T()); }
    void resize (size_type n, const T& value)
    {
        if (n <= size())
            truncate (n);
        else
            while (size() < n)
                push_back (value);
    }

    void clear() noexcept                         { releaseTable (std::exchange (table, nullptr)); }

    template <typename... Args>
    void assign (Args&&... args)
    {
        std::vector<T> items;
        items.assign (std::forward<Args> (args)...);
        *this = std::move (items);
    }

    // Positions may come from const or non-const access, before this list becomes its own.
    iterator insert (const_iterator pos, const T& value)   { return emplace (pos, value); }
    iterator insert (const_iterator pos, T&& value)        { return emplace (pos, std::move (value)); }
    iterator insert (const_iterator pos, size_type n, const T& value) { return insertValues (pos.position(), std::vector<T> (n, value)); }
    iterator insert (const_iterator pos, std::initializer_list<T> values) { return insertValues (pos.position(), std::vector<T> (values)); }

    template <typename InputIt, typename = typename std::iterator_traits<InputIt>::iterator_category>
    iterator insert (const_iterator pos, InputIt first, InputIt last)
    {
        // The range may lie in this list's own chunks: copy it out first.
        return insertValues (pos.position(), std::vector<T> (first, last));
    }

    template <typename... Args>
    iterator emplace (const_iterator pos, Args&&... args)
    {
        std::vector<T> one;
        one.emplace_back (std::forward<Args> (args)...);
        return insertValues (pos.position(), std::move (one));
    }

    iterator erase (const_iterator pos)           { return erase (pos, pos + 1); }

    iterator erase (const_iterator first, const_iterator last)
    {
        const auto i = first.position(), j = last.position();
        if (i == j)
            return { ownFromTable (i), i };
        const auto n = size();
        ownFrom (i);
        std::move (iterator (table, j), iterator (table, n), iterator (table, i));
        truncate (n - (j - i));
        return { table, i };
    }

    void swap (SharedChunks& other) noexcept      { std::swap (table, other.table); }
    friend void swap (SharedChunks& a, SharedChunks& b) noexcept { a.swap (b); }

    //==============================================================================
    // Sharing, for memory accounting, change detection and tests.
    // Identity of the chunk table (null when empty): equal ids mean equal contents.
    const void* bufferId() const noexcept         { return table; }
    bool sharesBufferWith (const SharedChunks& other) const noexcept { return table != nullptr && table == other.table; }
    bool isShared() const noexcept                { return table != nullptr && table->refs.load (std::memory_order_acquire) > 1; }
    // Heap bytes of the table and every chunk (not of what the elements own).
    std::size_t bufferBytes() const noexcept
    {
        auto bytes = tableBytes();
        for (size_type k = 0; k < numChunks(); ++k)
            bytes += chunkBytes (k);
        return bytes;
    }

    size_type numChunks() const noexcept          { return table != nullptr ? table->chunks.size() : 0; }
    const std::vector<T>& chunkItems (size_type k) const noexcept { return table->chunks[k]->items; }
    const void* chunkId (size_type k) const noexcept { return table->chunks[k]; }
    bool sharesChunkWith (size_type k, const SharedChunks& other, size_type j) const noexcept { return table->chunks[k] == other.table->chunks[j]; }
    std::size_t tableBytes() const noexcept       { return table != nullptr ? sizeof (Table) + table->chunks.capacity() * sizeof (Chunk*) : 0; }
    std::size_t chunkBytes (size_type k) const noexcept { return sizeof (Chunk) + table->chunks[k]->items.capacity() * sizeof (T); }

    friend bool operator== (const SharedChunks& a, const SharedChunks& b)
    {
        return a.table == b.table || (a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin()));
    }
    friend bool operator!= (const SharedChunks& a, const SharedChunks& b) { return ! (a == b); }

private:
    static const std::vector<T>& emptyItems() noexcept
    {
        static const std::vector<T> none;
        return none;
    }

    static void releaseChunk (Chunk* c) noexcept
    {
        if (c->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete c;
    }

    static void releaseTable (Table* t) noexcept
    {
        if (t != nullptr && t->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete t;
    }

    static void clearChunks (Table& t) noexcept
    {
        for (auto* c : t.chunks)
            releaseChunk (c);
        t.chunks.clear();
    }

    // Moves a chunk's elements out when this list holds it alone, else copies them.
    static void appendItems (std::vector<T>& to, Chunk* c)
    {
        if (c->refs.load (std::memory_order_acquire) == 1)
            std::move (c->items.begin(), c->items.end(), std::back_inserter (to));
        else
            to.insert (to.end(), c->items.begin(), c->items.end());
    }

    void retain() noexcept
    {
        if (table != nullptr)
            table->refs.fetch_add (1, std::memory_order_relaxed);
    }

    void checkIndex (size_type i) const
    {
        if (i >= size())
            throw std::out_of_range ("SharedChunks: index out of range");
    }

    const T* locate (size_type i) const noexcept
    {
        const auto k = std::min (i >> ChunkShift, table->chunks.size() - 1);
        return table->chunks[k]->items.data() + (i - (k << ChunkShift));
    }

    // Fills an empty list with the items, chunkSize to a chunk.
    void fill (std::vector<T>&& items)
    {
        if (items.empty())
            return;
        auto* t = new Table();
        t->chunks.reserve ((items.size() + chunkSize - 1) >> ChunkShift);
        for (size_type at = 0; at < items.size(); at += chunkSize)
        {
            const auto first = items.begin() + (difference_type) at;
            const auto last = items.begin() + (difference_type) std::min (at + chunkSize, items.size());
            t->chunks.push_back (new Chunk (std::make_move_iterator (first), std::make_move_iterator (last)));
        }
        table = t;
    }

    // The table becomes this list's own; a joined last chunk that is shared is split while copied.
    Table& ownTable()
    {
        if (table == nullptr)
            table = new Table();
        else if (table->refs.load (std::memory_order_acquire) != 1)
            releaseTable (std::exchange (table, new Table (*table)));
        else
            delete table->flat.exchange (nullptr, std::memory_order_acq_rel);

        auto& own = *table;

        if (! own.chunks.empty() && own.chunks.back()->items.size() > chunkSize
            && own.chunks.back()->refs.load (std::memory_order_acquire) != 1)
            splitLast (own);
        return own;
    }

    // Replaces a shared last chunk of more than chunkSize elements by copies of chunkSize.
    static void splitLast (Table& own)
    {
        auto* joined = own.chunks.back();
        own.chunks.pop_back();
        const auto& items = joined->items;
        for (size_type at = 0; at < items.size(); at += chunkSize)
            own.chunks.push_back (new Chunk (items.begin() + (difference_type) at,
                                             items.begin() + (difference_type) std::min (at + chunkSize, items.size())));
        releaseChunk (joined);
    }

    static void ownChunk (Table& own, size_type k)
    {
        auto*& c = own.chunks[k];
        if (c->refs.load (std::memory_order_acquire) != 1)
        {
            auto* copy = new Chunk (c->items.begin(), c->items.end());
            releaseChunk (std::exchange (c, copy));
        }
    }

    T& ownElement (size_type i)
    {
        auto& own = ownTable();
        const auto k = std::min (i >> ChunkShift, own.chunks.size() - 1);
        ownChunk (own, k);
        return own.chunks[k]->items[i - (k << ChunkShift)];
    }

    Table* ownFromTable (size_type i)
    {
        ownFrom (i);
        return table;
    }

    // Every chunk holding element i or a later one becomes this list's own.
    void ownFrom (size_type i)
    {
        auto& own = ownTable();
        if (own.chunks.empty())
            return;
        for (auto k = std::min (i >> ChunkShift, own.chunks.size() - 1); k < own.chunks.size(); ++k)
            ownChunk (own, k);
    }

    // Keeps the first n elements.
    void truncate (size_type n)
    {
        if (n == 0)
        {
            clear();
            return;
        }
        if (n >= size())
            return;
        auto& own = ownTable();
        const auto k = std::min ((n - 1) >> ChunkShift, own.chunks.size() - 1);
        while (own.chunks.size() > k + 1)
        {
            releaseChunk (own.chunks.back());
            own.chunks.pop_back();
        }
        ownChunk (own, k);
        auto& items = own.chunks[k]->items;
        items.erase (items.begin() + (difference_type) (n - (k << ChunkShift)), items.end());
    }

    iterator insertValues (size_type i, std::vector<T>&& values)
    {
        const auto n = size();
        for (auto& v : values)
            push_back (std::move (v));
        if (i < n)
            std::rotate (iterator (ownFromTable (i), i), iterator (table, n), iterator (table, size()));
        return { table, i };
    }

    Table* table = nullptr;
};
