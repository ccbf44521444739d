#include "Localisation.h"

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "core/UiTextResolve.h"
#include "i18n/UiTextTable.h"
#include "platform/SystemLocale.h"
#include "platform/TraditionalChinese.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace
{
constexpr int notLoaded = -1;

// Sequentially consistent. Stored under frameworkTextsLock together with JUCE's mappings; read without it.
std::atomic<int> currentLanguage { notLoaded };

struct LanguageInfo
{
    const char* name;
    const char* displayName;
};

// Indexed by UiLanguage value.
constexpr LanguageInfo languages[] = {
    { "Auto", "Auto" },
    { "English", "English" },
    { "Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" },                           // 日本語
    { "ChineseSimplified", "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87" },     // 简体中文
    { "Korean", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4" },                             // 한국어
    { "Spanish", "Espa\xc3\xb1ol" },
    { "French", "Fran\xc3\xa7" "ais" },
    { "German", "Deutsch" },
    { "Portuguese", "Portugu\xc3\xaas" },
    { "Russian", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9" },       // Русский
    { "ChineseTraditional", "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87" },    // 繁體中文
};

constexpr int firstLanguage = 1;
constexpr int lastLanguage = 10;

UiLanguage loadUiLanguage()
{
    const SettingsFile settings;
    const auto parsed = parseUiLanguage (settings.getValue ("ui.language", "Auto").trim());
    return parsed != UiLanguage::Auto ? parsed : detectSystemUiLanguage();
}

// The finished texts, keyed by "<language number>\x1f<English text>". Never cleared: entries of a
// previous language are simply never asked for again.
struct TextCache
{
    TextCache()
    {
        texts.max_load_factor (1.0f);
    }

    juce::CriticalSection lock;
    std::unordered_map<std::string, juce::String> texts { 8 };
};

TextCache& textCache()
{
    static TextCache cache;
    return cache;
}

// JUCE's own texts (the file browser, its dialog box, the alert windows' buttons, the text editors'
// menus) go through juce::translate, which reads the process-wide juce::LocalisedStrings. Those
// mappings are every table row resolved as uiText resolves it, built once per language.
juce::String quotedForJuce (const juce::String& text)
{
    return "\"" + text.replace ("\"", "\\\"").replace ("\n", "\\n").replace ("\r", "\\r").replace ("\t", "\\t") + "\"";
}

// The mappings in JUCE's translation file form: a line `"English" = "translated"` per row.
juce::String buildFrameworkTexts (UiLanguage language)
{
    using namespace velmora::i18n;

    juce::String text;
    std::unordered_set<std::string> seen;

    for (int row = 0; row < uiTextRowCount; ++row)
    {
        const char* english = uiTextRows[row][0];
        // JUCE's reader keeps a backslash as written, so a key or text holding one would not come
        // back byte for byte; JUCE's own texts hold none.
        if (std::strchr (english, '\\') != nullptr || ! seen.insert (english).second) // the first row wins
            continue;

        const UiTextFinder thisRow = [row] (const char* key, UiLanguage wanted) -> const char*
        {
            return std::strcmp (key, uiTextRows[row][0]) == 0 ? uiTextRows[row][static_cast<int> (wanted) - 1] : nullptr;
        };
        const auto translated = resolveUiText (english, nullptr, language, thisRow);
        const auto key = juce::String::fromUTF8 (english);

        if (translated != key && translated.isNotEmpty() && ! translated.containsChar ('\\'))
            text << quotedForJuce (key) << " = " << quotedForJuce (translated) << "\n";
    }

    return text;
}

// Held while a language is stored together with its mappings, so that they stay in step.
juce::CriticalSection& frameworkTextsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Each language's mappings parsed once: JUCE parses its text format slowly (a whole table takes tens
// of milliseconds), and a language switch installs a copy. Deleted with JUCE's other shutdown
// objects, before its leak detector counts.
class FrameworkTextsCache final : public juce::DeletedAtShutdown
{
public:
    ~FrameworkTextsCache() override
    {
        const juce::ScopedLock lock (frameworkTextsLock());
        if (instance == this)
            instance = nullptr;
    }

    // Under frameworkTextsLock.
    static const juce::LocalisedStrings& mappingsOf (int language)
    {
        if (instance == nullptr)
            instance = new FrameworkTextsCache();
        auto& parsed = instance->parsedByLanguage[(size_t) language];
        if (parsed == nullptr)
            parsed = std::make_unique<juce::LocalisedStrings> (buildFrameworkTexts (static_cast<UiLanguage> (language)), false);
        return *parsed;
    }

private:
    static inline FrameworkTextsCache* instance = nullptr;
    std::array<std::unique_ptr<juce::LocalisedStrings>, lastLanguage + 1> parsedByLanguage;
};

// Installs the mappings of a language (none for English or "not loaded"). Any thread: JUCE guards
// its current mappings with its own lock; the per-language builds are made under ours.
void installFrameworkTexts (int language)
{
    const juce::ScopedLock lock (frameworkTextsLock());

    if (language < 2 || language > lastLanguage)
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        return;
    }

    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (FrameworkTextsCache::mappingsOf (language)));
}

} // namespace

