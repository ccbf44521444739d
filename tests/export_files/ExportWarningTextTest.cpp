// The export's warnings in every language point only at controls the program has: the master
// volume for clipping; no limiter (the render has none and no control turns one on).

#include "export/AudioFileWriters.h"
#include "export/ExportPlugins.h"
#include "core/Localisation.h"

#include <gtest/gtest.h>

namespace
{
struct LanguageWords
{
    UiLanguage language;
    const char* masterVolume;   // how the clipping warning names the master volume
    const char* limiter;        // the word for a limiter, which no warning may name
};

const LanguageWords languages[] {
    { UiLanguage::English, "master volume", "limiter" },
    { UiLanguage::Japanese, "マスター音量", "リミッター" },
    { UiLanguage::ChineseSimplified, "主音量", "限幅" },
    { UiLanguage::Korean, "마스터 볼륨", "리미터" },
    { UiLanguage::Spanish, "volumen maestro", "limitador" },
    { UiLanguage::French, "volume principal", "limiteur" },
    { UiLanguage::German, "Master-Lautstärke", "Limiter" },
    { UiLanguage::Portuguese, "volume master", "limitador" },
    { UiLanguage::Russian, "общую громкость", "лимитер" },
    { UiLanguage::ChineseTraditional, "主音量", "限幅" },
};
} // namespace

TEST (ExportWarningText, WarningsNameOnlyControlsThatExist)
{
    const auto previous = setCurrentUiLanguage (UiLanguage::English);
    for (const auto& words : languages)
    {
        setCurrentUiLanguage (words.language);
        const auto clipped = clippedSamplesWarning (12345);
        const juce::String warnings[] { clipped, instrumentFailureMessage ("Lead"), skippedEffectMessage ("Echo", "not found") };

        EXPECT_TRUE (clipped.contains ("12345")) << clipped;
        EXPECT_TRUE (clipped.contains (juce::CharPointer_UTF8 (words.masterVolume))) << clipped;
        for (const auto& text : warnings)
            EXPECT_FALSE (text.containsIgnoreCase (juce::CharPointer_UTF8 (words.limiter))) << text;
    }
    setCurrentUiLanguage (previous);
}
