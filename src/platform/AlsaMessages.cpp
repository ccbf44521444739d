#include "platform/AlsaMessages.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>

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
    juce::Logger::writeToLog ("ALSA " + juce::String (function != nullptr ? function : "") + ": " + juce::String::fromUTF8 (text));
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
} // namespace platform
