#include "TestAppData.h"

#include "FakeClipboardOwner.h"

#include "model/ClipboardImport.h"
#include "platform/X11Clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace velmora::test;
using velmora::platform::X11Clipboard;

namespace
{
// A child process started from an argv array (no shell); stopped by its own id.
class ChildProcess final
{
public:
    explicit ChildProcess (const std::vector<std::string>& args, bool pipeStdout = false)
    {
        int fds[2] = { -1, -1 };
        if (pipeStdout && ::pipe (fds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        if (pipeStdout)
        {
            posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
            posix_spawn_file_actions_addclose (&actions, fds[0]);
            posix_spawn_file_actions_addclose (&actions, fds[1]);
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);

        if (pipeStdout)
        {
            ::close (fds[1]);
            out = fds[0];
        }
    }

    ~ChildProcess()
    {
        stop();
        if (out >= 0)
            ::close (out);
    }

    bool isRunning()
    {
        return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0;
    }

    // One line of the child's standard output, or empty after the time-out.
    std::string readLine (int timeoutMs)
    {
        std::string line;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (out >= 0 && juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd fd { out, POLLIN, 0 };
            if (::poll (&fd, 1, 50) <= 0)
                continue;

            char c = 0;
            if (::read (out, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    void stop()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        for (int i = 0; i < 100; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
            {
                pid = -1;
                return;
            }
            juce::Thread::sleep (20);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int out = -1;
};

// A private X server, so that no other test on the shared display can touch this clipboard. It never
// resets: a reset when the last client leaves would turn away an xclip connecting at that moment.
// Falls back to the display of the environment when Xvfb cannot be started.
class PrivateDisplay final
{
public:
    PrivateDisplay()
    {
        server = std::make_unique<ChildProcess> (std::vector<std::string> {
            "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "320x240x24" }, true);

        const auto number = server->readLine (15000);
        if (! number.empty() && juce::String (number).containsOnly ("0123456789"))
            display = std::make_unique<ScopedEnv> ("DISPLAY", (":" + number).c_str());
        else
            server.reset();
    }

    // The server writes its number just before it takes clients: a client is tried until one gets
    // in, for up to 60 s (a limit that only ends a hang on a busy machine).
    bool usable() const
    {
        for (int tries = 0; tries < 1200; ++tries)
        {
            if (X11Clipboard().isOpen())
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

private:
    std::unique_ptr<ChildProcess> server;
    std::unique_ptr<ScopedEnv> display;
};

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

// Puts a file on the clipboard under one target through xclip, which serves it until stopped.
std::unique_ptr<ChildProcess> offerOnClipboard (const juce::File& content, const char* target)
{
    auto xclip = std::make_unique<ChildProcess> (std::vector<std::string> {
        "xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", content.getFullPathName().toStdString() });

    const bool offered = waitUntil ([&] { return X11Clipboard().getTargets().contains (target); });
    return offered ? std::move (xclip) : nullptr;
}

juce::MemoryBlock pngOf (int size, bool noise)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    juce::Random random (42);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelAt (x, y, noise ? juce::Colour (random.nextInt()) : juce::Colour ((juce::uint8) x, (juce::uint8) y, 90));

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

TEST (X11ClipboardUris, ParsesLocalFileUris)
{
    const auto list = juce::String (
        "# copied by a file manager\r\n"
        "file:///tmp/a.txt\r\n"
        "file://localhost/tmp/my%20file%C3%A9.txt\r\n"
        "file:/tmp/plus+sign.txt\n"
        "file://elsewhere.example/tmp/remote.txt\r\n"
        "https://example.com/x.png\r\n"
        "file:///tmp/nul%00byte\r\n"
        "file:relative.txt\r\n"
        "\r\n");

    juce::StringArray expected;
    expected.add ("/tmp/a.txt");
    expected.add (juce::String::fromUTF8 ("/tmp/my file\xc3\xa9.txt"));
    expected.add ("/tmp/plus+sign.txt");
    EXPECT_EQ (X11Clipboard::parseUriList (list), expected);
}

// One test, so that no two cases share the clipboard at the same time.
TEST (ClipboardImportX11, PastedFilesAndImagesBecomeAttachments)
{
    ScopedAppData appData;
    PrivateDisplay display;
    ASSERT_TRUE (display.usable()) << "no X display (run under xvfb-run, with Xvfb installed)";

    const auto folder = appData.folder().getChildFile ("pasted-attachments");
    const auto source = appData.folder().getChildFile ("source");
    ASSERT_TRUE (source.createDirectory().wasOk());

    {
        SCOPED_TRACE ("empty clipboard");
        EXPECT_TRUE (ClipboardImport (folder).isEmpty());
        EXPECT_FALSE (folder.exists());
    }

    {
        SCOPED_TRACE ("PNG image, pasted twice");
        const auto png = source.getChildFile ("in.png");
        const auto bytes = pngOf (24, false);
        ASSERT_TRUE (png.replaceWithData (bytes.getData(), bytes.getSize()));

        auto xclip = offerOnClipboard (png, "image/png");
        ASSERT_NE (xclip, nullptr) << "xclip did not take the clipboard";

        const auto first = ClipboardImport (folder);
        ASSERT_EQ (first.size(), 1);
        EXPECT_EQ (first[0], folder.getChildFile ("pasted-image.png"));
        EXPECT_EQ (bytesOf (first[0]), bytes);

        const auto second = ClipboardImport (folder);
        ASSERT_EQ (second.size(), 1);
        EXPECT_EQ (second[0], folder.getChildFile ("pasted-image2.png"));
        EXPECT_EQ (bytesOf (second[0]), bytes);
    }

    {
        SCOPED_TRACE ("large image in an incremental transfer");
        const auto png = source.getChildFile ("large.png");
        const auto bytes = pngOf (700, true);
        ASSERT_GT (bytes.getSize(), 1000000u);
        ASSERT_TRUE (png.replaceWithData (bytes.getData(), bytes.getSize()));

        auto xclip = offerOnClipboard (png, "image/png");
        ASSERT_NE (xclip, nullptr);

        const auto pasted = ClipboardImport (folder);
        ASSERT_EQ (pasted.size(), 1);
        EXPECT_EQ (pasted[0], folder.getChildFile ("pasted-image3.png"));
        EXPECT_TRUE (bytesOf (pasted[0]) == bytes);
    }

    {
        SCOPED_TRACE ("file list with two files and a folder");
        const auto a = source.getChildFile ("notes.txt");
        const auto b = source.getChildFile (juce::String::fromUTF8 ("my score \xc3\xa9.mid"));
        const auto sub = source.getChildFile ("folder");
        ASSERT_TRUE (a.replaceWithText ("a"));
        ASSERT_TRUE (b.replaceWithText ("b"));
        ASSERT_TRUE (sub.createDirectory().wasOk());

        const auto uri = [] (const juce::File& f)
        {
            return "file://" + f.getFullPathName().replace ("%", "%25").replace (" ", "%20")
                                   .replace (juce::String::fromUTF8 ("\xc3\xa9"), "%C3%A9");
        };
        const auto list = source.getChildFile ("list.txt");
        ASSERT_TRUE (list.replaceWithText (uri (a) + "\r\n" + uri (sub) + "\r\n" + uri (b) + "\r\n"
                                           + uri (source.getChildFile ("deleted.txt")) + "\r\n"));

        auto xclip = offerOnClipboard (list, "text/uri-list");
        ASSERT_NE (xclip, nullptr);

        const auto pasted = ClipboardImport (folder);
        ASSERT_EQ (pasted.size(), 2);
        EXPECT_EQ (pasted[0], a);
        EXPECT_EQ (pasted[1], b);
        EXPECT_FALSE (folder.getChildFile ("pasted-image4.png").exists());

        xclip->stop();
        EXPECT_TRUE (waitUntil ([] { return ! X11Clipboard().hasOwner(); }));
        EXPECT_TRUE (ClipboardImport (folder).isEmpty());
    }

    {
        SCOPED_TRACE ("a file list wins over an image");
        const auto a = source.getChildFile ("notes.txt");
        const auto image = pngOf (8, false);
        const auto fileList = "file://" + a.getFullPathName() + "\r\n";

        FakeClipboardOwner owner ({ { "text/uri-list", juce::MemoryBlock (fileList.toRawUTF8(), fileList.getNumBytesAsUTF8()) },
                                    { "image/png", image } }, false);
        ASSERT_TRUE (owner.owns());

        const auto pasted = ClipboardImport (folder);
        ASSERT_EQ (pasted.size(), 1);
        EXPECT_EQ (pasted[0], a);
        EXPECT_FALSE (folder.getChildFile ("pasted-image4.png").exists());
    }

    {
        SCOPED_TRACE ("listed files deleted meanwhile: the image is saved");
        const auto image = pngOf (9, false);
        const auto fileList = "file://" + source.getChildFile ("gone.txt").getFullPathName() + "\r\n";

        FakeClipboardOwner owner ({ { "text/uri-list", juce::MemoryBlock (fileList.toRawUTF8(), fileList.getNumBytesAsUTF8()) },
                                    { "image/png", image } }, false);
        ASSERT_TRUE (owner.owns());

        const auto pasted = ClipboardImport (folder);
        ASSERT_EQ (pasted.size(), 1);
        EXPECT_EQ (pasted[0], folder.getChildFile ("pasted-image4.png"));
        EXPECT_EQ (bytesOf (pasted[0]), image);
    }

    {
        SCOPED_TRACE ("an owner that lists an atom the server does not know");
        const auto image = pngOf (10, false);
        FakeClipboardOwner owner ({ { "image/png", image } }, true);
        ASSERT_TRUE (owner.owns());

        EXPECT_TRUE (X11Clipboard().getTargets().contains ("image/png"));
        const auto pasted = ClipboardImport (folder);
        ASSERT_EQ (pasted.size(), 1);
        EXPECT_EQ (bytesOf (pasted[0]), image);
    }

    {
        SCOPED_TRACE ("an owner that offers neither");
        FakeClipboardOwner owner ({ { "text/plain", juce::MemoryBlock ("hello", 5) } }, false);
        ASSERT_TRUE (owner.owns());
        EXPECT_TRUE (ClipboardImport (folder).isEmpty());
    }

    {
        SCOPED_TRACE ("a full disk cuts the saved image short: nothing is attached");
        const auto image = pngOf (48, true);
        ASSERT_GT (image.getSize(), 100u);
        FakeClipboardOwner owner ({ { "image/png", image } }, false);
        ASSERT_TRUE (owner.owns());
        const auto before = folder.getNumberOfChildFiles (juce::File::findFiles);

        // A file size limit makes write() store only part of the bytes without an error, as a
        // nearly full disk does.
        juce::Array<juce::File> pasted;
        {
            const velmora::test::ScopedFileSizeLimit sizeLimit (100);
            ASSERT_TRUE (sizeLimit.limited());
            pasted = ClipboardImport (folder);
        }

        EXPECT_TRUE (pasted.isEmpty());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), before);
    }

    {
        SCOPED_TRACE ("no display");
        ScopedEnv noDisplay ("DISPLAY", nullptr);
        EXPECT_FALSE (X11Clipboard().isOpen());
        EXPECT_TRUE (ClipboardImport (folder).isEmpty());
    }
}
