#include "platform/AlsaMessages.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
 #include <dlfcn.h>

 #include <cstdarg>
 #include <cstdio>

namespace
{
void logAlsaMessage (const char* file, int line, const char* function, int error, const char* format, ...)
{
    char text[512] = {};
    va_list arguments;
    va_start (arguments, format);
    std::vsnprintf (text, sizeof (text), format, arguments);
    va_end (arguments);
    juce::ignoreUnused (file, line, error);
    // Without a logger, juce::Logger would print the line on standard error after all.
    if (juce::Logger::getCurrentLogger() != nullptr)
        juce::Logger::writeToLog ("ALSA " + juce::String (function != nullptr ? function : "") + ": " + juce::String::fromUTF8 (text));
}

void logJackMessage (const char* text)
{
    if (juce::Logger::getCurrentLogger() != nullptr)
        juce::Logger::writeToLog ("JACK: " + juce::String::fromUTF8 (text != nullptr ? text : ""));
}
} // namespace
#endif

namespace platform
{
void routeAlsaMessagesToLog()
{
#if JUCE_LINUX
    snd_lib_error_set_handler (logAlsaMessage);
#endif
}

void restoreAlsaMessagePrinter()
{
#if JUCE_LINUX
    snd_lib_error_set_handler (nullptr);
#endif
}

bool routeJackMessagesToLog()
{
#if JUCE_LINUX
    // The toolkit opens the library under these names too, and so gets this same copy.
    void* library = dlopen ("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_LAZY);
    if (library == nullptr)
        return false;
    using SetPrinter = void (*) (void (*) (const char*));
    auto* setError = reinterpret_cast<SetPrinter> (dlsym (library, "jack_set_error_function"));
    auto* setInfo = reinterpret_cast<SetPrinter> (dlsym (library, "jack_set_info_function"));
    if (setError != nullptr)
        setError (logJackMessage);
    if (setInfo != nullptr)
        setInfo (logJackMessage);
    return setError != nullptr;
#else
    return false;
#endif
}
} // namespace platform
