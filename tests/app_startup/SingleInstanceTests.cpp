#include "platform/SingleInstance.h"
#include "platform/UrlSchemeRegistration.h"
#include "model/AtomicFile.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::String uniqueName()
{
    return "VelmoraTest-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
}

bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 200 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return condition();
}
// Stands in for a primary: takes the instance lock and listens on the socket (backlog 8), without
// accepting anything itself.
bool holdLockAndListen (const juce::File& socket, int& lockFd, int& listenFd)
{
    lockFd = ::open ((socket.getFullPathName() + ".lock").toRawUTF8(), O_RDWR | O_CREAT, 0600);
    if (lockFd < 0 || ::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    listenFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy (addr.sun_path, socket.getFullPathName().toRawUTF8(), sizeof (addr.sun_path) - 1);
    ::unlink (addr.sun_path);
    return ::bind (listenFd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0 && ::listen (listenFd, 8) == 0;
}
} // namespace

TEST (SingleInstance, SecondStartIsForwardedToTheFirst)
{
    const auto name = uniqueName();
    std::mutex m;
    juce::StringArray received;

    SingleInstance first (name);
    ASSERT_EQ (first.forwardOrListen ("", [&] (const juce::String& s) { std::lock_guard<std::mutex> l (m); received.add (s); }),
               SingleInstance::Outcome::becamePrimary);

    struct stat st {};
    ASSERT_EQ (::stat (SingleInstance::runtimeFolder().getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    {
        SingleInstance second (name);
        EXPECT_EQ (second.forwardOrListen ("/tmp/a b.vlmx --settings plugins", nullptr), SingleInstance::Outcome::forwarded);
    }
    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (m); return received.size() == 1; }));
    EXPECT_EQ (received[0], "/tmp/a b.vlmx --settings plugins");
}

static int connectRaw (const juce::File& socket)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy (addr.sun_path, socket.getFullPathName().toRawUTF8(), sizeof (addr.sun_path) - 1);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Idle or slow clients are served on their own: they hold up neither each other nor the next start.
TEST (SingleInstance, IdleConnectionsDoNotBlockTheNextStart)
{
    const auto name = uniqueName();
    std::mutex m;
    juce::StringArray received;
    SingleInstance first (name);
    ASSERT_EQ (first.forwardOrListen ("", [&] (const juce::String& s) { std::lock_guard<std::mutex> l (m); received.add (s); }),
               SingleInstance::Outcome::becamePrimary);

    const int idle1 = connectRaw (first.socketFile());
    const int idle2 = connectRaw (first.socketFile());
    ASSERT_GE (idle1, 0);
    ASSERT_GE (idle2, 0);
    const uint32_t partial = 100;
    ASSERT_EQ (::write (idle2, &partial, 2), 2); // half a length, then nothing

    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        SingleInstance third (name);
        third.setForwardTimeout (3000);
        EXPECT_EQ (third.forwardOrListen ("--third", nullptr), SingleInstance::Outcome::forwarded);
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, (double) SingleInstance::readTimeoutMs);
    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (m); return received.contains ("--third"); }));
    ::close (idle1);
    ::close (idle2);
}

