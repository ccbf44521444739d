// Every label, button, combo box choice and placeholder of the toolbar, the AI panel, the settings
// pages, the home screen and the dialogs shows its whole text in every language at the default
// sizes. Each is painted by its own look-and-feel through a graphics context that records the glyphs
// it draws (with their fonts and the clip they were drawn in): a text cut to an ellipsis, squeezed
// to fit, drawn past its bounds or wrapped inside a word shows in what was drawn, whatever the
// look-and-feel's insets.
#include "ShownPages.h"

#include "ai/panel/AIPanelComponent.h"
#include "ui/Theme.h"

using namespace velmora::test;

namespace
{
struct DrawnGlyph
{
    int glyph;
    juce::Font font;
    float horizontalScale, height, baseline;
    juce::Rectangle<float> ink;
    juce::Rectangle<int> clip;
};

class GlyphRecorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    GlyphRecorder (const juce::Image& image, std::vector<DrawnGlyph>& out) : LowLevelGraphicsSoftwareRenderer (image), glyphs (out) {}

    void drawGlyph (int glyph, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph (glyph, outline);
        const auto toPlace = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                 .followedBy (transform);
        glyphs.push_back ({ glyph, font, font.getHorizontalScale(), font.getHeight(),
                            transform.getTranslationY(), outline.getBoundsTransformed (toPlace), getClipBounds() });
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, transform);
    }

private:
    std::vector<DrawnGlyph>& glyphs;
};

std::vector<DrawnGlyph> paintRecorded (juce::Component& component)
{
    std::vector<DrawnGlyph> glyphs;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    GlyphRecorder context (image, glyphs);
    juce::Graphics g (context);
    component.paintEntireComponent (g, true);
    return glyphs;
}

bool isCjk (juce::juce_wchar c)
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7af) || (c >= 0xf900 && c <= 0xfaff)
           || (c >= 0xff00 && c <= 0xffef);
}

// The glyph a font draws for a character.
int glyphOf (const juce::Font& font, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    return glyphs.isEmpty() ? -1 : glyphs.getFirst();
}

bool draws (const DrawnGlyph& drawn, juce::juce_wchar c)
{
    return drawn.glyph == glyphOf (drawn.font, c);
}

// The characters of `text` (and dots) that drawn glyphs show, "?" for others.
juce::String charactersOf (const std::vector<DrawnGlyph>& glyphs, size_t from, size_t to, const juce::String& text)
{
    juce::String s;
    const auto candidates = text + "." + juce::String::charToString (0x2026);
    for (auto i = from; i < to; ++i)
    {
        juce::juce_wchar shown = '?';
        for (auto c : candidates)
            if (draws (glyphs[i], c))
            {
                shown = c;
                break;
            }
        s += juce::String::charToString (shown);
    }
    return s;
}

// What is wrong with how `text` and whatever else the component drew came out; empty when nothing.
// `alsoShown` holds the other texts the component draws (a badge, a subtitle), to name what was drawn.
juce::StringArray problemsOf (const juce::String& text, const std::vector<DrawnGlyph>& drawn, const juce::String& alsoShown = {})
{
    juce::StringArray problems;
    const auto quoted = "\"" + text + "\"";

    // A run squeezed narrower than its font to fit its box.
    for (size_t i = 0; i < drawn.size();)
    {
        if (drawn[i].horizontalScale >= 0.99f)
        {
            ++i;
            continue;
        }
        auto end = i;
        while (end < drawn.size() && drawn[end].horizontalScale < 0.99f)
            ++end;
        problems.add ("\"" + charactersOf (drawn, i, end, text + alsoShown) + "\" is squeezed to "
                      + juce::String (juce::roundToInt (drawn[i].horizontalScale * 100.0f)) + "% of its width to fit");
        i = end;
    }

    // Ink outside the area the component may paint is cut off on the screen.
    for (const auto& g : drawn)
    {
        const auto clip = g.clip.toFloat();
        const float over = juce::jmax (clip.getX() - g.ink.getX(), g.ink.getRight() - clip.getRight());
        const float overVertically = juce::jmax (clip.getY() - g.ink.getY(), g.ink.getBottom() - clip.getBottom());
        if (! g.ink.isEmpty() && (over > 0.5f || overVertically > 1.0f))
        {
            problems.add (quoted + " is drawn past its bounds (\"" + charactersOf ({ g }, 0, 1, text) + "\" by "
                          + juce::String (juce::jmax (over, overVertically), 1) + " px)");
            break;
        }
    }

    // The text itself, whole and in order (white space is not drawn).
    std::vector<int> indices;
    for (int i = 0; i < text.length(); ++i)
        if (! juce::CharacterFunctions::isWhitespace (text[i]))
            indices.push_back (i);
    if (indices.empty())
        return problems;
    std::optional<size_t> start;
    for (size_t s = 0; ! start && s + indices.size() <= drawn.size(); ++s)
    {
        size_t k = 0;
        while (k < indices.size() && draws (drawn[s + k], text[indices[k]]))
            ++k;
        if (k == indices.size())
            start = s;
    }
    if (! start)
    {
        problems.add (quoted + " is cut off: it shows \"" + charactersOf (drawn, 0, drawn.size(), text) + "\"");

        return problems;
    }

    // Where a line ends, a word must end too.
    for (size_t k = 1; k < indices.size(); ++k)
    {
        const auto& before = drawn[*start + k - 1];
        const auto& after = drawn[*start + k];
        if (std::abs (after.baseline - before.baseline) < 1.0f)
            continue;
        const int a = indices[k - 1], b = indices[k];
        const bool atSpace = b > a + 1;
        const bool atHyphen = text[a] == '-' || text[a] == 0x2010 || text[a] == 0x2013 || text[a] == 0x2014;
        if (! atSpace && ! atHyphen && ! isCjk (text[a]) && ! isCjk (text[b]))
            problems.add (quoted + " breaks inside a word: \"" + text.substring (0, b) + "/" + text.substring (b) + "\"");
    }
    return problems;
}

