// The walk of plug-in files: links followed into linked sample folders, each real folder once
// (link cycles and links to system folders end), the kernel's file systems never entered, bounded
// in entries and depth over names in byte order, stopped by its thread; and the fingerprints and
// the plug-in search built on it.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ScanTestSupport.h"

#include "plugins/PluginFileWalk.h"
#include "plugins/PluginInspection.h"
#include "plugins/PluginSounds.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace velmora::test;

namespace
{
bool makeLink (const juce::File& link, const juce::String& target)
{
    return link.getParentDirectory().createDirectory() && ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

bool makeFile (const juce::File& file, const juce::String& text = "x")
{
    return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
}

// "relative path" per entry ("/" after a folder's), in the order visited.
juce::StringArray walked (const PluginFileWalk& walk, const juce::File& root, PluginFileWalk::End& end)
{
    juce::StringArray seen;
    end = walk.walk (root, [&seen] (const PluginFileWalk::Entry& entry)
    {
        seen.add (juce::String (std::string (entry.relative)) + (entry.isFolder() ? "/" : ""));
        return true;
    });
    return seen;
}

// The entries below Contents/Resources.
juce::StringArray belowResources (const juce::StringArray& seen)
{
    juce::StringArray below;
    for (const auto& path : seen)
        if (path.startsWith ("Contents/Resources/") && path != "Contents/Resources/")
            below.add (path.fromFirstOccurrenceOf ("Contents/Resources/", false, false));
    return below;
}

class PluginFileWalkTest : public AppDataTest
{
protected:
    // A copy of a fixture plug-in bundle in a folder of its own under the scratch folder.
    juce::File bundle (const juce::String& name = "Velmora Test Synth")
    {
        const auto folder = appData().getChildFile ("plugins");
        EXPECT_TRUE (folder.createDirectory());
        const auto copy = copyBundle (name, folder);
        EXPECT_TRUE (copy.getChildFile ("Contents").isDirectory()) << "fixture plug-ins not built";
        return copy;
    }
};
} // namespace

// Trees with links in a real bundle: each walk ends, enters each real folder once and follows
// links to folders outside the bundle; the entries are exactly the ones a user would count.
TEST_F (PluginFileWalkTest, LinksAreFollowedIntoEachRealFolderOnce)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& resources, const juce::File& outside)> build;
        juce::StringArray expected; // below Contents/Resources
    };
    const Case cases[] = {
        { "two links back to the parent folder",
          [] (const juce::File& resources, const juce::File&)
          {
              ASSERT_TRUE (makeFile (resources.getChildFile ("sample.wav")));
              ASSERT_TRUE (makeLink (resources.getChildFile ("sub/a"), ".."));
              ASSERT_TRUE (makeLink (resources.getChildFile ("sub/b"), ".."));
          },
          { "sample.wav", "sub/" } },
        { "a linked folder that holds a link to itself, as /usr/bin/X11 -> .",
          [] (const juce::File& resources, const juce::File& outside)
          {
              ASSERT_TRUE (makeFile (outside.getChildFile ("system/bin/tool")));
              ASSERT_TRUE (makeLink (outside.getChildFile ("system/bin/X11"), "."));
              ASSERT_TRUE (makeLink (resources.getChildFile ("system"), outside.getChildFile ("system").getFullPathName()));
          },
          { "system/", "system/bin/", "system/bin/tool" } },
        { "a sample folder linked in twice, and a link to the bundle's root",
          [] (const juce::File& resources, const juce::File& outside)
          {
              ASSERT_TRUE (makeFile (outside.getChildFile ("samples/piano/c4.wav")));
              ASSERT_TRUE (makeLink (resources.getChildFile ("a-samples"), outside.getChildFile ("samples").getFullPathName()));
              ASSERT_TRUE (makeLink (resources.getChildFile ("b-samples"), outside.getChildFile ("samples").getFullPathName()));
              ASSERT_TRUE (makeLink (resources.getChildFile ("root"), "../.."));
          },
          { "a-samples/", "a-samples/piano/", "a-samples/piano/c4.wav" } },
        { "a dangling link and a link to a file",
          [] (const juce::File& resources, const juce::File& outside)
          {
              ASSERT_TRUE (makeFile (outside.getChildFile ("impulse.wav")));
              ASSERT_TRUE (makeLink (resources.getChildFile ("gone.wav"), outside.getChildFile ("nothing").getFullPathName()));
              ASSERT_TRUE (makeLink (resources.getChildFile ("impulse.wav"), outside.getChildFile ("impulse.wav").getFullPathName()));
          },
          { "gone.wav", "impulse.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto root = bundle();
        const auto resources = root.getChildFile ("Contents/Resources");
        const auto outside = appData().getChildFile ("outside");
        ASSERT_TRUE (outside.createDirectory());
        c.build (resources, outside);

        PluginFileWalk::End end;
        const auto seen = walked (PluginFileWalk(), root, end);
        EXPECT_EQ (end, PluginFileWalk::End::complete);
        EXPECT_EQ (belowResources (seen).joinIntoString ("|"), c.expected.joinIntoString ("|"));
        // The bundle's own files are there once each.
        const auto library = "Contents/x86_64-linux/Velmora Test Synth.so";
        int libraries = 0;
        for (const auto& path : seen)
            libraries += path == library ? 1 : 0;
        EXPECT_EQ (libraries, 1) << seen.joinIntoString ("\n");

        ASSERT_TRUE (root.deleteRecursively());
        ASSERT_TRUE (outside.deleteRecursively());
    }
}

// A link to the system's /usr (whose /usr/bin/X11 links back to /usr/bin): the walk ends, bounded,
// entering no folder twice; with the default limits it ends within seconds.
TEST_F (PluginFileWalkTest, ALinkToUsrEndsWithinItsLimits)
{
    if (! juce::File ("/usr/bin").isDirectory())
        GTEST_SKIP() << "no /usr/bin here";
    const auto root = appData().getChildFile ("System.vst3");
    ASSERT_TRUE (makeLink (root.getChildFile ("Contents/Resources/usr"), "/usr"));

    for (const size_t limit : { (size_t) 5000, PluginFileWalk::defaultMaxEntries })
    {
        SCOPED_TRACE (limit);
        PluginFileWalk walk;
        walk.maxEntries = limit;
        std::set<std::pair<dev_t, ino_t>> folders;
        bool twice = false;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto end = walk.walk (root, [&] (const PluginFileWalk::Entry& entry)
        {
            if (entry.isFolder())
                twice = twice || ! folders.insert ({ entry.info.st_dev, entry.info.st_ino }).second;
            return true;
        });
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 60000.0);
        EXPECT_NE (end, PluginFileWalk::End::stopped);
        EXPECT_LE (walk.visitedEntries(), limit);
        EXPECT_FALSE (twice);
        if (limit == 5000)
            EXPECT_EQ (end, PluginFileWalk::End::cut);
    }
}

