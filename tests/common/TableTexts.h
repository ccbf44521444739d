#pragma once

#include "core/Localisation.h"
#include "i18n/tools/UiTextTableFile.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#ifndef VELMORA_SOURCE_DIR
#error "TableTexts.h reads the translation table beside the sources: the suite defines VELMORA_SOURCE_DIR"
#endif

namespace velmora::test
{
// What a language's table cell holds for an English text, read from the translation table file
// itself (never through the lookup under test); English itself for English. A missing row fails
// the test; a missing cell fails it too, unless englishWhereNoCell (the program then shows the
// English text).
inline juce::String tableText (const char* english, UiLanguage language, bool englishWhereNoCell = false)
{
    if (language == UiLanguage::English)
        return english;
    for (auto& row : velmora::i18n::tablefile::readTable (VELMORA_SOURCE_DIR "/src/i18n/ui-texts.tsv"))
        if (row[0] == std::string (english))
        {
            const auto& cell = row[(size_t) language - 1];
            if (cell.has_value())
                return juce::String::fromUTF8 (cell->c_str());
            if (! englishWhereNoCell)
                ADD_FAILURE() << "the table file has no cell of language " << (int) language << " for \"" << english << "\"";
            return english;
        }
    ADD_FAILURE() << "the table file has no row for \"" << english << "\"";
    return english;
}
} // namespace velmora::test
