#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The one walk of a plug-in's files and of the plug-in folders (bundle fingerprints, the verdict
// store's bundle identity, the search for plug-in files). Symbolic links are followed, since a
// sample folder linked into a bundle is part of the plug-in, but each real folder (device and
// inode) is entered once, and a folder above the root counts as entered: link cycles and links to
// "/" end. Folders on the kernel's file systems (proc, sys, the devices) are visited but never
// entered. The walk is bounded in entries and depth, and stops as soon as the thread running it is
// asked to end (a juce::Thread's exit request, a thread-pool job's) or the caller's stop check says
// so. A folder's names are read whole and taken in byte order, so a cut walk always covers the same
// entries whatever order the file system lists them in. Any thread; one walk at a time per object.
struct PluginFileWalk
{
    struct Entry
    {
        const std::string& path;   // as reached from the root, links kept in it
        std::string_view relative; // below the root, without a leading "/"
        const struct stat& info;   // what the path names, links followed; zeroed for a dangling link
        int depth;                 // 1 for the root's children

        bool isFolder() const noexcept { return S_ISDIR (info.st_mode); }
        std::string_view name() const noexcept;
    };

    // Called for every entry but the root; for a folder the answer says whether to go into it
    // (ignored for files).
    using Visit = std::function<bool (const Entry&)>;

    enum class End
    {
        complete,
        cut,     // the entry or depth limit was reached: what was visited is a fixed part
        stopped, // the thread was asked to end, or the stop check said so
        missing  // the root is not a folder
    };

    static constexpr size_t defaultMaxEntries = 200000;
    static constexpr int defaultMaxDepth = 32;

    size_t maxEntries = defaultMaxEntries;
    int maxDepth = defaultMaxDepth;
    bool skipHidden = false;            // names beginning with "." (files and folders)
    bool endsWithThread = true;         // stop when the calling thread is asked to end
    std::function<bool()> shouldStop;   // asked before every entry

    End walk (const juce::File& root, const Visit& visit) const;

    // Entries visited by the last walk (the root not counted).
    size_t visitedEntries() const noexcept { return visited; }

    // Whether the walk would stop now: its thread asked to end (with endsWithThread) or its stop
    // check true. Work that follows a walk of many entries asks it too, so that it ends as promptly.
    bool isAskedToStop() const;

    // Whether the calling thread (a juce::Thread or a thread-pool job) has been asked to end.
    static bool currentThreadIsAskedToEnd();

private:
    mutable size_t visited = 0;
};