// Many idle and slowly dripping connections: each is served with its own deadline, the next
// start is acknowledged at once, and a start that met a full primary retries until it is.
TEST (SingleInstance, ManyIdleAndDrippingConnectionsDoNotLoseTheNextStart)
{
    const auto name = uniqueName();
    std::mutex m;
    juce::StringArray received;
    SingleInstance first (name);
    ASSERT_EQ (first.forwardOrListen ("", [&] (const juce::String& s) { std::lock_guard<std::mutex> l (m); received.add (s); }),
               SingleInstance::Outcome::becamePrimary);

    std::vector<int> idle;
    for (int i = 0; i < 32; ++i)
    {
        idle.push_back (connectRaw (first.socketFile()));
        ASSERT_GE (idle.back(), 0);
    }
    // Eight more drip a message one byte every 100 ms: each is read as it arrives and finishes.
    std::vector<int> dripping;
    for (int i = 0; i < 8; ++i)
        dripping.push_back (connectRaw (first.socketFile()));
    std::atomic<bool> stop { false };
    std::thread dripper ([&]
    {
        const std::string message = "drip";
        const uint32_t size = (uint32_t) message.size();
        std::string bytes (reinterpret_cast<const char*> (&size), sizeof (size));
        bytes += message;
        for (size_t b = 0; b < bytes.size() && ! stop; ++b)
        {
            for (int fd : dripping)
                (void) ::send (fd, bytes.data() + b, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        SingleInstance second (name);
        EXPECT_EQ (second.forwardOrListen ("/tmp/song.vlmx", nullptr), SingleInstance::Outcome::forwarded);
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 500.0);
    dripper.join();
    ASSERT_TRUE (waitFor ([&] { std::lock_guard<std::mutex> l (m); return received.contains ("/tmp/song.vlmx") && received.size() == 9; }))
        << received.joinIntoString (", ");
    for (int fd : idle)
        ::close (fd);
    for (int fd : dripping)
        ::close (fd);
}

// A primary that drops connections unanswered (full, or still starting) is tried again until it
// acknowledges; the start gives up only after its time-out (5 s by default).
TEST (SingleInstance, UnansweredConnectionsAreRetriedUntilAcknowledged)
{
    const auto name = uniqueName();
    const auto socket = SingleInstance (name).socketFile();
    int lockFd = -1, listenFd = -1;
    ASSERT_TRUE (holdLockAndListen (socket, lockFd, listenFd));

    std::atomic<int> dropped { 0 };
    std::thread primary ([&]
    {
        for (;;)
        {
            const int client = ::accept (listenFd, nullptr, nullptr);
            if (client < 0)
                return;
            if (dropped < 3)
            {
                ++dropped;
                ::close (client);
                continue;
            }
            // Answers only once the whole message (length prefix, then text) has arrived, as the
            // real primary does; the client's two writes may arrive apart.
            std::uint32_t size = 0;
            std::string text;
            if (::recv (client, &size, sizeof (size), MSG_WAITALL) == (ssize_t) sizeof (size) && size < 4096)
            {
                text.resize (size);
                if (::recv (client, text.data(), size, MSG_WAITALL) == (ssize_t) size)
                    (void) ::send (client, "k", 1, MSG_NOSIGNAL);
            }
            ::close (client);
            if (text == "--second")
                return;
            continue;
        }
    });

    {
        SingleInstance second (name);
        EXPECT_EQ (second.forwardOrListen ("--second", nullptr), SingleInstance::Outcome::forwarded);
    }
    primary.join();
    EXPECT_EQ (dropped, 3);

    // Nobody answers any more: the default time-out of 5 s, then the start gives up.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        SingleInstance third (name);
        EXPECT_EQ (third.forwardOrListen ("--third", nullptr), SingleInstance::Outcome::primaryBusy);
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (elapsed, 4900.0);
    EXPECT_LT (elapsed, 6500.0);
    ::close (listenFd);
    ::close (lockFd);
}

// The lock decides who is primary: a start that cannot take it never binds or removes the socket,
// however long the holder takes to answer.
TEST (SingleInstance, StartWithoutTheLockIsNeverPrimary)
{
    const auto name = uniqueName();
    const auto socket = SingleInstance (name).socketFile();

    // A primary that holds the lock and a listening socket but never answers.
    int lockFd = -1, listenFd = -1;
    ASSERT_TRUE (holdLockAndListen (socket, lockFd, listenFd));

    {
        SingleInstance second (name);
        second.setForwardTimeout (300);
        EXPECT_EQ (second.forwardOrListen ("--second", nullptr), SingleInstance::Outcome::primaryBusy);
    }

    // Not even listening yet (the holder is between taking the lock and binding): still not primary.
    ::close (listenFd);
    ::unlink (socket.getFullPathName().toRawUTF8());
    ASSERT_TRUE (juce::File (socket).create());
    {
        SingleInstance third (name);
        third.setForwardTimeout (300);
        EXPECT_EQ (third.forwardOrListen ("--third", nullptr), SingleInstance::Outcome::primaryBusy);
    }
    EXPECT_TRUE (socket.existsAsFile()) << "a start without the lock removed the socket";

    // Once the holder is gone, the next start takes over.
    ::close (lockFd);
    SingleInstance fourth (name);
    EXPECT_EQ (fourth.forwardOrListen ("", nullptr), SingleInstance::Outcome::becamePrimary);
}

TEST (SingleInstance, StaleSocketIsTakenOver)
{
    const auto name = uniqueName();
    {
        SingleInstance first (name);
        ASSERT_EQ (first.forwardOrListen ("", nullptr), SingleInstance::Outcome::becamePrimary);
        // Leave a stale socket file behind as a crashed process would.
        first.socketFile().getParentDirectory().getChildFile ("keep").deleteFile();
    }
    const juce::File socket = SingleInstance (name).socketFile();
    juce::File (socket).create();
    SingleInstance again (name);
    EXPECT_EQ (again.forwardOrListen ("", nullptr), SingleInstance::Outcome::becamePrimary);
}

TEST (SingleInstance, OtherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";

    const auto name = uniqueName();
    std::atomic<int> messages { 0 };
    SingleInstance first (name);
    ASSERT_EQ (first.forwardOrListen ("", [&] (const juce::String&) { ++messages; }), SingleInstance::Outcome::becamePrimary);
    const auto socketPath = first.socketFile().getFullPathName().toStdString();

    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (10);
        // The other user cannot even reach the private folder; try the socket directly anyway.
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::strncpy (addr.sun_path, socketPath.c_str(), sizeof (addr.sun_path) - 1);
        const bool connected = ::connect (fd, reinterpret_cast<sockaddr*> (&addr), sizeof (addr)) == 0;
        if (connected)
        {
            const uint32_t size = 4;
            (void) ::write (fd, &size, sizeof (size));
            (void) ::write (fd, "evil", 4);
            char ack = 0;
            const auto n = ::read (fd, &ack, 1);
            ::_exit (n == 1 ? 2 : 1);
        }
        ::_exit (0);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_NE (WEXITSTATUS (status), 2) << "another user's message was accepted";
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (messages.load(), 0);
}

TEST (UrlScheme, RegistersAndRespectsOtherInstallations)
{
    const auto writeText = [] (const juce::File& file, const juce::String& text) { return writeTextFileAtomically (file, text); };
    velmora::test::ScopedAppData scratch;
    const auto home = scratch.folder();
    velmora::test::ScopedEnv data ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8());
    velmora::test::ScopedEnv config ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8());

    const auto exe = home.getChildFile ("bin dir/Velmora");
    exe.create();
    EXPECT_TRUE (UrlSchemeRegistration::registerOrRefresh (exe, writeText));
    const auto entry = UrlSchemeRegistration::desktopEntryFile().loadFileAsString();
    EXPECT_TRUE (entry.contains ("MimeType=x-scheme-handler/velmora;"));
    EXPECT_EQ (UrlSchemeRegistration::registeredProgram(), exe.getFullPathName());
    EXPECT_TRUE (UrlSchemeRegistration::mimeAppsFile().loadFileAsString()
                     .contains ("x-scheme-handler/velmora=velmora-url-handler.desktop"));

    // Same program: refreshed. Another existing program: left alone. A vanished program: taken over.
    EXPECT_TRUE (UrlSchemeRegistration::registerOrRefresh (exe, writeText));
    const auto otherExe = home.getChildFile ("other/Velmora");
    otherExe.create();
    EXPECT_FALSE (UrlSchemeRegistration::registerOrRefresh (otherExe, writeText));
    EXPECT_EQ (UrlSchemeRegistration::registeredProgram(), exe.getFullPathName());
    exe.deleteFile();
    EXPECT_TRUE (UrlSchemeRegistration::registerOrRefresh (otherExe, writeText));
    EXPECT_EQ (UrlSchemeRegistration::registeredProgram(), otherExe.getFullPathName());
}
