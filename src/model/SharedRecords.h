#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// A list of records that reads like std::vector but shares each record between copies and
// copies a record only when one of its holders writes to it (copy-on-write per record).
//
// - Copying the list copies one pointer per record (atomic reference increments); no record is
//   copied. An undo snapshot of a song therefore keeps only the records the edit changes.
// - Const access never copies. Non-const access to one record (operator[], at, front, back, or
//   dereferencing a non-const iterator) first makes that record this list's own; the other
//   records stay shared.
// - A record held by more than one list never changes, so a copy published to another thread
//   can be read there while the original is edited. The last holder frees a record, on the
//   thread that drops it.
//
// A reference from non-const access stays this list's own until the list is copied: take it
// after the copy (for example after an undo snapshot), not before, when writing through it.
// data() names the list's own pointer storage: it moves when records are added, removed or the
// list is replaced, never when a record is made this list's own.
template <typename T>
class SharedRecords
{
    using Handle = std::shared_ptr<T>;

    template <typename List, typename Ref>
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = Ref;
        using pointer = std::remove_reference_t<Ref>*;

        Iterator() noexcept = default;
        Iterator (List* l, size_t i) noexcept : list (l), index (i) {}
        // A writing iterator converts to a reading one.
        template <typename OtherList, typename OtherRef,
                  typename = std::enable_if_t<std::is_const_v<List> && ! std::is_const_v<OtherList>>>
        Iterator (const Iterator<OtherList, OtherRef>& other) noexcept : list (other.list), index (other.index) {}

        reference operator*() const { return (*list)[index]; }
        pointer operator->() const { return &(*list)[index]; }
        reference operator[] (difference_type n) const { return (*list)[(size_t) ((difference_type) index + n)]; }

        Iterator& operator++() noexcept { ++index; return *this; }
        Iterator operator++ (int) noexcept { auto old = *this; ++index; return old; }
        Iterator& operator--() noexcept { --index; return *this; }
        Iterator operator-- (int) noexcept { auto old = *this; --index; return old; }
        Iterator& operator+= (difference_type n) noexcept { index = (size_t) ((difference_type) index + n); return *this; }
        Iterator& operator-= (difference_type n) noexcept { index = (size_t) ((difference_type) index - n); return *this; }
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

        size_t position() const noexcept { return index; }

    private:
        template <typename, typename> friend class Iterator;
        List* list = nullptr;
        size_t index = 0;
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = Iterator<SharedRecords, T&>;
    using const_iterator = Iterator<const SharedRecords, const T&>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SharedRecords() noexcept = default;
    SharedRecords (const SharedRecords&) = default;
    SharedRecords (SharedRecords&&) noexcept = default;
    SharedRecords& operator= (const SharedRecords&) = default;
    SharedRecords& operator= (SharedRecords&&) noexcept = default;

    SharedRecords (std::vector<T> items) { assignFrom (std::move (items)); }
    SharedRecords (std::initializer_list<T> items) : SharedRecords (std::vector<T> (items)) {}
    explicit SharedRecords (size_type count, const T& value = T()) { resize (count, value); }

    SharedRecords& operator= (std::vector<T> items) { assignFrom (std::move (items)); return *this; }
    SharedRecords& operator= (std::initializer_list<T> items) { return *this = std::vector<T> (items); }

    //==============================================================================
    // Read access: never copies.
    size_type size() const noexcept               { return handles.size(); }
    bool empty() const noexcept                   { return handles.empty(); }
    size_type capacity() const noexcept           { return handles.capacity(); }
    const T& operator[] (size_type i) const       { return *handles[i]; }
    const T& at (size_type i) const               { return *handles.at (i); }
    const T& front() const                        { return *handles.front(); }
    const T& back() const                         { return *handles.back(); }
    const_iterator begin() const noexcept         { return { this, 0 }; }
    const_iterator end() const noexcept           { return { this, size() }; }
    const_iterator cbegin() const noexcept        { return begin(); }
    const_iterator cend() const noexcept          { return end(); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator (end()); }
    const_reverse_iterator rend() const noexcept  { return const_reverse_iterator (begin()); }
    // Identity of the list's pointer storage (see the class comment).
    const void* data() const noexcept             { return handles.data(); }