UiLanguage currentUiLanguage()
{
    const int value = currentLanguage.load();
    if (value != notLoaded)
        return static_cast<UiLanguage> (value);

    const auto loaded = loadUiLanguage();
    const juce::ScopedLock lock (frameworkTextsLock());
    int stored = notLoaded;
    if (! currentLanguage.compare_exchange_strong (stored, static_cast<int> (loaded)))
        return static_cast<UiLanguage> (stored); // another thread stored a language meanwhile

    installFrameworkTexts (static_cast<int> (loaded));
    return loaded;
}

UiLanguage setCurrentUiLanguage (UiLanguage language)
{
    const juce::ScopedLock lock (frameworkTextsLock());
    const auto previous = static_cast<UiLanguage> (currentLanguage.exchange (static_cast<int> (language)));
    installFrameworkTexts (static_cast<int> (language));
    return previous;
}

UiLanguage parseUiLanguage (const juce::String& text)
{
    const auto key = text.trim().toLowerCase().replaceCharacter ('_', '-');

    struct Alias
    {
        const char* text;
        UiLanguage language;
    };

    // First match wins; the enum names written under "ui.language" parse back to their own values.
    static constexpr Alias aliases[] = {
        { "", UiLanguage::Auto }, { "auto", UiLanguage::Auto }, { "system", UiLanguage::Auto }, { "default", UiLanguage::Auto },
        { "en", UiLanguage::English }, { "english", UiLanguage::English },
        { "ja", UiLanguage::Japanese }, { "jp", UiLanguage::Japanese }, { "japanese", UiLanguage::Japanese },
        { "zh", UiLanguage::ChineseSimplified }, { "zh-cn", UiLanguage::ChineseSimplified },
        { "zh-hans", UiLanguage::ChineseSimplified }, { "chinese", UiLanguage::ChineseSimplified },
        { "chinesesimplified", UiLanguage::ChineseSimplified },
        { "zh-tw", UiLanguage::ChineseTraditional }, { "zh-hk", UiLanguage::ChineseTraditional },
        { "zh-mo", UiLanguage::ChineseTraditional }, { "zh-hant", UiLanguage::ChineseTraditional },
        { "chinesetraditional", UiLanguage::ChineseTraditional },
        { "ko", UiLanguage::Korean }, { "korean", UiLanguage::Korean },
        { "es", UiLanguage::Spanish }, { "spanish", UiLanguage::Spanish },
        { "fr", UiLanguage::French }, { "french", UiLanguage::French },
        { "de", UiLanguage::German }, { "german", UiLanguage::German },
        { "pt", UiLanguage::Portuguese }, { "pt-br", UiLanguage::Portuguese }, { "portuguese", UiLanguage::Portuguese },
        { "ru", UiLanguage::Russian }, { "russian", UiLanguage::Russian },
    };

    for (const auto& alias : aliases)
        if (key == alias.text)
            return alias.language;

    return UiLanguage::Auto;
}

UiLanguage detectSystemUiLanguage()
{
    auto tag = velmora::platform::userLocaleTag().trim().toLowerCase().replaceCharacter ('_', '-');
    if (tag.isEmpty())
        tag = "en";

    if (tag.startsWith ("ja"))
        return UiLanguage::Japanese;

    if (tag.startsWith ("zh-tw") || tag.startsWith ("zh-hk") || tag.startsWith ("zh-mo") || tag.contains ("hant"))
        return UiLanguage::ChineseTraditional;

    if (tag.startsWith ("zh"))
        return UiLanguage::ChineseSimplified;

    struct Prefix
    {
        const char* prefix;
        UiLanguage language;
    };

    static constexpr Prefix prefixes[] = { { "ko", UiLanguage::Korean },  { "es", UiLanguage::Spanish },
                                           { "fr", UiLanguage::French },  { "de", UiLanguage::German },
                                           { "pt", UiLanguage::Portuguese }, { "ru", UiLanguage::Russian } };

    for (const auto& entry : prefixes)
        if (tag.startsWith (entry.prefix))
            return entry.language;

    return UiLanguage::English;
}

juce::String uiLanguageName (UiLanguage language)
{
    const int value = static_cast<int> (language);
    return languages[value >= firstLanguage && value <= lastLanguage ? value : 0].name;
}

juce::String uiLanguageDisplayName (UiLanguage language)
{
    const int value = static_cast<int> (language);

    if (value >= firstLanguage && value <= lastLanguage)
        return juce::String::fromUTF8 (languages[value].displayName);

    return uiText ("Auto (%1)", "\xe8\x87\xaa\xe5\x8b\x95\xef\xbc\x88%1\xef\xbc\x89") // 自動（%1）
        .replace ("%1", juce::String::fromUTF8 (languages[static_cast<int> (detectSystemUiLanguage())].displayName));
}