// Shown when it and every parent up to (not counting) the root are visible and it has an area.
bool isShownWithin (const juce::Component& component, const juce::Component& root)
{
    if (component.getWidth() <= 0 || component.getHeight() <= 0)
        return false;
    for (auto* c = &component; c != nullptr && c != &root; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

class FittedTexts : public ShownPagesTest
{
protected:
    // Each shown text of the pages in the current language, with what is wrong with how it came out.
    juce::StringArray checkAll (const juce::String& languageName, const juce::String& picturePrefix = {})
    {
        juce::StringArray faults;
        judged = 0;
        const auto report = [&] (const juce::String& where, const juce::StringArray& problems)
        {
            for (const auto& p : problems)
                faults.add (languageName + " | " + where + " | " + p);
        };
        const auto checkText = [&] (juce::Component& component, const juce::String& where, const juce::String& text,
                                    const juce::String& alsoShown = {})
        {
            if (text.trim().isEmpty())
                return;
            const auto drawn = paintRecorded (component);
            // A button that draws an icon in place of its caption shows no text to judge.
            if (drawn.empty() && dynamic_cast<juce::Button*> (&component) != nullptr)
                return;
            ++judged;
            report (where, problemsOf (text, drawn, alsoShown));
        };

        visitShownPages ([] (const juce::PopupMenu&, const juce::String&) {}, [&] (juce::Component& page, const juce::String& pageName)
        {
            // In the main window: the toolbar (with its menu bar) and the AI panel.
            juce::Array<juce::Component*> roots;
            if (&page == editor.get())
                roots = { editor->getToolbar(), editor->getAiPanel() };
            else
                roots = { &page };

            for (auto* root : roots)
            {
                ASSERT_NE (root, nullptr) << pageName;
                if (picturePrefix.isNotEmpty())
                    savePng (root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f),
                             picturePrefix + pageName.replaceCharacter (' ', '-') + "-" + juce::String (roots.indexOf (root)) + ".png");

                std::vector<std::pair<juce::String, float>> menuBar; // each menu title and the font size it is drawn at
                forEachComponent (*root, pageName, [&] (juce::Component& c, const juce::String& where)
                {
                    if (! isShownWithin (c, *root))
                        return;
                    if (auto* label = dynamic_cast<juce::Label*> (&c))
                    {
                        if (dynamic_cast<juce::ComboBox*> (label->getParentComponent()) == nullptr && ! label->isBeingEdited())
                            checkText (c, where + " (label)", label->getText());
                    }
                    else if (auto* button = dynamic_cast<juce::Button*> (&c);
                             button != nullptr && (dynamic_cast<juce::TextButton*> (button) != nullptr
                                                   || dynamic_cast<juce::ToggleButton*> (button) != nullptr
                                                   || dynamic_cast<juce::HyperlinkButton*> (button) != nullptr))
                    {
                        // Captions of other buttons are their names; what they paint is their own.
                        juce::String alsoShown;
                        for (const auto& property : button->getProperties())
                            alsoShown << property.value.toString();
                        checkText (c, where + " (button)", button->getButtonText(), alsoShown);
                        if (button->getProperties()["toolbarStyle"].toString() == "menu")
                        {
                            const auto drawn = paintRecorded (c);
                            if (! drawn.empty())
                                menuBar.emplace_back (button->getButtonText(), drawn.front().height * drawn.front().horizontalScale);
                        }
                    }
                    else if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
                    {
                        // Every choice, shown in turn by the box's own label.
                        for (auto* child : combo->getChildren())
                            if (auto* shown = dynamic_cast<juce::Label*> (child))
                            {
                                const auto current = shown->getText();
                                for (int i = 0; i < combo->getNumItems(); ++i)
                                {
                                    shown->setText (combo->getItemText (i), juce::dontSendNotification);
                                    checkText (*shown, where + " (combo item " + juce::String (i) + ")", combo->getItemText (i));
                                }
                                shown->setText (current, juce::dontSendNotification);
                                if (combo->getSelectedId() == 0) // the text shown while nothing is chosen
                                    checkText (*shown, where + " (combo)", current);
                            }
                    }
                    else if (auto* field = dynamic_cast<juce::TextEditor*> (&c))
                    {
                        if (field->isEmpty())
                            checkText (c, where + " (placeholder)", field->getTextToShowWhenEmpty());
                    }
                });

                for (const auto& [title, size] : menuBar)
                    for (const auto& [other, otherSize] : menuBar)
                        if (size < otherSize - 0.05f)
                        {
                            report (pageName + " menu bar", { "\"" + title + "\" is drawn at " + juce::String (size, 1) + " px, \""
                                                              + other + "\" beside it at " + juce::String (otherSize, 1) + " px" });
                            break;
                        }
                if (roots.indexOf (root) == 0 && &page == editor.get())
                    EXPECT_EQ (menuBar.size(), 4u) << "the menu bar's titles were not found";
            }
        });
        return faults;
    }

    int judged = 0; // texts painted and judged by the last checkAll
};

TEST_F (FittedTexts, EveryLabelButtonChoiceAndPlaceholderShowsItsWholeTextInEveryLanguage)
{
    juce::StringArray faults;
    for (int value = 1; value <= 10; ++value)
    {
        const auto language = (UiLanguage) value;
        setLanguage (language);
        const auto name = uiLanguageName (language);
        const bool pictured = language == UiLanguage::Spanish || language == UiLanguage::German || language == UiLanguage::Russian;
        faults.addArray (checkAll (name, pictured ? "fit-" + name + "-" : juce::String()));
        EXPECT_GT (judged, 250) << name << ": the pages' texts were not reached (" << judged << " judged)";
    }
    setLanguage (UiLanguage::English);
    EXPECT_TRUE (faults.isEmpty()) << faults.size() << " texts not shown whole:\n" << faults.joinIntoString ("\n");
}

// The check itself, on small fixtures: what it must catch and what it must let pass.
TEST_F (FittedTexts, TheCheckCatchesCutSqueezedOverflowingAndMidWordBrokenTexts)
{
    struct Case
    {
        const char* name;
        const char* text;
        int width, height;
        float minimumScale;    // the label's minimum horizontal scale
        const char* reported;  // a part of a problem that must be reported, or empty when none may be
        const char* notReported = "";
    };
    const Case cases[] = {
        { "fits", "Settings", 120, 24, 1.0f, "" },
        { "cut to an ellipsis", "Einstellungen Einstellungen", 80, 24, 1.0f, "is cut off: it shows \"Einst" },
        { "squeezed", "Einstellungen", 80, 24, 0.5f, "\"Einstellungen\" is squeezed to" },
        { "wrapped at a space", "Plugins aktualisieren", 110, 60, 1.0f, "" },
        { "wrapped inside a word", "Aktualisieren", 60, 60, 1.0f, "breaks inside a word: \"Akt" },
        { "wrapped between CJK characters",
          "\xe3\x83\x97\xe3\x83\xa9\xe3\x82\xb0\xe3\x82\xa4\xe3\x83\xb3\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80"
          "\xe3\x83\xbc\xe3\x82\x92\xe5\x86\x8d\xe3\x82\xb9\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3",
          150, 80, 1.0f, nullptr, "inside a word" },
    };
    // JUCE's own look, which squeezes and cuts a text too wide for its label.
    juce::LookAndFeel_V4 plainLook;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Label label;
        label.setLookAndFeel (&plainLook);
        label.setText (juce::String::fromUTF8 (c.text), juce::dontSendNotification);
        label.setFont (themeFont (15.0f));
        label.setMinimumHorizontalScale (c.minimumScale);
        label.setSize (c.width, c.height);
        const auto problems = problemsOf (label.getText(), paintRecorded (label)).joinIntoString ("\n");
        if (c.reported == nullptr)
            EXPECT_FALSE (problems.contains (c.notReported)) << problems;
        else if (juce::String (c.reported).isEmpty())
            EXPECT_TRUE (problems.isEmpty()) << problems;
        else
            EXPECT_TRUE (problems.contains (juce::String::fromUTF8 (c.reported))) << problems;
    }

    // A glyph drawn past the component's edge, as a text drawn without ellipsis into a too-small box.
    struct Overflowing final : juce::Label
    {
        void paint (juce::Graphics& g) override
        {
            g.setFont (themeFont (15.0f));
            g.drawText (getText(), getLocalBounds().withWidth (400), juce::Justification::centredLeft, false);
        }
    } overflowing;
    overflowing.setText ("Einstellungen", juce::dontSendNotification);
    overflowing.setSize (50, 24);
    const auto problems = problemsOf (overflowing.getText(), paintRecorded (overflowing));
    EXPECT_TRUE (problems.size() == 1 && problems[0].contains ("past its bounds")) << problems.joinIntoString ("\n");
}
} // namespace