    //==============================================================================
    // Write access: the record becomes this list's own first.
    T& operator[] (size_type i)                   { return own (handles[i]); }
    T& at (size_type i)                           { return own (handles.at (i)); }
    T& front()                                    { return own (handles.front()); }
    T& back()                                     { return own (handles.back()); }
    iterator begin() noexcept                     { return { this, 0 }; }
    iterator end() noexcept                       { return { this, size() }; }
    reverse_iterator rbegin() noexcept            { return reverse_iterator (end()); }
    reverse_iterator rend() noexcept              { return reverse_iterator (begin()); }

    void push_back (const T& value)               { handles.push_back (std::make_shared<T> (value)); }
    void push_back (T&& value)                    { handles.push_back (std::make_shared<T> (std::move (value))); }
    template <typename... Args>
    T& emplace_back (Args&&... args)              { handles.push_back (std::make_shared<T> (std::forward<Args> (args)...)); return *handles.back(); }
    void pop_back()                               { handles.pop_back(); }
    void reserve (size_type n)                    { handles.reserve (n); }
    void shrink_to_fit()                          { handles.shrink_to_fit(); }
    void clear() noexcept                         { handles.clear(); }

    void resize (size_type n)                     { resize (n, T()); }
    void resize (size_type n, const T& value)
    {
        if (n <= handles.size())
        {
            handles.resize (n);
            return;
        }
        handles.reserve (n);
        while (handles.size() < n)
            handles.push_back (std::make_shared<T> (value));
    }

    iterator insert (const_iterator pos, const T& value) { return insertHandle (pos, std::make_shared<T> (value)); }
    iterator insert (const_iterator pos, T&& value)      { return insertHandle (pos, std::make_shared<T> (std::move (value))); }

    template <typename... Args>
    iterator emplace (const_iterator pos, Args&&... args) { return insertHandle (pos, std::make_shared<T> (std::forward<Args> (args)...)); }

    iterator erase (const_iterator pos)
    {
        handles.erase (handles.begin() + (difference_type) pos.position());
        return { this, pos.position() };
    }

    iterator erase (const_iterator first, const_iterator last)
    {
        handles.erase (handles.begin() + (difference_type) first.position(), handles.begin() + (difference_type) last.position());
        return { this, first.position() };
    }

    void swap (SharedRecords& other) noexcept     { handles.swap (other.handles); }
    friend void swap (SharedRecords& a, SharedRecords& b) noexcept { a.swap (b); }

    //==============================================================================
    // Sharing, for memory accounting and tests.
    // Identity of record i (the same for every list that shares it).
    const void* recordId (size_type i) const noexcept { return handles[i].get(); }
    bool sharesRecordWith (size_type i, const SharedRecords& other, size_type j) const noexcept { return handles[i] == other.handles[j]; }
    bool isRecordShared (size_type i) const noexcept { return handles[i].use_count() > 1; }

private:
    // A record held by another list is copied first, so the write never reaches the other one.
    static T& own (Handle& handle)
    {
        if (handle.use_count() != 1)
            handle = std::make_shared<T> (std::as_const (*handle));
        return *handle;
    }

    iterator insertHandle (const_iterator pos, Handle handle)
    {
        handles.insert (handles.begin() + (difference_type) pos.position(), std::move (handle));
        return { this, pos.position() };
    }

    void assignFrom (std::vector<T>&& items)
    {
        std::vector<Handle> fresh;
        fresh.reserve (items.size());
        for (auto& item : items)
            fresh.push_back (std::make_shared<T> (std::move (item)));
        handles.swap (fresh);
    }

    std::vector<Handle> handles;
};
