#include "UpdateTestSupport.h"

#include "SpecialFiles.h"
#include "TestAppData.h"
#include "WriterlessPipe.h"
#include "core/AppData.h"

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace velmora::test;
using namespace velmora::test::update;

namespace
{
const char* newExecutable = "#!/bin/sh\nprintf new > \"$0.marker\"\n";

struct Reports
{
    std::vector<std::pair<double, juce::String>> progress;
    bool done = false, ok = false;
    juce::String message;
    size_t progressBeforeCompletion = 0;
};

int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// Each test stages into its own temporary folder (TMPDIR) with a throw-away signing key.
class UpdateStagingTest : public ::testing::Test
{
protected:
    UpdateStagingTest()
        : tmpEnv ("TMPDIR", temp.dir.getChildFile ("tmp").getFullPathName().toRawUTF8()),
          runtimeEnv ("XDG_RUNTIME_DIR", temp.dir.getChildFile ("run").getFullPathName().toRawUTF8())
    {
        juce::MessageManager::getInstance();
        temp.dir.getChildFile ("tmp").createDirectory();
        temp.dir.getChildFile ("run").createDirectory();
        UpdateManager::testing::setSigningPublicKey (key.publicBlock());
        const juce::ScopedLock guard (UpdateManager::relaunchState().lock);
        UpdateManager::relaunchState().stagedScriptPath = {};
    }

    ~UpdateStagingTest() override { UpdateManager::testing::setSigningPublicKey ({}); }

    juce::File updateRoot() const { return temp.dir.getChildFile ("run/VelmoraUpdate"); }

    juce::File onlyAttemptFolder() const
    {
        const auto folders = updateRoot().findChildFiles (juce::File::findDirectories, false);
        EXPECT_EQ (folders.size(), 1);
        return folders.isEmpty() ? juce::File() : folders.getFirst();
    }

    UpdateManager::UpdateInfo release (const std::vector<ArchiveEntry>& entries)
    {
        const auto archive = temp.dir.getNonexistentChildFile ("release", ".zip");
        EXPECT_TRUE (makeArchive (archive, entries));
        UpdateManager::UpdateInfo info;
        info.version = "1.2";
        info.url = juce::URL (archive).toString (false);
        info.sha256 = sha256Of (archive);
        info.signature = key.signBase64 (archive, info.version);
        info.fromOverrideFeed = true;
        info.size = archive.getSize();
        return info;
    }

    Reports install (const UpdateManager::UpdateInfo& info)
    {
        auto reports = std::make_shared<Reports>();
        UpdateManager::installUpdateAsync (
            info,
            [reports] (double p, juce::String s) { reports->progress.emplace_back (p, s); },
            [reports] (bool ok, juce::String message)
            {
                reports->done = true;
                reports->ok = ok;
                reports->message = message;
                reports->progressBeforeCompletion = reports->progress.size();
            });
        EXPECT_TRUE (pumpUntil ([&] { return reports->done; }));
        // Late progress reports would arrive after the completion.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return *reports;
    }

    TempDir temp { "velmora-update-staging" };
    ScopedEnv tmpEnv, runtimeEnv;
    SigningKey key;
};
} // namespace

