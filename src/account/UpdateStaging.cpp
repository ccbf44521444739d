#include "UpdateManager.h"
#include "UpdateManagerTesting.h"

#include "core/AppData.h"
#include "platform/HttpStream.h"
#include "platform/PrivateTempFolder.h"
#include "platform/RegularFileOpen.h"

#include <juce_events/juce_events.h>

#include <sodium.h>

#include <exception>
#include <mutex>
#include <sys/stat.h>

#ifndef VELMORA_UPDATE_PUBLIC_KEY
 #define VELMORA_UPDATE_PUBLIC_KEY ""
#endif

namespace UpdateManager
{
namespace
{
// This build's executable; a package is found by it and the script restarts the program by it.
constexpr const char* executableName = "Velmora";
std::mutex signingKeyMutex;
juce::MemoryBlock signingKeyOverride;

juce::MemoryBlock decodeBase64 (const juce::String& text)
{
    const auto encoded = text.trim().toStdString();
    juce::MemoryBlock decoded (encoded.size() + 1);
    size_t length = 0;
    if (sodium_base642bin (static_cast<unsigned char*> (decoded.getData()), decoded.getSize(), encoded.data(),
                           encoded.size(), " \t\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    decoded.setSize (length);
    return decoded;
}

juce::MemoryBlock signingPublicKey()
{
    {
        const std::lock_guard guard (signingKeyMutex);
        if (! signingKeyOverride.isEmpty())
            return signingKeyOverride;
    }
    return decodeBase64 (VELMORA_UPDATE_PUBLIC_KEY);
}

bool containsScriptUnsafeCharacters (const juce::String& path)
{
    return path.containsAnyOf ("\"%!\r\n");
}

// Name with "\" read as "/": no link, no absolute path, no drive or stream colon, no ".." segment.
bool isSafeArchiveEntry (const juce::ZipFile::ZipEntry& entry)
{
    if (entry.isSymbolicLink)
        return false;
    const auto name = entry.filename.replaceCharacter ('\\', '/');
    if (name.startsWithChar ('/') || name.containsChar (':'))
        return false;
    for (const auto& segment : juce::StringArray::fromTokens (name, "/", ""))
        if (segment == "..")
            return false;
    return true;
}

// The archive's own execute bits (Unix mode in the upper half of the external attributes) survive
// extraction, which writes plain files; no set-id or group/other write bits are taken over.
void applyExecuteBits (juce::ZipFile& zip, const juce::File& extractFolder)
{
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto mode = (entry->externalFileAttributes >> 16) & 0777u;
        if ((mode & 0111u) == 0)
            continue;
        const auto file = extractFolder.getChildFile (entry->filename.replaceCharacter ('\\', '/'));
        if (file.existsAsFile())
            ::chmod (file.getFullPathName().toRawUTF8(), (mode_t) ((mode & 0755u) | 0700u));
    }
}

// Shallowest first, then by path: a copy of the executable at the archive's root wins over one
// deeper down, whatever order the folder listing gives.
juce::File findPackageExecutable (const juce::File& extractFolder)
{
    auto found = extractFolder.findChildFiles (juce::File::findFiles, true, executableName, juce::File::FollowSymlinks::yes);
    if (found.isEmpty())
        return {};

    auto depth = [&extractFolder] (const juce::File& f)
    {
        return juce::StringArray::fromTokens (f.getRelativePathFrom (extractFolder), "/", "").size();
    };
    std::sort (found.begin(), found.end(), [&] (const juce::File& a, const juce::File& b)
    {
        const int da = depth (a), db = depth (b);
        return da != db ? da < db : a.getFullPathName() < b.getFullPathName();
    });
    return found.getFirst();
}

juce::String sha256Hex (const juce::File& file, bool& readable, juce::String& reason)
{
    const auto opened = velmora::platform::openRegularFileStream (file, reason);
    readable = opened != nullptr && opened->getTotalLength() <= maxPackageBytes;
    if (opened != nullptr && ! readable)
        reason = "it is too large (more than " + juce::String (maxPackageBytes) + " bytes)";
    if (! readable)
        return {};
    auto& in = *opened;

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    juce::HeapBlock<unsigned char> buffer (65536);
    for (;;)
    {
        const int got = in.read (buffer.get(), 65536);
        if (got < 0)
        {
            readable = false;
            return {};
        }
        if (got == 0)
            break;
        crypto_hash_sha256_update (&state, buffer.get(), (unsigned long long) got);
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}

bool stage (const UpdateInfo& info, juce::String& scriptPath, const ProgressCallback& onProgress, juce::String& error)
{
    if (info.url.isEmpty())
    {
        error = "Update download URL is empty.";
        return false;
    }

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto installation = executable.getParentDirectory();
    if (! executable.existsAsFile() || ! installation.isDirectory())
    {
        error = "Could not locate the installed application folder.";
        return false;
    }

    // The update folder must be ours alone.
    const auto folder = getTempFolder();
    const auto updateRoot = folder.getParentDirectory();
    juce::String folderError;
    if (! updateRoot.getParentDirectory().createDirectory()
        || ! velmora::platform::makePrivateFolder (updateRoot, true, folderError)
        || ! velmora::platform::makePrivateFolder (folder, false, folderError))
    {
        error = "The update folder cannot be used safely: " + folderError;
        return false;
    }
    // A refused or failed attempt takes its folder (archive, extraction, script) with it, and the
    // shared update folder when it is left empty: the runtime folder is a small RAM disk on most
    // desktops.
    bool staged = false;
    const juce::ScopeGuard removeUnlessStaged { [&]
    {
        if (staged)
            return;
        folder.deleteRecursively (false);
        updateRoot.deleteFile(); // only when empty
    } };

    const auto zipFile = folder.getChildFile ("update.zip");
    const auto extractFolder = folder.getChildFile ("extract");
    const auto scriptFile = folder.getChildFile ("apply-update.sh");

    if (containsScriptUnsafeCharacters (installation.getFullPathName()) || containsScriptUnsafeCharacters (folder.getFullPathName()))
    {
        error = "Update cannot run from a path containing a double quote.";
        return false;
    }

    extractFolder.deleteRecursively (false);
    extractFolder.createDirectory();

    if (! downloadToTempFile (info.url, zipFile, info.size, onProgress, error))
        return false;

    postProgress (onProgress, -1.0, "Verifying");
    if (! verifyChecksum (zipFile, info.sha256, error))
        return false;
    if (! isValidlySigned (info.version, zipFile, info.signature))
    {
        error = "Update rejected: the downloaded Velmora is not validly signed.";
        return false;
    }
    // The version is now known to be the signed one: never go back or repeat a release.
    const auto running = runningVersion().upToFirstOccurrenceOf ("-", false, false).trim();
    if (compareVersions (info.version, running) <= 0)
    {
        error = "Update rejected: the signed version " + info.version + " is not newer than this Velmora (" + running + ").";
        return false;
    }

    postProgress (onProgress, -1.0, "Extracting");
    {
        juce::String reason;
        auto archive = velmora::platform::openRegularFileStream (zipFile, reason);
        if (archive == nullptr)
        {
            error = "Failed to extract the update: " + reason;
            return false;
        }
        juce::ZipFile zip (archive.release(), true);
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            if (! isSafeArchiveEntry (*zip.getEntry (i)))
            {
                error = "The update archive contains an unsafe path.";
                return false;
            }
        }

        const auto result = zip.uncompressTo (extractFolder, true);
        if (result.failed())
        {
            error = "Failed to extract the update: " + result.getErrorMessage();
            return false;
        }
        applyExecuteBits (zip, extractFolder);
    }

    const auto packageExecutable = findPackageExecutable (extractFolder);
    if (! packageExecutable.existsAsFile())
    {
        error = "No Velmora was found inside the downloaded update.";
        return false;
    }
    // The script starts the program by this file; archives made without Unix modes lose the bit.
    packageExecutable.setExecutePermission (true);

    if (! installation.hasWriteAccess())
    {
        error = "No permission to update the installation folder: " + installation.getFullPathName();
        return false;
    }

    postProgress (onProgress, -1.0, "Installing");

    if (containsScriptUnsafeCharacters (packageExecutable.getFullPathName()))
    {
        error = "The update package path contains unsupported characters.";
        return false;
    }

    if (! writeApplyScript (packageExecutable.getParentDirectory(), installation, executable, scriptFile, error))
        return false;

    scriptPath = scriptFile.getFullPathName();
    staged = true;
    postProgress (onProgress, 1.0, "Ready to restart");
    return true;
}
} // namespace

void testing::setSigningPublicKey (const juce::MemoryBlock& publicKey)
{
    const std::lock_guard guard (signingKeyMutex);
    signingKeyOverride = publicKey;
}

juce::File getTempFolder()
{
    const auto name = juce::Uuid().toString().removeCharacters ("-").toLowerCase();
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto base = juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory() ? juce::File (runtime)
                                                                                                 : appDataDirectory();
    return base.getChildFile ("VelmoraUpdate").getChildFile (name);
}

void postProgress (const ProgressCallback& callback, double progress, const juce::String& status)
{
    if (! callback)
        return;
    juce::MessageManager::callAsync ([callback, progress, status] { callback (progress, status); });
}

void postCompletion (const CompletionCallback& callback, bool ok, const juce::String& message)
{
    if (! callback)
        return;
    juce::MessageManager::callAsync ([callback, ok, message] { callback (ok, message); });
}

namespace
{
// Where a download's bytes come from: a local file through the opener of regular files, or one
// HTTP(S) exchange.
class DownloadSource
{
public:
    // False with error set when nothing can be read from the URL.
    bool open (const juce::String& url, juce::String& error)
    {
        const juce::URL asUrl (url);
        if (asUrl.isLocalFile())
        {
            juce::String reason;
            file = velmora::platform::openRegularFileStream (asUrl.getLocalFile(), reason);
            if (file == nullptr)
                error = "Could not read the update package: " + reason + ".";
            return file != nullptr;
        }

        velmora::platform::HttpStream::Request request;
        request.url = url;
        request.timeoutMs = 10000;
        request.maxRedirects = 5;
        http = std::make_unique<velmora::platform::HttpStream> (std::move (request));
        if (! http->connect())
        {
            error = "Failed to connect to download URL.";
            return false;
        }
        const int status = http->getStatusCode();
        if (status < 200 || status > 299)
        {
            error = "Download failed with HTTP status " + juce::String (status) + ".";
            return false;
        }
        return true;
    }