// The limits: a walk cut by its entry limit covers the same entries every time (the first ones in
// name order), one cut by depth reports nothing deeper; both say they were cut.
TEST_F (PluginFileWalkTest, LimitsCutTheWalkAtAFixedPart)
{
    const auto root = appData().getChildFile ("Wide.vst3");
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (makeFile (root.getChildFile ("Contents/Resources/" + juce::String (i).paddedLeft ('0', 2) + ".wav")));
    juce::File deep = root.getChildFile ("Contents/Deep");
    for (int level = 0; level < 40; ++level)
        deep = deep.getChildFile ("d");
    ASSERT_TRUE (makeFile (deep.getChildFile ("bottom.wav")));

    {
        PluginFileWalk walk;
        walk.maxEntries = 10;
        PluginFileWalk::End end, again;
        const auto first = walked (walk, root, end);
        EXPECT_EQ (end, PluginFileWalk::End::cut);
        EXPECT_EQ (walk.visitedEntries(), 10u);
        EXPECT_EQ (first.size(), 10);
        // Name order: Contents, then Deep and its chain before Resources.
        EXPECT_EQ (first[0], "Contents/");
        EXPECT_EQ (first[1], "Contents/Deep/");
        EXPECT_EQ (walked (walk, root, again), first);
    }
    {
        PluginFileWalk walk;
        walk.maxDepth = 6;
        PluginFileWalk::End end;
        const auto seen = walked (walk, root, end);
        EXPECT_EQ (end, PluginFileWalk::End::cut);
        EXPECT_TRUE (seen.contains ("Contents/Deep/d/d/d/d/")) << seen.joinIntoString ("\n");
        EXPECT_FALSE (seen.contains ("Contents/Deep/d/d/d/d/d/")) << seen.joinIntoString ("\n");
        EXPECT_TRUE (seen.contains ("Contents/Resources/29.wav"));
    }
    {
        PluginFileWalk::End end;
        const auto seen = walked (PluginFileWalk(), root, end);
        EXPECT_EQ (end, PluginFileWalk::End::cut) << "40 levels are beyond the default depth";
        EXPECT_TRUE (seen.contains ("Contents/Resources/29.wav"));
    }
    {
        PluginFileWalk walk;
        walk.maxDepth = 64;
        PluginFileWalk::End end;
        const auto seen = walked (walk, root, end);
        EXPECT_EQ (end, PluginFileWalk::End::complete);
        EXPECT_EQ (seen.size(), 3 + 40 + 1 + 30); // three folders, the chain, its file, the samples
    }
}