TEST_F (UpdateStagingTest, PackageInOneTopLevelFolderIsStaged)
{
    const auto info = release ({ { "pkg/", "" },
                                 { "pkg/Velmora", newExecutable, "755" },
                                 { "pkg/..a/notes.txt", "dots at the start of a name are fine" },
                                 { "pkg/data.txt", "new" } });
    const auto reports = install (info);
    ASSERT_TRUE (reports.ok) << reports.message;
    EXPECT_TRUE (reports.message.isEmpty());

    // Reports in the order of the status words, "Ready to restart" last and before the completion.
    juce::StringArray words;
    for (const auto& [p, s] : reports.progress)
        if (words.isEmpty() || words[words.size() - 1] != s)
            words.add (s);
    EXPECT_EQ (words.joinIntoString (","), "Downloading,Verifying,Extracting,Installing,Ready to restart");
    EXPECT_EQ (reports.progress.back(), std::make_pair (1.0, juce::String ("Ready to restart")));
    EXPECT_EQ (reports.progressBeforeCompletion, reports.progress.size());

    const auto folder = onlyAttemptFolder();
    EXPECT_EQ (folder.getFileName().length(), 32);
    EXPECT_TRUE (folder.getFileName().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (modeOf (updateRoot()), 0700);
    EXPECT_EQ (modeOf (folder), 0700);

    const auto script = folder.getChildFile ("apply-update.sh");
    {
        const juce::ScopedLock guard (UpdateManager::relaunchState().lock);
        EXPECT_EQ (UpdateManager::relaunchState().stagedScriptPath, script.getFullPathName());
    }
    const auto text = script.loadFileAsString();
    EXPECT_TRUE (text.contains ("source='" + folder.getChildFile ("extract/pkg").getFullPathName() + "'\n"));
    EXPECT_TRUE (folder.getChildFile ("extract/pkg/..a/notes.txt").existsAsFile());
    EXPECT_EQ (modeOf (folder.getChildFile ("extract/pkg/Velmora")) & 0100, 0100);

    // A second attempt uses a folder of its own.
    ASSERT_TRUE (install (info).ok);
    EXPECT_EQ (updateRoot().findChildFiles (juce::File::findDirectories, false).size(), 2);
}

TEST_F (UpdateStagingTest, ExecutableAtTheRootInstallsTheWholeArchive)
{
    // Stored without an execute bit: staging makes the package's executable runnable.
    const auto reports = install (release ({ { "sub/Velmora", "deeper copy" }, { "Velmora", newExecutable, "644" } }));
    ASSERT_TRUE (reports.ok) << reports.message;
    const auto folder = onlyAttemptFolder();
    EXPECT_TRUE (folder.getChildFile ("apply-update.sh").loadFileAsString()
                     .contains ("source='" + folder.getChildFile ("extract").getFullPathName() + "'\n"));
    EXPECT_EQ (modeOf (folder.getChildFile ("extract/Velmora")) & 0100, 0100);
}

TEST_F (UpdateStagingTest, UnsafeEntryRejectsTheWholeArchiveBeforeExtraction)
{
    struct Case { ArchiveEntry entry; const char* why; };
    const Case cases[] = {
        { { "../x", "escape" }, "parent segment" },
        { { "a\\..\\b", "escape" }, "parent segment with backslashes" },
        { { "/abs", "absolute" }, "absolute path" },
        { { "c:x", "drive" }, "colon" },
        { { "link", "", "", "/etc" }, "symbolic link" },
    };
    for (const auto& c : cases)
    {
        updateRoot().deleteRecursively (false);
        const auto reports = install (release ({ { "Velmora", newExecutable, "755" }, { "data.txt", "first" }, c.entry }));
        EXPECT_FALSE (reports.ok) << c.why;
        EXPECT_EQ (reports.message, "The update archive contains an unsafe path.") << c.why;
        EXPECT_FALSE (updateRoot().exists()) << c.why << ": nothing was extracted and the attempt is gone";
    }
}

// A refused or failed attempt leaves nothing in the runtime folder: neither the archive nor the
// extraction folder nor the update folder itself.
TEST_F (UpdateStagingTest, RefusedOrFailedAttemptsLeaveNothing)
{
    const auto good = release ({ { "Velmora", newExecutable, "755" } });
    auto wrongSum = good;
    wrongSum.sha256 = juce::String::repeatedString ("a", 64);
    auto unsignedRelease = good;
    unsignedRelease.signature = {};
    auto older = good;
    older.version = "0.9";
    older.signature = key.signBase64 (juce::URL (good.url).getLocalFile(), older.version);
    auto missing = good;
    missing.url = juce::URL (temp.dir.getChildFile ("no-such.zip")).toString (false);

    const std::vector<std::pair<const char*, UpdateManager::UpdateInfo>> cases {
        { "checksum mismatch", wrongSum },
        { "not signed", unsignedRelease },
        { "not newer", older },
        { "download fails", missing },
        { "no executable inside", release ({ { "readme.txt", "no program" } }) },
    };
    const auto runtime = temp.dir.getChildFile ("run");
    for (const auto& [why, info] : cases)
    {
        const auto reports = install (info);
        EXPECT_FALSE (reports.ok) << why;
        EXPECT_EQ (runtime.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles)
                       + runtime.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0)
            << why << ": " << reports.message;
    }

    EXPECT_TRUE (install (good).ok);
    EXPECT_EQ (updateRoot().getNumberOfChildFiles (juce::File::findDirectories), 1) << "a staged update stays for the restart";
}

