#include "Localisation.h"

#include <atomic>

// Minimal form: English and Japanese only, language fixed by setCurrentUiLanguage.
namespace
{
std::atomic<int> currentLanguage { static_cast<int> (UiLanguage::English) };
}

UiLanguage currentUiLanguage()
{
    return static_cast<UiLanguage> (currentLanguage.load());
}

UiLanguage setCurrentUiLanguage (UiLanguage language)
{
    return static_cast<UiLanguage> (currentLanguage.exchange (static_cast<int> (language)));
}

juce::String uiText (const char* english, const char* japanese)
{
    if (currentUiLanguage() == UiLanguage::Japanese && japanese != nullptr && *japanese != 0)
        return juce::String::fromUTF8 (japanese);
    return english != nullptr ? juce::String::fromUTF8 (english) : juce::String();
}