    // The length the source announces; -1 when it names none.
    juce::int64 length() const
    {
        if (file != nullptr)
            return file->getTotalLength();
        const auto announced = http->getAnnouncedLength();
        return announced > 0 ? announced : -1;
    }

    // Up to size bytes; 0 at the end, -1 on a failure.
    int read (char* destination, int size)
    {
        return file != nullptr ? file->read (destination, size) : http->read (destination, size);
    }

private:
    std::unique_ptr<juce::InputStream> file;
    std::unique_ptr<velmora::platform::HttpStream> http;
};
} // namespace

bool downloadToTempFile (const juce::String& url, const juce::File& target, juce::int64 maxBytes,
                         const ProgressCallback& onProgress, juce::String& error)
{
    target.deleteFile();
    target.getParentDirectory().createDirectory();

    const auto tooLarge = "Update rejected: the download is too large (more than " + juce::String (maxBytes)
                          + " bytes) for the size the update feed states.";
    DownloadSource source;
    if (! source.open (url, error))
        return false;
    // An announced length beyond the limit is refused before anything is written.
    const auto length = source.length();
    if (length > maxBytes)
    {
        error = tooLarge;
        return false;
    }

    auto out = std::make_unique<juce::FileOutputStream> (target, 16384);
    if (out->failedToOpen())
    {
        error = "Could not create temporary download file: " + target.getFullPathName();
        return false;
    }

    auto fail = [&] (const juce::String& message)
    {
        out.reset();
        target.deleteFile();
        error = message;
        return false;
    };

    postProgress (onProgress, length > 0 ? 0.0 : -1.0, "Downloading");

    juce::HeapBlock<char> buffer (65536);
    juce::int64 total = 0;
    for (;;)
    {
        const int got = source.read (buffer.get(), 65536);
        if (got < 0)
            return fail ("Download interrupted while reading.");
        if (got == 0)
            break;
        // A body longer than stated, announced or not, stops here: the disk gets no byte beyond the limit.
        if (total + got > maxBytes)
            return fail (tooLarge);
        if (! out->write (buffer.get(), (size_t) got))
            return fail ("Failed while writing downloaded bytes to disk.");
        total += got;
        postProgress (onProgress, length > 0 ? juce::jlimit (0.0, 1.0, (double) total / (double) length) : -1.0, "Downloading");
    }

    out->flush();
    if (out->getStatus().failed())
        return fail ("Failed while writing downloaded bytes to disk.");
    if (total == 0)
        return fail ("Download produced an empty file.");

    out.reset();
    postProgress (onProgress, 1.0, "Downloading");
    return true;
}

bool verifyChecksum (const juce::File& file, const juce::String& expectedSha256, juce::String& error)
{
    if (expectedSha256.isEmpty())
    {
        error = "Update rejected: the update feed has no sha256 checksum for this release.";
        return false;
    }

    bool readable = false;
    juce::String reason;
    const auto computed = sha256Hex (file, readable, reason);
    if (! readable)
    {
        error = "Could not compute the downloaded file's checksum (" + reason + ").";
        return false;
    }

    if (! computed.equalsIgnoreCase (expectedSha256))
    {
        error = "Update rejected: checksum mismatch (expected " + expectedSha256 + ", got " + computed + ").";
        return false;
    }
    return true;
}

juce::String signedUpdateMessage (const juce::String& version, const juce::String& archiveSha256)
{
    return version + "\n" + archiveSha256.toLowerCase();
}

bool isValidlySigned (const juce::String& version, const juce::File& file, const juce::String& signatureBase64)
{
    if (sodium_init() < 0)
        return false;

    const auto key = signingPublicKey();
    const auto signature = decodeBase64 (signatureBase64);
    if (key.getSize() != crypto_sign_PUBLICKEYBYTES || signature.getSize() != crypto_sign_BYTES)
        return false;

    bool readable = false;
    juce::String reason;
    const auto digest = sha256Hex (file, readable, reason);
    if (! readable)
        return false;
    const auto message = signedUpdateMessage (version, digest);
    return crypto_sign_verify_detached (static_cast<const unsigned char*> (signature.getData()),
                                        reinterpret_cast<const unsigned char*> (message.toRawUTF8()),
                                        (unsigned long long) message.getNumBytesAsUTF8(),
                                        static_cast<const unsigned char*> (key.getData())) == 0;
}

bool verifyAndStageUpdate (const UpdateInfo& info, juce::String& scriptPath, const ProgressCallback& onProgress,
                           juce::String& error)
{
    return stage (info, scriptPath, onProgress, error);
}

void installUpdate (UpdateInfo info, ProgressCallback onProgress, CompletionCallback onComplete)
{
    try
    {
        juce::String scriptPath, error;
        if (verifyAndStageUpdate (info, scriptPath, onProgress, error))
        {
            {
                const juce::ScopedLock guard (relaunchState().lock);
                relaunchState().stagedScriptPath = scriptPath;
            }
            postCompletion (onComplete, true, {});
            return;
        }
        postCompletion (onComplete, false, error.isNotEmpty() ? error : juce::String ("Update install failed."));
    }
    catch (const std::exception& e)
    {
        postCompletion (onComplete, false, "Update install exception: " + juce::String (e.what()));
    }
    catch (...)
    {
        postCompletion (onComplete, false, "Update install failed with an unknown exception.");
    }
}

void installUpdateAsync (UpdateInfo info, ProgressCallback onProgress, CompletionCallback onComplete)
{
    if (! info.isValid())
    {
        postCompletion (onComplete, false, "The release metadata is incomplete or invalid.");
        return;
    }

    juce::Thread::launch ([info, onProgress, onComplete] { installUpdate (info, onProgress, onComplete); });
}
} // namespace UpdateManager
