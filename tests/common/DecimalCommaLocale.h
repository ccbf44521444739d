#pragma once

#include <JuceHeader.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

namespace velmora::test
{
// A de_DE locale compiled into a private folder and made the process's C and C++ locale while the
// object lives, so that the C library writes numbers with a decimal comma. `active` is false when
// localedef could not make it (the test then skips).
class DecimalCommaLocale
{
public:
    DecimalCommaLocale()
    {
        folder = juce::File::createTempFile ("locale");
        folder.createDirectory();
        const auto path = folder.getChildFile ("de_DE.UTF-8").getFullPathName();
        juce::ChildProcess compile;
        if (! compile.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8", path }) || ! compile.waitForProcessToFinish (60000))
            return;
        // The C library looks for locales in LOCPATH first.
        if (const char* previous = std::getenv ("LOCPATH"))
            previousPath = previous;
        ::setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        try
        {
            previousGlobal = std::locale::global (std::locale ("de_DE.UTF-8"));
            std::setlocale (LC_ALL, "de_DE.UTF-8");
            active = std::localeconv()->decimal_point == std::string (",");
        }
        catch (const std::runtime_error&) {}
    }

    ~DecimalCommaLocale()
    {
        std::locale::global (previousGlobal);
        std::setlocale (LC_ALL, "C");
        if (previousPath.empty())
            ::unsetenv ("LOCPATH");
        else
            ::setenv ("LOCPATH", previousPath.c_str(), 1);
        folder.deleteRecursively();
    }

    bool active = false;

private:
    juce::File folder;
    std::string previousPath;
    std::locale previousGlobal;

    JUCE_DECLARE_NON_COPYABLE (DecimalCommaLocale)
};
} // namespace velmora::test