TEST_F (UpdateStagingTest, ChecksumAndSignatureFailures)
{
    auto info = release ({ { "Velmora", newExecutable, "755" } });
    const auto computed = info.sha256.toLowerCase();

    auto wrong = info;
    wrong.sha256 = juce::String::repeatedString ("A", 64);
    EXPECT_EQ (install (wrong).message,
               "Update rejected: checksum mismatch (expected " + juce::String::repeatedString ("A", 64) + ", got " + computed + ").");

    auto upper = info;
    upper.sha256 = computed.toUpperCase();
    EXPECT_TRUE (install (upper).ok);

    const juce::String signatureMessage = "Update rejected: the downloaded Velmora is not validly signed.";
    const SigningKey otherKey;
    auto foreign = info;
    foreign.signature = otherKey.signBase64 (juce::URL (info.url).getLocalFile(), info.version);
    EXPECT_EQ (install (foreign).message, signatureMessage);

    auto unsigned_ = info;
    unsigned_.signature = {};
    EXPECT_EQ (install (unsigned_).message, signatureMessage);

    auto garbled = info;
    garbled.signature = "not base64!";
    EXPECT_EQ (install (garbled).message, signatureMessage);

    // This build has no signing key: nothing is accepted without one.
    UpdateManager::testing::setSigningPublicKey ({});
    EXPECT_EQ (install (info).message, signatureMessage);
}

TEST_F (UpdateStagingTest, PackageWithoutTheExecutableOrWithBadMetadata)
{
    EXPECT_EQ (install (release ({ { "velmora", "wrong case" }, { "Velmora.exe", "windows" } })).message,
               "No Velmora was found inside the downloaded update.");

    auto invalid = release ({ { "Velmora", newExecutable, "755" } });
    invalid.sha256 = "abc";
    const auto reports = install (invalid);
    EXPECT_EQ (reports.message, "The release metadata is incomplete or invalid.");
    EXPECT_TRUE (reports.progress.empty());
}