// A folder of more names than the walk's limit: the names covered are the first ones in byte
// order, whatever order the file system lists them in (ext4's hash order, a memory file system's
// newest first), as the names were made in an order of their own.
TEST_F (PluginFileWalkTest, AFolderOfMoreNamesThanTheLimitIsCoveredInByteOrder)
{
    const auto root = appData().getChildFile ("Wide.vst3");
    const auto resources = root.getChildFile ("Contents/Resources");
    ASSERT_TRUE (resources.createDirectory());
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i)
    {
        // Made in an order that is neither byte order nor its reverse.
        const auto name = juce::String ((i * 7919) % 1500).paddedLeft ('0', 4) + ".wav";
        ASSERT_TRUE (makeFile (resources.getChildFile (name)));
        names.push_back (name.toStdString());
    }
    std::sort (names.begin(), names.end());

    PluginFileWalk walk;
    walk.maxEntries = 1000;
    PluginFileWalk::End end;
    const auto seen = walked (walk, root, end);
    EXPECT_EQ (end, PluginFileWalk::End::cut);
    ASSERT_EQ (seen.size(), 1000);
    EXPECT_EQ (seen[0], "Contents/");
    EXPECT_EQ (seen[1], "Contents/Resources/");
    for (int i = 2; i < seen.size(); ++i)
        ASSERT_EQ (seen[i].toStdString(), "Contents/Resources/" + names[(size_t) i - 2]) << "entry " << i;
}

// Links in a bundle to the kernel's file systems (/proc, /sys, and /dev where it is a mount of its
// own) are entries that are never entered; links to / and to the folder above the bundle (which
// hold the bundle) are cycles. The walk ends complete, and two walks give the same entries.
TEST_F (PluginFileWalkTest, TheKernelsFileSystemsAndTheFoldersAboveTheRootAreNotEntered)
{
    const auto root = appData().getChildFile ("Linked.vst3");
    const auto resources = root.getChildFile ("Contents/Resources");
    ASSERT_TRUE (makeFile (resources.getChildFile ("sample.wav")));
    juce::StringArray expected { "sample.wav" };
    struct stat rootFolder {}, devices {};
    const bool devicesMounted = ::stat ("/", &rootFolder) == 0 && ::stat ("/dev", &devices) == 0 && devices.st_dev != rootFolder.st_dev;
    for (const char* system : { "/proc", "/sys", "/dev" })
        if (juce::File (system).isDirectory() && (std::string (system) != "/dev" || devicesMounted))
        {
            ASSERT_TRUE (makeLink (resources.getChildFile (juce::String (system).substring (1)), system));
            expected.add (juce::String (system).substring (1) + "/");
        }
    expected.sort (false);
    ASSERT_TRUE (makeLink (resources.getChildFile ("everything"), "/"));
    ASSERT_TRUE (makeLink (resources.getChildFile ("above"), "../../.."));

    PluginFileWalk::End end, again;
    const auto seen = walked (PluginFileWalk(), root, end);
    EXPECT_EQ (end, PluginFileWalk::End::complete);
    EXPECT_EQ (belowResources (seen).joinIntoString ("|"), expected.joinIntoString ("|"));
    EXPECT_EQ (walked (PluginFileWalk(), root, again), seen);
    EXPECT_EQ (again, PluginFileWalk::End::complete);
}

