#include "UiTestSupport.h"

#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

using velmora::test::UiTest;

namespace
{
class WrapAtWordsTest : public UiTest
{
};

// Lines break at spaces, after hyphens and beside Chinese and Japanese characters, never inside a
// Latin word (also one inside CJK text) or a Korean one, never before closing punctuation; a path
// only after its separators; a word wider than the room gives no lines.
TEST_F (WrapAtWordsTest, BreaksOnlyWhereAWordEnds)
{
    const auto font = Theme::themeFont (15.0f);
    const auto widthOf = [&] (const char* utf8) { return font.getStringWidthFloat (juce::String::fromUTF8 (utf8)); };
    struct Case
    {
        const char* text;
        const char* roomLike; // the lines get this text's width, plus half a pixel
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        { "Plugins aktualisieren", "Plugins aktualisieren", { "Plugins aktualisieren" } },
        { "Plugins aktualisieren", "Plugins aktualisiere", { "Plugins", "aktualisieren" } },
        { "Aktualisieren", "Aktualisiere", {} },
        { "KI-Assistenz", "KI-Assisten", { "KI-", "Assistenz" } },
        { "a\nb", "a b", { "a", "b" } },
        { "\xe3\x83\x95\xe3\x83\xab\xe3\x82\xa2\xe3\x82\xaf\xe3\x82\xbb\xe3\x82\xb9\xe3\x81\xa7\xe3\x81\xaf" "Cursor"
          "\xe3\x81\xab\xe3\x82\x88\xe3\x82\x8b",
          "\xe3\x83\x95\xe3\x83\xab\xe3\x82\xa2\xe3\x82\xaf\xe3\x82\xbb\xe3\x82\xb9\xe3\x81\xa7\xe3\x81\xaf" "Cur",
          { "\xe3\x83\x95\xe3\x83\xab\xe3\x82\xa2\xe3\x82\xaf\xe3\x82\xbb\xe3\x82\xb9\xe3\x81\xa7\xe3\x81\xaf",
            "Cursor\xe3\x81\xab\xe3\x82\x88\xe3\x82\x8b" } },
        { "\xe8\xa8\xad\xe5\xae\x9a\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\xe6\xac\xa1\xe3\x81\xb8",
          "\xe8\xa8\xad\xe5\xae\x9a\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99",
          { "\xe8\xa8\xad\xe5\xae\x9a\xe3\x81\x97\xe3\x81\xbe", "\xe3\x81\x99\xe3\x80\x82\xe6\xac\xa1\xe3\x81\xb8" } },
        // 즉시 저장되어: the room ends inside the second word, which moves to the next line whole.
        { "\xec\xa6\x89\xec\x8b\x9c \xec\xa0\x80\xec\x9e\xa5\xeb\x90\x98\xec\x96\xb4",
          "\xec\xa6\x89\xec\x8b\x9c \xec\xa0\x80\xec\x9e\xa5",
          { "\xec\xa6\x89\xec\x8b\x9c", "\xec\xa0\x80\xec\x9e\xa5\xeb\x90\x98\xec\x96\xb4" } },
        { "\xec\xa0\x80\xec\x9e\xa5\xeb\x90\x98\xec\x96\xb4", "\xec\xa0\x80\xec\x9e\xa5", {} },
        // A number keeps its unit: the room ends inside "kHz", and "48.0" goes on with it.
        { "Taxa (48.0 kHz) 24 bits", "Taxa (48.0 k", { "Taxa", "(48.0 kHz)", "24 bits" } },
        { "Taxa (48.0 kHz) 24 bits", "Taxa (48.0 kHz) 24", { "Taxa (48.0 kHz)", "24 bits" } },
        // A path breaks after a separator only, never at a hyphen inside a folder's or file's name.
        { "/home/ana/meus-projetos/Song.vlmx", "/home/ana/meus-pro", { "/home/ana/", "meus-projetos/", "Song.vlmx" } },
        { "Arquivo: /tmp/as-minhas-musicas/nova-versao.vlmx?", "Arquivo: /tmp/as-minhas-",
          { "Arquivo: /tmp/", "as-minhas-musicas/", "nova-versao.vlmx?" } },
        { "C:\\Users\\ana\\meus-projetos\\a.vlmx", "C:\\Users\\ana\\meus-p", { "C:\\Users\\ana\\", "meus-projetos\\", "a.vlmx" } },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        SCOPED_TRACE (text);
        juce::StringArray expected;
        for (const auto* line : c.lines)
            expected.add (juce::String::fromUTF8 (line));
        const auto lines = Theme::wrapAtWords (text, font, widthOf (c.roomLike) + 0.5f);
        EXPECT_EQ (lines.joinIntoString ("|"), expected.joinIntoString ("|"));
    }
}
} // namespace
