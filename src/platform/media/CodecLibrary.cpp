#include "platform/media/CodecLibrary.h"

#include "platform/SharedLibraries.h"

const CodecLibrary* codecLibrary (juce::String* error)
{
    using velmora::platform::SharedLibraries;
    static velmora::platform::SharedLibraryFunctions<CodecLibrary> codecs;
    return codecs.get ([] (SharedLibraries& libraries, CodecLibrary& functions) -> juce::String
    {
        // The versions the headers were built against, whatever development links exist.
        juce::String failure;
        if (! libraries.open ({ "libavutil.so." JUCE_STRINGIFY (LIBAVUTIL_VERSION_MAJOR),
                                "libavcodec.so." JUCE_STRINGIFY (LIBAVCODEC_VERSION_MAJOR),
                                "libavformat.so." JUCE_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR) },
                              &failure))
            return failure;

#define VELMORA_CODEC_RESOLVE(name) VELMORA_RESOLVE_SHARED_FUNCTION (libraries, functions, name, "the codec libraries")
        VELMORA_CODEC_FUNCTIONS (VELMORA_CODEC_RESOLVE)
#undef VELMORA_CODEC_RESOLVE

        // The callers report failures themselves; the libraries' own lines would only reach stderr.
        functions.av_log_set_level (AV_LOG_QUIET);
        return {};
    }, error);
}
