#include "platform/media/CodecLibrary.h"

#include "platform/SharedLibraries.h"

#include <mutex>

namespace
{
struct LoadedCodecs
{
    velmora::platform::SharedLibraries libraries;
    CodecLibrary functions;
    bool ok = false;
    juce::String error;
};

void load (LoadedCodecs& loaded)
{
    // The versions the headers were built against, whatever development links exist.
    if (! loaded.libraries.open ({ "libavutil.so." JUCE_STRINGIFY (LIBAVUTIL_VERSION_MAJOR),
                                   "libavcodec.so." JUCE_STRINGIFY (LIBAVCODEC_VERSION_MAJOR),
                                   "libavformat.so." JUCE_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR) },
                                 &loaded.error))
        return;

#define VELMORA_CODEC_RESOLVE(name)                                                                \
    loaded.functions.name = reinterpret_cast<decltype (&::name)> (loaded.libraries.find (#name));  \
    if (loaded.functions.name == nullptr)                                                          \
    {                                                                                              \
        loaded.error = "the codec libraries lack " #name;                                          \
        return;                                                                                    \
    }
    VELMORA_CODEC_FUNCTIONS (VELMORA_CODEC_RESOLVE)
#undef VELMORA_CODEC_RESOLVE

    // The callers report failures themselves; the libraries' own lines would only reach stderr.
    loaded.functions.av_log_set_level (AV_LOG_QUIET);
    loaded.ok = true;
}
} // namespace

const CodecLibrary* codecLibrary (juce::String* error)
{
    static std::once_flag once;
    static LoadedCodecs loaded;
    std::call_once (once, [] { load (loaded); });
    if (! loaded.ok)
    {
        if (error != nullptr)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