// A walk stops at the next entry once asked: by its stop check, by the exit request of the
// juce::Thread it runs on, or by the removal of its thread-pool job. Each walk goes over a
// link to a cycle, which without the request would still end; the request comes from inside the
// walk after 20 entries, so the walk must stop at the 21st.
TEST_F (PluginFileWalkTest, AWalkStopsWhenItsThreadIsAskedToEnd)
{
    const auto root = appData().getChildFile ("Big.vst3");
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (makeFile (root.getChildFile ("Contents/Resources/" + juce::String (i).paddedLeft ('0', 3) + ".wav")));
    ASSERT_TRUE (makeLink (root.getChildFile ("Contents/Resources/loop"), ".."));

    struct Result
    {
        PluginFileWalk::End end = PluginFileWalk::End::complete;
        size_t visited = 0;
    };
    // Walks the bundle, calling `ask` after 20 entries.
    const auto walkAsking = [&root] (const std::function<void()>& ask, const std::function<bool()>& stopCheck)
    {
        PluginFileWalk walk;
        walk.shouldStop = stopCheck;
        size_t count = 0;
        Result result;
        result.end = walk.walk (root, [&] (const PluginFileWalk::Entry&)
        {
            if (++count == 20)
                ask();
            return true;
        });
        result.visited = walk.visitedEntries();
        return result;
    };

    struct Case
    {
        const char* name;
        std::function<Result()> run;
    };
    const Case cases[] = {
        { "its stop check",
          [&]
          {
              std::atomic<bool> stop { false };
              return walkAsking ([&] { stop = true; }, [&] { return stop.load(); });
          } },
        { "its juce::Thread's exit request",
          [&]
          {
              Result result;
              struct Walker : juce::Thread
              {
                  std::function<void()> body;
                  Walker() : juce::Thread ("walk") {}
                  void run() override { body(); }
              } walker;
              walker.body = [&] { result = walkAsking ([&] { walker.signalThreadShouldExit(); }, nullptr); };
              walker.startThread();
              EXPECT_TRUE (walker.waitForThreadToExit (30000));
              return result;
          } },
        { "the removal of its thread-pool job",
          [&]
          {
              Result result;
              juce::ThreadPool pool (1);
              juce::WaitableEvent finished;
              pool.addJob ([&]
              {
                  auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
                  result = walkAsking ([job] { job->signalJobShouldExit(); }, nullptr);
                  finished.signal();
              });
              EXPECT_TRUE (finished.wait (30000));
              return result;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = c.run();
        EXPECT_EQ (result.end, PluginFileWalk::End::stopped);
        EXPECT_EQ (result.visited, 20u);
    }

    PluginFileWalk::End end;
    EXPECT_EQ (walked (PluginFileWalk(), root, end).size(), 2 + 200); // the loop leads to a folder seen before
    EXPECT_EQ (end, PluginFileWalk::End::complete);
}

// The sound cache's fingerprint of a bundle with links: a file changed in a linked sample folder
// changes it, a cycle does not keep it from ending, and the message thread's bounded form gives
// the same fingerprint or none.
TEST_F (PluginFileWalkTest, FingerprintsFollowLinkedSampleFoldersAndEnd)
{
    const auto root = bundle();
    const auto samples = appData().getChildFile ("library/samples");
    const auto sample = samples.getChildFile ("piano/c4.wav");
    ASSERT_TRUE (makeFile (sample, "first"));
    ASSERT_TRUE (makeLink (root.getChildFile ("Contents/Resources/samples"), samples.getFullPathName()));
    ASSERT_TRUE (makeLink (root.getChildFile ("Contents/Resources/sub/a"), ".."));
    ASSERT_TRUE (makeLink (root.getChildFile ("Contents/Resources/sub/b"), ".."));
    const auto path = root.getFullPathName();

    const auto before = computeFileFingerprint (path);
    EXPECT_TRUE (before.startsWith ("v2:")) << before;
    EXPECT_EQ (computeFileFingerprint (path), before);

    size_t plenty = 1000;
    EXPECT_EQ (computeFileFingerprintWithin (path, plenty), before);
    EXPECT_LT (plenty, 1000u);
    EXPECT_GT (plenty, 900u);
    size_t few = 3;
    EXPECT_EQ (computeFileFingerprintWithin (path, few), "");
    EXPECT_EQ (few, 0u);

    ASSERT_TRUE (sample.replaceWithText ("second, longer"));
    const auto after = computeFileFingerprint (path);
    EXPECT_NE (after, before) << "a changed file of the linked sample folder";

    // Another modification time alone changes it too.
    const auto stamp = sample.getLastModificationTime();
    ASSERT_TRUE (sample.setLastModificationTime (stamp - juce::RelativeTime::hours (1)));
    EXPECT_NE (computeFileFingerprint (path), after);

    std::atomic<bool> stop { true };
    EXPECT_EQ (computeFileFingerprint (path, [&stop] { return stop.load(); }), "");
}

// A fingerprint asked to stop once its walk has visited every entry (the stop check asked once
// before the root's listing and once before each entry) gives none: the lines of a large bundle
// take longer to order than to list, and a thread asked to end must not finish that work. Never
// asked to stop, it gives the bundle's fingerprint.
TEST_F (PluginFileWalkTest, AFingerprintStoppedAfterItsWalkGivesNone)
{
    const auto root = appData().getChildFile ("Many.vst3");
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (makeFile (root.getChildFile ("Contents/Resources/" + juce::String (i) + ".wav")));
    PluginFileWalk counting;
    ASSERT_EQ (counting.walk (root, [] (const PluginFileWalk::Entry&) { return true; }), PluginFileWalk::End::complete);
    const auto walkAsks = 1 + counting.visitedEntries();
    ASSERT_EQ (walkAsks, 1u + 2u + 300u);

    const auto path = root.getFullPathName();
    const auto whole = computeFileFingerprint (path);
    ASSERT_TRUE (whole.startsWith ("v2:")) << whole;
    const auto stoppingAfter = [&path] (size_t asks)
    {
        size_t asked = 0;
        return computeFileFingerprint (path, [&asked, asks] { return ++asked > asks; });
    };
    for (const auto asks : { walkAsks, walkAsks / 2 })
        EXPECT_TRUE (stoppingAfter (asks).isEmpty()) << "stopped after " << asks << " asks: " << stoppingAfter (asks);
    EXPECT_EQ (stoppingAfter (std::numeric_limits<size_t>::max()), whole);
}

// The search for plug-in files in a plug-in folder holding a bundle, a link to a folder of further
// bundles, a link to /usr and a link back to the folder itself: it ends and finds each bundle by
// the path it was reached on, once.
TEST_F (PluginFileWalkTest, ThePluginSearchEndsAndFindsLinkedBundles)
{
    const auto folder = appData().getChildFile ("vst3");
    ASSERT_TRUE (folder.createDirectory());
    copyBundle ("Velmora Test Synth", folder);
    const auto elsewhere = appData().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    copyBundle ("Velmora Test Gain", elsewhere);
    ASSERT_TRUE (makeLink (folder.getChildFile ("more"), elsewhere.getFullPathName()));
    ASSERT_TRUE (makeLink (folder.getChildFile ("self"), "."));
    if (juce::File ("/usr").isDirectory())
        ASSERT_TRUE (makeLink (folder.getChildFile ("usr"), "/usr"));

    juce::FileSearchPath path;
    path.add (folder);
    juce::VST3PluginFormat format;
    const auto found = findPluginFiles (format, path, true);
    juce::StringArray inFolder; // whatever the system's /usr holds left out
    for (const auto& file : found)
        if (! file.startsWith (folder.getChildFile ("usr").getFullPathName() + "/"))
            inFolder.add (file);
    EXPECT_EQ (inFolder.joinIntoString ("\n"), folder.getChildFile ("Velmora Test Synth.vst3").getFullPathName() + "\n"
                                                   + folder.getChildFile ("more/Velmora Test Gain.vst3").getFullPathName());

    juce::StringArray bundles;
    for (const auto& c : findVst3Bundles (path, true))
        if (! c.path.startsWith (folder.getChildFile ("usr").getFullPathName() + "/"))
            bundles.add (c.name);
    EXPECT_EQ (bundles.joinIntoString ("|"), "Velmora Test Gain|Velmora Test Synth");
}
