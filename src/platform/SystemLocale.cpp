#include "SystemLocale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>

namespace velmora::platform
{
namespace
{
// "ll_CC.codeset@modifier" or "ll-Script-CC" -> "ll-cc" / "ll-script-cc". Empty when the text names no
// language; "en" for the C and POSIX locales.
juce::String tagFromPosixLocale (const juce::String& raw)
{
    auto name = raw.trim().upToFirstOccurrenceOf (".", false, false)
                          .upToFirstOccurrenceOf ("@", false, false)
                          .replaceCharacter ('_', '-')
                          .toLowerCase();

    if (name.isEmpty())
        return {};

    if (name == "c" || name == "posix")
        return "en";

    return name;
}

// The locale's identification names ("Chinese", "Taiwan"), as JUCE's SystemStats reports them, but read
// through a private locale object: SystemStats calls setlocale, which changes the whole process's C locale
// (number parsing included) and is not thread-safe.
juce::String identificationValue (locale_t locale, nl_item item)
{
    const char* value = nl_langinfo_l (item, locale);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::String tagFromLocaleIdentification()
{
    const locale_t locale = newlocale (LC_ALL_MASK, "", static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        return {};

    const auto language = identificationValue (locale, _NL_IDENTIFICATION_LANGUAGE).trim().toLowerCase();
    const auto region = identificationValue (locale, _NL_IDENTIFICATION_TERRITORY).trim().toLowerCase();
    freelocale (locale);

    struct Name { const char* name; const char* code; };
    static constexpr Name languages[] = { { "japanese", "ja" }, { "chinese", "zh" }, { "korean", "ko" },
                                          { "spanish", "es" },  { "french", "fr" },  { "german", "de" },
                                          { "portuguese", "pt" }, { "russian", "ru" }, { "english", "en" } };
    static constexpr Name regions[] = { { "taiwan", "tw" }, { "hong kong", "hk" }, { "macao", "mo" }, { "macau", "mo" } };

    juce::String code;
    for (const auto& entry : languages)
        if (language == entry.name)
            code = entry.code;

    if (code.isEmpty())
        return {};

    for (const auto& entry : regions)
        if (region.startsWith (entry.name))
            return code + "-" + entry.code;

    return code;
}
} // namespace

juce::String userLocaleTag()
{
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        if (const char* value = std::getenv (variable))
        {
            const auto tag = tagFromPosixLocale (juce::String::fromUTF8 (value));
            if (tag.isNotEmpty())
                return tag;
        }
    }

    const auto fromLocale = tagFromLocaleIdentification();
    return fromLocale.isNotEmpty() ? fromLocale : juce::String ("en");
}
} // namespace velmora::platform