TEST_F (UpdateStagingTest, SharedUpdateFolderMustBePrivate)
{
    const auto info = release ({ { "Velmora", newExecutable, "755" } });

    ASSERT_TRUE (updateRoot().createDirectory());
    ::chmod (updateRoot().getFullPathName().toRawUTF8(), 0755);
    auto reports = install (info);
    EXPECT_FALSE (reports.ok);
    EXPECT_TRUE (reports.message.startsWith ("The update folder cannot be used safely: ")) << reports.message;
    EXPECT_EQ (updateRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A link planted in its place is not followed.
    updateRoot().deleteRecursively (false);
    const auto elsewhere = temp.dir.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0700);
    ASSERT_TRUE (elsewhere.createSymbolicLink (updateRoot(), true));
    reports = install (info);
    EXPECT_TRUE (reports.message.startsWith ("The update folder cannot be used safely: ")) << reports.message;
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The signature covers the version with the archive: neither an archive signed for an older (or
// the running) version nor a version line changed after signing gets through.
TEST_F (UpdateStagingTest, TheSignedVersionMustBeTheOfferedOneAndNewer)
{
    const auto signedOld = release ({ { "Velmora", newExecutable, "755" } });
    const auto archive = juce::URL (signedOld.url).getLocalFile();

    auto older = signedOld;
    older.version = "0.9";
    older.signature = key.signBase64 (archive, older.version);
    auto reports = install (older);
    EXPECT_EQ (reports.message, "Update rejected: the signed version 0.9 is not newer than this Velmora (1.0.0).");

    auto same = signedOld;
    same.version = "1.0.0";
    same.signature = key.signBase64 (archive, same.version);
    EXPECT_EQ (install (same).message, "Update rejected: the signed version 1.0.0 is not newer than this Velmora (1.0.0).");

    // Signed for 0.9, offered as 9.0 by a changed feed line.
    auto relabelled = older;
    relabelled.version = "9.0";
    EXPECT_EQ (install (relabelled).message, "Update rejected: the downloaded Velmora is not validly signed.");
    EXPECT_EQ (updateRoot().getNumberOfChildFiles (juce::File::findFiles, "*.sh"), 0);

    EXPECT_TRUE (install (signedOld).ok);
}

// Another local user who made the old shared name first does not block anything: the staging
// base is this user's runtime folder, else the application-data folder.
TEST_F (UpdateStagingTest, AnotherUsersSharedFolderDoesNotBlock)
{
    const auto shared = temp.dir.getChildFile ("tmp/VelmoraUpdate");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0755), 0);
    if (::geteuid() == 0)
        ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    const auto info = release ({ { "Velmora", newExecutable, "755" } });
    auto reports = install (info);
    ASSERT_TRUE (reports.ok) << reports.message;
    EXPECT_TRUE (onlyAttemptFolder().isAChildOf (temp.dir.getChildFile ("run")));

    // Without a runtime folder the application-data folder holds the attempts.
    velmora::test::ScopedAppData appData;
    ScopedEnv noRuntime ("XDG_RUNTIME_DIR", nullptr);
    EXPECT_TRUE (UpdateManager::getTempFolder().isAChildOf (appDataDirectory().getChildFile ("VelmoraUpdate")));
    reports = install (info);
    ASSERT_TRUE (reports.ok) << reports.message;
    EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (UpdateStagingTest, DownloadFromAReleaseServer)
{
    const auto served = temp.dir.getChildFile ("served");
    served.createDirectory();
    juce::MemoryBlock body (200000);
    for (size_t i = 0; i < body.getSize(); ++i)
        body[i] = (char) (i * 7);
    served.getChildFile ("big.bin").replaceWithData (body.getData(), body.getSize());
    ReleaseServer server (served);
    ASSERT_TRUE (server.isRunning());

    auto download = [&] (const juce::String& path, std::vector<std::pair<double, juce::String>>& progress)
    {
        const auto target = temp.dir.getChildFile ("dl/update.zip");
        juce::String error;
        const bool ok = UpdateManager::downloadToTempFile (server.url (path), target, (juce::int64) body.getSize(),
                                                           [&progress] (double p, juce::String s) { progress.emplace_back (p, s); },
                                                           error);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return std::make_tuple (ok, error, target);
    };

    std::vector<std::pair<double, juce::String>> progress;
    auto [ok, error, target] = download ("/missing", progress);
    EXPECT_FALSE (ok);
    EXPECT_EQ (error, "Download failed with HTTP status 404.");

    std::tie (ok, error, target) = download ("/empty", progress);
    EXPECT_FALSE (ok);
    EXPECT_EQ (error, "Download produced an empty file.");
    EXPECT_FALSE (target.exists());

    progress.clear();
    std::tie (ok, error, target) = download ("/nolength/big.bin", progress);
    ASSERT_TRUE (ok) << error;
    EXPECT_EQ (target.getSize(), (juce::int64) body.getSize());
    ASSERT_GE (progress.size(), 3u);
    for (size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_EQ (progress[i], std::make_pair (-1.0, juce::String ("Downloading")));
    EXPECT_EQ (progress.back(), std::make_pair (1.0, juce::String ("Downloading")));

    progress.clear();
    std::tie (ok, error, target) = download ("/big.bin", progress);
    ASSERT_TRUE (ok) << error;
    ASSERT_GE (progress.size(), 3u);
    EXPECT_EQ (progress.front().first, 0.0);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE (progress[i].first, progress[i - 1].first);
    EXPECT_EQ (progress.back(), std::make_pair (1.0, juce::String ("Downloading")));

    progress.clear();
    std::tie (ok, error, target) = download ("/missing", progress);
    EXPECT_TRUE (progress.empty());
}

// The feed states the archive's size; a body longer than that, from the release server or from a
// file URL, is refused with "too large" before more than the stated bytes reach the disk, and the
// partial file is gone. What is no regular file is refused at once with its kind.
TEST_F (UpdateStagingTest, DownloadLongerThanTheFeedStatesIsRefusedBeforeItFillsTheDisk)
{
    const auto served = temp.dir.getChildFile ("served");
    served.createDirectory();
    juce::MemoryBlock body (200001);
    body.fillWith (7);
    served.getChildFile ("big.bin").replaceWithData (body.getData(), body.getSize());
    ReleaseServer server (served);
    ASSERT_TRUE (server.isRunning());

    const auto sparse = temp.dir.getChildFile ("sparse.zip");
    ASSERT_TRUE (sparse.create().wasOk());
    ASSERT_EQ (::truncate (sparse.getFullPathName().toRawUTF8(), (off_t) 64 << 20), 0);

    const juce::String refusal = "Update rejected: the download is too large (more than 200000 bytes) for the size the update feed states.";
    struct Case { const char* why; juce::String url; };
    const Case cases[] = {
        { "announced length one byte over", server.url ("/big.bin") },
        { "no length, one byte over", server.url ("/nolength/big.bin") },
        { "an endless body", server.url ("/endless") },
        { "a 64 MiB file URL", juce::URL (sparse).toString (false) },
    };
    const auto target = temp.dir.getChildFile ("dl/update.zip");
    for (const auto& c : cases)
    {
        std::atomic<bool> done { false };
        std::atomic<juce::int64> largest { 0 };
        std::thread watcher ([&]
        {
            while (! done)
            {
                largest = juce::jmax (largest.load(), target.getSize());
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
        juce::String error;
        const auto started = std::chrono::steady_clock::now();
        const bool ok = UpdateManager::downloadToTempFile (c.url, target, 200000, {}, error);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        done = true;
        watcher.join();
        EXPECT_FALSE (ok) << c.why << ": a body longer than the feed states was taken (" << target.getSize() << " bytes)";
        EXPECT_EQ (error, refusal) << c.why;
        EXPECT_LE (largest.load(), 200000) << c.why << ": more than the stated size reached the disk";
        EXPECT_FALSE (target.exists()) << c.why << ": the partial download was kept";
        EXPECT_LT (seconds, 5.0) << c.why;
        target.deleteFile();
    }

    // The exact stated size is taken.
    juce::String error;
    EXPECT_TRUE (UpdateManager::downloadToTempFile (server.url ("/big.bin"), target, 200001, {}, error)) << error;
    EXPECT_EQ (target.getSize(), 200001);
}

TEST_F (UpdateStagingTest, PackageUrlNamingNoRegularFileIsRefusedWithItsKind)
{
    using velmora::test::SpecialFileKind;
    struct Case { SpecialFileKind kind; const char* expected; };
    const Case cases[] = {
        { SpecialFileKind::pipe, "not a regular file (a named pipe)" },
        { SpecialFileKind::socket, "not a regular file (a socket)" },
        { SpecialFileKind::deviceLink, "not a regular file (a character device)" },
    };
    // A short folder of the test's own: a socket's path must fit in sun_path.
    const auto target = temp.dir.getChildFile ("dl/update.zip");
    for (const auto& c : cases)
    {
        const auto at = temp.dir.getChildFile ("p.zip");
        const int made = velmora::test::makeSpecialFile (c.kind, at);
        ASSERT_GE (made, 0) << c.expected;
        velmora::test::PipeReleaser releaser (at);
        releaser.arm (0);
        juce::String error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE (UpdateManager::downloadToTempFile (juce::URL (at).toString (false), target, 200000, {}, error));
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 1.0) << c.expected;
        EXPECT_EQ (error, juce::String ("Could not read the update package: ") + c.expected + ".");
        releaser.end();
        EXPECT_FALSE (releaser.waitedOn.load()) << "the download waited on the named pipe";
        if (made > 0)
            ::close (made);
        ::unlink (at.getFullPathName().toRawUTF8());
    }
}

// The toolbar's road: the entry's stated size bounds the download of the staging.
TEST_F (UpdateStagingTest, InstallRefusesAnArchiveLongerThanItsStatedSize)
{
    auto info = release ({ { "Velmora", newExecutable, "755" } });
    const auto actual = info.size;
    info.size = actual - 1;
    const auto reports = install (info);
    EXPECT_FALSE (reports.ok);
    EXPECT_EQ (reports.message, "Update rejected: the download is too large (more than " + juce::String (actual - 1)
                                    + " bytes) for the size the update feed states.");
    EXPECT_FALSE (updateRoot().exists()) << "the refused attempt left its folder";

    info.size = actual;
    EXPECT_TRUE (install (info).ok);
}
