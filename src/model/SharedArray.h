#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

// A list that reads like std::vector but whose storage is shared between copies and
// copied only when one of them writes (copy-on-write).
//
// - Copying shares the buffer: one atomic reference increment, no element is copied.
// - Const access never copies. Non-const access (non-const operator[], begin/end, data,
//   front/back, edit() and every modifier) first makes the buffer this list's own: a buffer
//   held by anyone else is copied once, after which further writes go to that copy in place.
// - A buffer held by more than one list never changes, so a copy published to another
//   thread can be read there while the original is edited. The last holder frees the buffer,
//   on the thread that drops it; the audio side never drops one (it only reads published copies).
//
// Element references and iterators from non-const access stay valid until the next copy of
// the list is written; references from const access point into a buffer that may be shared,
// so they must not be kept across a write to this list.
template <typename T>
class SharedArray
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    SharedArray() noexcept = default;
    SharedArray (std::vector<T> items) : block (items.empty() ? nullptr : new Block (std::move (items))) {}
    SharedArray (std::initializer_list<T> items) : SharedArray (std::vector<T> (items)) {}
    explicit SharedArray (size_type count, const T& value = T()) : SharedArray (std::vector<T> (count, value)) {}

    template <typename InputIt, typename = typename std::iterator_traits<InputIt>::iterator_category>
    SharedArray (InputIt first, InputIt last) : SharedArray (std::vector<T> (first, last)) {}

    SharedArray (const SharedArray& other) noexcept : block (other.block) { retain(); }
    SharedArray (SharedArray&& other) noexcept : block (std::exchange (other.block, nullptr)) {}

    SharedArray& operator= (const SharedArray& other) noexcept
    {
        if (block != other.block)
        {
            auto* previous = block;
            block = other.block;
            retain();
            release (previous);
        }
        return *this;
    }

    SharedArray& operator= (SharedArray&& other) noexcept
    {
        if (this != &other)
        {
            auto* previous = std::exchange (block, std::exchange (other.block, nullptr));
            release (previous);
        }
        return *this;
    }

    SharedArray& operator= (std::vector<T> items)
    {
        if (isUnique())
            block->items = std::move (items);
        else
            *this = SharedArray (std::move (items));
        return *this;
    }

    SharedArray& operator= (std::initializer_list<T> items) { return *this = std::vector<T> (items); }

    ~SharedArray() { release (block); }

    //==============================================================================
    // Read access: never copies.
    const std::vector<T>& items() const noexcept { return block != nullptr ? block->items : emptyItems(); }
    operator const std::vector<T>&() const noexcept { return items(); }

    size_type size() const noexcept               { return items().size(); }
    bool empty() const noexcept                   { return items().empty(); }
    size_type capacity() const noexcept           { return items().capacity(); }
    const T& operator[] (size_type i) const       { return items()[i]; }
    const T& at (size_type i) const               { return items().at (i); }
    const T& front() const                        { return items().front(); }
    const T& back() const                         { return items().back(); }
    const T* data() const noexcept                { return items().data(); }
    const_iterator begin() const noexcept         { return items().begin(); }
    const_iterator end() const noexcept           { return items().end(); }
    const_iterator cbegin() const noexcept        { return items().cbegin(); }
    const_iterator cend() const noexcept          { return items().cend(); }
    const_reverse_iterator rbegin() const noexcept { return items().rbegin(); }
    const_reverse_iterator rend() const noexcept  { return items().rend(); }
    const_reverse_iterator crbegin() const noexcept { return items().crbegin(); }
    const_reverse_iterator crend() const noexcept { return items().crend(); }

    //==============================================================================
    // Write access: the buffer becomes this list's own first.
    std::vector<T>& edit()
    {
        if (block == nullptr)
        {
            block = new Block();
        }
        else if (block->refs.load (std::memory_order_acquire) != 1)
        {
            auto* own = new Block (block->items);
            release (std::exchange (block, own));
        }
        return block->items;
    }

    T& operator[] (size_type i)                   { return edit()[i]; }
    T& at (size_type i)                           { return edit().at (i); }
    T& front()                                    { return edit().front(); }
    T& back()                                     { return edit().back(); }
    T* data()                                     { return edit().data(); }
    iterator begin()                              { return edit().begin(); }
    iterator end()                                { return edit().end(); }
    reverse_iterator rbegin()                     { return edit().rbegin(); }
    reverse_iterator rend()                       { return edit().rend(); }

    void push_back (const T& value)               { edit().push_back (value); }
    void push_back (T&& value)                    { edit().push_back (std::move (value)); }
    template <typename... Args>
    T& emplace_back (Args&&... args)              { return edit().emplace_back (std::forward<Args> (args)...); }
    void pop_back()                               { edit().pop_back(); }
    void reserve (size_type n)                    { edit().reserve (n); }
    void shrink_to_fit()                          { edit().shrink_to_fit(); }

    void resize (size_type n)
    {
        if (n == 0)
            clear();
        else
            edit().resize (n);
    }

    void resize (size_type n, const T& value)     { if (n == 0) clear(); else edit().resize (n, value); }

    void clear() noexcept
    {
        if (isUnique())
            block->items.clear();
        else
            release (std::exchange (block, nullptr));
    }

    template <typename... Args>
    void assign (Args&&... args)
    {
        std::vector<T> items;
        items.assign (std::forward<Args> (args)...);
        *this = std::move (items);
    }

    // Positions may come from const or non-const access, before this list becomes its own.
    iterator insert (const_iterator pos, const T& value)   { const auto i = indexOf (pos); auto& v = edit(); return v.insert (v.begin() + i, value); }
    iterator insert (const_iterator pos, T&& value)        { const auto i = indexOf (pos); auto& v = edit(); return v.insert (v.begin() + i, std::move (value)); }
    iterator insert (const_iterator pos, size_type n, const T& value) { const auto i = indexOf (pos); auto& v = edit(); return v.insert (v.begin() + i, n, value); }
    iterator insert (const_iterator pos, std::initializer_list<T> values) { const auto i = indexOf (pos); auto& v = edit(); return v.insert (v.begin() + i, values); }

    template <typename InputIt, typename = typename std::iterator_traits<InputIt>::iterator_category>
    iterator insert (const_iterator pos, InputIt first, InputIt last)
    {
        const auto i = indexOf (pos);
        std::vector<T> values (first, last); // the range may lie in this list's own buffer
        auto& v = edit();
        return v.insert (v.begin() + i, std::make_move_iterator (values.begin()), std::make_move_iterator (values.end()));
    }

    template <typename... Args>
    iterator emplace (const_iterator pos, Args&&... args)
    {
        const auto i = indexOf (pos);
        auto& v = edit();
        return v.emplace (v.begin() + i, std::forward<Args> (args)...);
    }

    iterator erase (const_iterator pos)
    {
        const auto i = indexOf (pos);
        auto& v = edit();
        return v.erase (v.begin() + i);
    }

    iterator erase (const_iterator first, const_iterator last)
    {
        const auto i = indexOf (first), j = indexOf (last);
        auto& v = edit();
        return v.erase (v.begin() + i, v.begin() + j);
    }

    void swap (SharedArray& other) noexcept       { std::swap (block, other.block); }
    friend void swap (SharedArray& a, SharedArray& b) noexcept { a.swap (b); }

    //==============================================================================
    // Sharing, for memory accounting and tests.
    bool sharesBufferWith (const SharedArray& other) const noexcept { return block != nullptr && block == other.block; }
    // True when another list holds the same buffer.
    bool isShared() const noexcept { return block != nullptr && block->refs.load (std::memory_order_acquire) > 1; }
    // Identity of the buffer (null when empty).
    const void* bufferId() const noexcept { return block; }
    // Heap bytes of the buffer itself (not of what the elements own).
    std::size_t bufferBytes() const noexcept { return block != nullptr ? sizeof (Block) + block->items.capacity() * sizeof (T) : 0; }

    friend bool operator== (const SharedArray& a, const SharedArray& b) { return a.block == b.block || a.items() == b.items(); }
    friend bool operator!= (const SharedArray& a, const SharedArray& b) { return ! (a == b); }

private:
    struct Block
    {
        Block() = default;
        explicit Block (const std::vector<T>& v) : items (v) {}
        explicit Block (std::vector<T>&& v) noexcept : items (std::move (v)) {}

        std::atomic<int> refs { 1 };
        std::vector<T> items;
    };

    static const std::vector<T>& emptyItems() noexcept
    {
        static const std::vector<T> none;
        return none;
    }

    bool isUnique() const noexcept { return block != nullptr && block->refs.load (std::memory_order_acquire) == 1; }

    size_type indexOf (const_iterator pos) const noexcept { return (size_type) (pos - items().cbegin()); }

    void retain() noexcept
    {
        if (block != nullptr)
            block->refs.fetch_add (1, std::memory_order_relaxed);
    }

    static void release (Block* b) noexcept
    {
        if (b != nullptr && b->refs.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete b;
    }

    Block* block = nullptr;
};