const char* findTranslation (const char* english, UiLanguage language)
{
    const int value = static_cast<int> (language);

    if (english == nullptr || value < 2 || value > lastLanguage)
        return nullptr;

    using namespace velmora::i18n;

    for (int row = 0; row < uiTextRowCount; ++row)
        if (std::strcmp (uiTextRows[row][0], english) == 0)
            return uiTextRows[row][value - 1];

    return nullptr;
}

juce::String toTraditionalChinese (const juce::String& simplified)
{
    const auto converted = velmora::platform::convertToTraditionalChinese (simplified);
    return converted.isNotEmpty() ? converted : simplified;
}

juce::String resolveUiText (const char* english, const char* japanese, UiLanguage language, const UiTextFinder& find)
{
    if (language == UiLanguage::Japanese)
    {
        if (japanese != nullptr && *japanese != 0)
            return juce::String::fromUTF8 (japanese);

        // A call site without its own Japanese text takes the table's Japanese cell.
        if (const char* cell = english != nullptr ? find (english, UiLanguage::Japanese) : nullptr)
            return juce::String::fromUTF8 (cell);

        return juce::String::fromUTF8 (english);
    }

    if (english == nullptr)
        return {};

    if (language == UiLanguage::ChineseTraditional)
    {
        if (const char* traditional = find (english, UiLanguage::ChineseTraditional))
            return juce::String::fromUTF8 (traditional);

        if (const char* simplified = find (english, UiLanguage::ChineseSimplified))
            return toTraditionalChinese (juce::String::fromUTF8 (simplified));

        return juce::String::fromUTF8 (english);
    }

    if (language != UiLanguage::English)
        if (const char* cell = find (english, language))
            return juce::String::fromUTF8 (cell);

    return juce::String::fromUTF8 (english);
}

int pluralFormCount (UiLanguage language)
{
    switch (language)
    {
        case UiLanguage::Japanese:
        case UiLanguage::ChineseSimplified:
        case UiLanguage::ChineseTraditional:
        case UiLanguage::Korean:
            return 1;
        case UiLanguage::Russian:
            return 3;
        case UiLanguage::Auto:
        case UiLanguage::English:
        case UiLanguage::Spanish:
        case UiLanguage::French:
        case UiLanguage::German:
        case UiLanguage::Portuguese:
            break;
    }
    return 2;
}

int pluralFormIndex (UiLanguage language, int count)
{
    const auto n = count < 0 ? -(juce::int64) count : (juce::int64) count;
    switch (language)
    {
        case UiLanguage::Japanese:
        case UiLanguage::ChineseSimplified:
        case UiLanguage::ChineseTraditional:
        case UiLanguage::Korean:
            return 0;
        case UiLanguage::French:
        case UiLanguage::Portuguese:
            return n <= 1 ? 0 : 1;
        case UiLanguage::Russian:
        {
            const auto units = n % 10, tens = n % 100;
            if (units == 1 && tens != 11)
                return 0;
            if (units >= 2 && units <= 4 && (tens < 12 || tens > 14))
                return 1;
            return 2;
        }
        case UiLanguage::Auto:
        case UiLanguage::English:
        case UiLanguage::Spanish:
        case UiLanguage::German:
            break;
    }
    return n == 1 ? 0 : 1;
}

juce::String uiCount (int count, const char* forms, const char* japanese)
{
    auto language = currentUiLanguage();
    auto cell = uiText (forms, japanese);
    // A row without this language's cell shows the English forms.
    if (forms != nullptr && cell == juce::String::fromUTF8 (forms))
        language = UiLanguage::English;

    const auto choices = juce::StringArray::fromTokens (cell, "|", {});
    if (choices.isEmpty())
        return {};
    const int index = juce::jmin (pluralFormIndex (language, count), choices.size() - 1);
    return choices[index].replace ("%1", juce::String (count));
}

juce::String uiText (const char* english, const char* japanese)
{
    const auto language = currentUiLanguage();
    static const UiTextFinder builtInTable = findTranslation;

    // English, and Japanese given at the call site, never touch the table, the cache or its lock.
    const bool japaneseGiven = language == UiLanguage::Japanese && japanese != nullptr && *japanese != 0;
    if (japaneseGiven || language == UiLanguage::English || english == nullptr)
        return resolveUiText (english, japanese, language, builtInTable);

    auto& cache = textCache();

    std::string key = std::to_string (static_cast<int> (language));
    key += '\x1f';
    key += english;

    {
        const juce::ScopedLock lock (cache.lock);
        if (const auto found = cache.texts.find (key); found != cache.texts.end())
            return found->second;
    }

    // The table scan and the conversion run without the lock; a racing thread computes the same text.
    const auto text = resolveUiText (english, japanese, language, builtInTable);

    const juce::ScopedLock lock (cache.lock);
    cache.texts.try_emplace (std::move (key), text); // the first insertion stays
    return text;
}
