#include "EngraveTestSupport.h"
#include "TableTexts.h"
#include "TestAppData.h"
#include "i18n/tools/UiTextTableFile.h"

#include "core/Localisation.h"
#include "score/MusicFontCache.h"
#include "score/ui/ScoreViewComponent.h"
#include "ui/ThemeLookAndFeel.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
// Before main, so before anything asks for the font cache.
const char notAFont[] = "OTTO\0\0\0\0 this is not an OpenType font";
const bool hooked = (MusicFontCache::useFontDataForInstance (notAFont, sizeof (notAFont)), true);

// The table file's cell of a language for an English text.
juce::String tableCell (const char* english, UiLanguage language)
{
    return velmora::test::tableText (english, language, true);
}

class EngravingWithoutFont : public velmora::test::AppDataTest
{
protected:
    EngravingWithoutFont() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    ~EngravingWithoutFont() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        setCurrentUiLanguage (UiLanguage::English);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Theme::LookAndFeel theme;
};

// The engraving ends without pages: the status line says that the score could not be engraved and
// why, instead of going on saying that it is being engraved.
TEST_F (EngravingWithoutFont, StatusSaysTheScoreCouldNotBeEngravedAndWhy)
{
    ASSERT_TRUE (hooked);
    ASSERT_FALSE (MusicFontCache::instance().loaded());

    for (const auto language : { UiLanguage::English, UiLanguage::Spanish, UiLanguage::Russian })
    {
        SCOPED_TRACE ((int) language);
        setCurrentUiLanguage (language);
        Score::Document song = velmora::test::quarterScore (1, 4);
        ScoreViewCallbacks callbacks;
        callbacks.buildScore = [&song] (const Score::ProjectScoreOptions&, Score::Document& d)
        {
            d = song;
            return juce::Result::ok();
        };
        ScoreViewComponent view (callbacks);
        view.refreshFromSong();
        ASSERT_TRUE (view.waitForEngraving (20000));
        EXPECT_TRUE (view.getPages().empty());
        EXPECT_FALSE (view.getExportButton().isEnabled());
        EXPECT_EQ (view.getStatusText(), tableCell ("Could not engrave the score: the music font could not be loaded.", language));
        EXPECT_NE (view.getStatusText(), tableCell ("Engraving score...", language));
    }
}
} // namespace
