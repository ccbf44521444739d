// Every label, button, combo box choice and placeholder of the toolbar, the AI panel, the settings
// pages, the home screen and the dialogs shows its whole text in every language at the default
// sizes. Each is painted by its own look-and-feel through a graphics context that records the glyphs
// it draws (with their fonts and the clip they were drawn in): a text cut to an ellipsis, squeezed
// to fit, drawn past its bounds or wrapped inside a word shows in what was drawn, whatever the
// look-and-feel's insets.
#include "ShownPages.h"

#include "ai/panel/AIPanelComponent.h"
#include "ui/IconButton.h"
#include "ui/Theme.h"

#include <cxxabi.h>
#include <map>
#include <set>

using namespace velmora::test;

namespace
{
// Chinese and Japanese characters, between which a line may break (Korean words have spaces
// between them and break only there).
bool isCjk (juce::juce_wchar c)
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef);
}

// What is wrong with how `text` and whatever else the component drew came out; empty when nothing.
// `alsoShown` holds the other texts the component draws (a badge, a subtitle), to name what was drawn.
juce::StringArray problemsOf (const juce::String& text, const std::vector<DrawnGlyph>& drawn, const juce::String& alsoShown = {})
{
    juce::StringArray problems;
    const auto quoted = "\"" + text + "\"";
    if (drawn.empty() && text.trim().isNotEmpty())
        return { quoted + " is not drawn: nothing shows in its place" };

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

    // A line that holds only a number belongs with the words it counts.
    {
        size_t lineStart = 0;
        for (size_t k = 1; k <= indices.size(); ++k)
            if (k == indices.size() || std::abs (drawn[*start + k].baseline - drawn[*start + k - 1].baseline) >= 1.0f)
            {
                const bool wholeText = lineStart == 0 && k == indices.size();
                const auto line = text.substring (indices[lineStart], indices[k - 1] + 1);
                if (! wholeText && line.containsOnly ("0123456789.,:%+-") && line.containsAnyOf ("0123456789"))
                    problems.add (quoted + " shows the number \"" + line + "\" alone on a line");
                lineStart = k;
            }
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
        // A number and the unit after it ("48.0 kHz") are read as one.
        else if (atSpace && juce::CharacterFunctions::isDigit (text[a]) && juce::CharacterFunctions::isLetter (text[b]))
            problems.add (quoted + " parts a number from its unit: \"" + text.substring (0, b) + "/" + text.substring (b) + "\"");
    }
    return problems;
}

// The text of the table that `shown` is the start of, cut inside a word (the glyphs that did not
// fit left out, as a text drawn without an ellipsis loses them); empty when `shown` is a whole text
// or none is cut so. A line of a paragraph wrapped at a space or between CJK characters is not cut.
juce::String textCutFrom (const juce::String& shown, const std::set<juce::String>& whole)
{
    // A letter of a word that spaces part (the C library's own test knows ASCII only); a number
    // and its unit ("-10" of "-10s") are not one word.
    const auto inWord = [] (juce::juce_wchar c)
    {
        if (c < 0x80)
            return juce::CharacterFunctions::isLetter (c);
        return c != 0xa0 && c != 0xb7 && ! (c >= 0x2000 && c <= 0x206f) && ! (c >= 0x3000 && c <= 0x303f) && ! isCjk (c);
    };
    const auto text = shown.trim();
    if (text.length() < 2 || whole.count (text) != 0 || ! inWord (text.getLastCharacter()))
        return {};
    for (auto it = whole.lower_bound (text); it != whole.end() && it->startsWith (text); ++it)
        if (inWord ((*it)[text.length()]))
            return *it;
    return {};
}

// What is wrong with the texts a component painted itself: a line squeezed to fit, cut to an
// ellipsis or drawn past the area it was drawn in, or a number alone on a line of a paragraph.
// `whole` holds the texts known to end in an ellipsis of their own; `isName` says whether a text is
// a name that comes with the song, which may be cut where its place ends. `scrolled` is the area a
// component scrolls sideways itself: what its left and right edges cut is scrolled out of view.
juce::StringArray problemsOfPainted (const std::vector<PaintedText>& texts, const std::vector<DrawnGlyph>& drawn,
                                     const std::set<juce::String>& whole, const std::function<bool (const juce::String&)>& isName,
                                     juce::Rectangle<int> scrolled = {})
{
    juce::StringArray problems;
    const auto ellipsis = juce::String::charToString (0x2026);
    for (size_t t = 0; t < texts.size(); ++t)
    {
        const auto& painted = texts[t];
        const auto quoted = "\"" + painted.text + "\"";
        if (drawn[painted.from].horizontalScale < 0.99f)
            problems.add (quoted + " is squeezed to " + juce::String (juce::roundToInt (drawn[painted.from].horizontalScale * 100.0f))
                          + "% of its width to fit");
        if (painted.text.trimEnd().endsWith (ellipsis) && whole.count (painted.text.trim()) == 0 && ! isName (painted.text))
            problems.add (quoted + " is cut off to an ellipsis");
        else if (const auto cut = textCutFrom (painted.text, whole); cut.isNotEmpty() && ! isName (painted.text))
            problems.add (quoted + " is cut off inside a word: the table's text is \"" + cut + "\"");
        for (auto i = painted.from; i < painted.to; ++i)
        {
            const auto& g = drawn[i];
            const auto clip = g.clip.toFloat();
            const bool scrolledSideways = ! scrolled.isEmpty() && scrolled.contains (g.clip);
            const float over = juce::jmax (scrolledSideways ? 0.0f : juce::jmax (clip.getX() - g.ink.getX(), g.ink.getRight() - clip.getRight()),
                                           clip.getY() - g.ink.getY() - 1.0f, g.ink.getBottom() - clip.getBottom() - 1.0f);
            if (! g.ink.isEmpty() && over > 0.5f)
            {
                problems.add (quoted + " is cut off by the edge of the area it is drawn in (by " + juce::String (over, 1) + " px)");
                break;
            }
        }
        // A number on a line of its own, directly above or below a line of the same paragraph.
        if (painted.text.containsOnly ("0123456789.,:%+- ") && painted.text.containsAnyOf ("0123456789"))
            for (size_t o = 0; o < texts.size(); ++o)
            {
                const auto& other = texts[o];
                const auto& a = drawn[painted.from];
                const auto& b = drawn[other.from];
                const float step = std::abs (b.origin.y - a.origin.y);
                if (o != t && a.font == b.font && std::abs (b.origin.x - a.origin.x) < 1.5f && step > 0.5f * a.height && step < 1.6f * a.height)
                {
                    problems.add (quoted + " stands alone on a line beside \"" + other.text + "\"");
                    break;
                }
            }
    }
    return problems;
}

// The name a report gives a component: its name or ID, else its class.
juce::String describe (const juce::Component& component)
{
    if (component.getName().isNotEmpty())
        return "\"" + component.getName() + "\"";
    if (component.getComponentID().isNotEmpty())
        return component.getComponentID();
    int status = 0;
    std::unique_ptr<char, void (*) (void*)> name (abi::__cxa_demangle (typeid (component).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name != nullptr ? juce::String (name.get()) : juce::String (typeid (component).name());
}

// A viewport shows part of its view and the user scrolls to the rest: what lies in a view is cut
// by the ancestors below the viewport only.
bool scrolls (const juce::Component& parent)
{
    return dynamic_cast<const juce::Viewport*> (&parent) != nullptr
           || dynamic_cast<const juce::Viewport*> (parent.getParentComponent()) != nullptr;
}

// What its ancestors and the components above it do to a text the component drew: each ancestor
// paints its children only inside its own box (the window shows what the root shows), and a
// sibling later in the order (of the component or of an ancestor) paints over it.
class Surroundings
{
public:
    explicit Surroundings (juce::Component& rootToUse) : root (rootToUse) {}

    juce::StringArray problemsOf (juce::Component& component, const juce::String& text, const std::vector<DrawnGlyph>& drawn)
    {
        const auto quoted = "\"" + text + "\"";
        juce::StringArray problems;
        for (size_t i = 0; i < drawn.size() && problems.isEmpty(); ++i)
        {
            const auto& g = drawn[i];
            if (g.ink.isEmpty())
                continue;
            const auto ink = root.getLocalArea (&component, g.ink);
            for (auto* child = &component; child != &root && child->getParentComponent() != nullptr; child = child->getParentComponent())
            {
                auto& parent = *child->getParentComponent();
                if (scrolls (parent))
                    break;
                const auto area = root.getLocalArea (&parent, parent.getLocalBounds().toFloat());
                const float over = juce::jmax (area.getX() - ink.getX(), ink.getRight() - area.getRight(),
                                               area.getY() - ink.getY() - 0.5f, ink.getBottom() - area.getBottom() - 0.5f);
                if (over > 0.5f)
                {
                    problems.add (quoted + " is cut off by " + (&parent == &root ? juce::String ("the edge of the window")
                                                                                   : "its parent " + describe (parent))
                                  + " (\"" + charactersOf (drawn, i, i + 1, text) + "\" by " + juce::String (over, 1) + " px)");
                    break;
                }
            }
        }
        for (auto* child = &component; child != &root && child->getParentComponent() != nullptr && problems.size() < 2;
             child = child->getParentComponent())
        {
            auto& parent = *child->getParentComponent();
            for (int s = parent.getIndexOfChildComponent (child) + 1; s < parent.getNumChildComponents(); ++s)
            {
                auto& sibling = *parent.getChildComponent (s);
                if (! isShown (sibling))
                    continue;
                const auto siblingArea = root.getLocalArea (&sibling, sibling.getLocalBounds().toFloat());
                for (size_t i = 0; i < drawn.size(); ++i)
                {
                    const auto ink = root.getLocalArea (&component, drawn[i].ink);
                    if (ink.isEmpty() || ! ink.intersects (siblingArea) || ! paintsOver (sibling, sibling.getLocalArea (&root, ink)))
                        continue;
                    problems.add (quoted + " is covered by " + describe (sibling) + " (\"" + charactersOf (drawn, i, i + 1, text)
                                  + "\" lies under it)");
                    break;
                }
                if (problems.size() >= 2)
                    break;
            }
        }
        return problems;
    }

    bool isShown (const juce::Component& component) const { return isShownWithin (component, root); }

private:
    // Whether the component paints at least half of the area (its own coordinates) nearly opaque.
    bool paintsOver (juce::Component& component, juce::Rectangle<float> area)
    {
        auto& picture = pictures[&component];
        if (! picture.isValid())
        {
            picture = juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (picture);
            component.paintEntireComponent (g, true);
        }
        const auto pixels = area.getSmallestIntegerContainer().getIntersection (picture.getBounds());
        if (pixels.isEmpty())
            return false;
        int opaque = 0;
        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                opaque += picture.getPixelAt (x, y).getAlpha() >= 200 ? 1 : 0;
        return opaque * 2 >= pixels.getWidth() * pixels.getHeight();
    }

    juce::Component& root;
    std::map<juce::Component*, juce::Image> pictures;
};

class FittedTexts : public ShownPagesTest
{
protected:
    // Each shown text of the pages in the current language, with what is wrong with how it came out.
    juce::StringArray checkAll (const juce::String& languageName, const juce::String& picturePrefix = {})
    {
        juce::StringArray faults;
        judged = paintedJudged = 0;
        const auto report = [&] (const juce::String& where, const juce::StringArray& problems)
        {
            for (const auto& p : problems)
                faults.add (languageName + " | " + where + " | " + p);
        };
        std::unique_ptr<Surroundings> surroundings; // of the root being walked
        const auto checkText = [&] (juce::Component& component, const juce::String& where, const juce::String& text,
                                    const juce::String& alsoShown = {})
        {
            if (text.trim().isEmpty())
                return;
            // A button made to draw an icon in place of its caption shows no text to judge.
            if (auto* button = dynamic_cast<juce::Button*> (&component); button != nullptr && isIconButton (*button))
                return;
            const auto drawn = paintRecorded (component);
            ++judged;
            auto problems = problemsOf (text, drawn, alsoShown);
            if (problems.isEmpty())
                problems = surroundings->problemsOf (component, text, drawn);
            report (where, problems);
        };

        const TableTexts table;
        GlyphReader reader (table.alphabet);
        visitShownPages ([] (const juce::PopupMenu&, const juce::String&) {}, [&] (juce::Component& page, const juce::String& pageName)
        {
            // In the main window: the toolbar (with its menu bar), the AI panel and the lower panel
            // on its effects page.
            juce::Array<juce::Component*> roots;
            if (&page == editor.get())
            {
                editor->getLowerPanel()->showPage (2);
                roots = { editor->getToolbar(), editor->getAiPanel(), editor->getLowerPanel() };
            }
            else
                roots = { &page };

            for (auto* root : roots)
            {
                ASSERT_NE (root, nullptr) << pageName;
                if (picturePrefix.isNotEmpty())
                    savePng (root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f),
                             picturePrefix + pageName.replaceCharacter (' ', '-') + "-" + juce::String (roots.indexOf (root)) + ".png");

                surroundings = std::make_unique<Surroundings> (*root);
                std::vector<std::pair<juce::String, float>> menuBar; // each menu title and the font size it is drawn at
                forEachComponent (*root, pageName, [&] (juce::Component& c, const juce::String& where)
                {
                    if (! isShownWithin (c, *root))
                        return;
                    if (auto* window = dynamic_cast<juce::DocumentWindow*> (&c); window != nullptr && ! window->isUsingNativeTitleBar())
                    {
                        // The title its own title bar draws.
                        const auto drawn = paintRecorded (c, false);
                        ++judged;
                        report (where + " (title)", problemsOf (window->getName(), drawn));
                    }
                    if (auto* label = dynamic_cast<juce::Label*> (&c))
                    {
                        // An alert window's message for screen readers is drawn in no colour.
                        if (dynamic_cast<juce::ComboBox*> (label->getParentComponent()) == nullptr && ! label->isBeingEdited()
                            && ! label->findColour (juce::Label::textColourId).isTransparent())
                            checkText (c, where + " (label)", label->getText());
                    }
                    else if (auto* button = dynamic_cast<juce::Button*> (&c);
                             button != nullptr && (dynamic_cast<juce::TextButton*> (button) != nullptr
                                                   || dynamic_cast<juce::ToggleButton*> (button) != nullptr
                                                   || dynamic_cast<juce::HyperlinkButton*> (button) != nullptr
                                                   || dynamic_cast<ScoreViewComponent::ToolButton*> (button) != nullptr))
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
                    if (! showsTextAsControl (c))
                    {
                        // The captions it paints itself; a row of effect cards wider than its view
                        // is read scrolled to each end, as a user scrolls it, what the view's sides
                        // cut being out of view.
                        const auto isName = [this] (const juce::String& t) { return isDataName (t); };
                        const auto judgePainted = [&] (const juce::String& at, juce::Rectangle<int> scrolled)
                        {
                            std::vector<DrawnGlyph> drawn;
                            const auto texts = paintedTexts (c, reader, &drawn);
                            judged += (int) texts.size();
                            paintedJudged += (int) texts.size();
                            report (at + " (painted)", problemsOfPainted (texts, drawn, table.texts, isName, scrolled));
                        };
                        auto* effects = dynamic_cast<EffectsWorkspaceComponent*> (&c);
                        if (effects != nullptr && effects->horizontalBar.isVisible())
                        {
                            auto& bar = effects->horizontalBar;
                            const auto start = bar.getCurrentRangeStart();
                            const auto viewport = effects->getLayout().viewport;
                            bar.setCurrentRangeStart (bar.getMinimumRangeLimit(), juce::sendNotificationSync);
                            judgePainted (where + " scrolled to the start", viewport);
                            bar.setCurrentRangeStart (bar.getMaximumRangeLimit() - bar.getCurrentRangeSize(), juce::sendNotificationSync);
                            judgePainted (where + " scrolled to the end", viewport);
                            if (picturePrefix.isNotEmpty())
                                savePng (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f),
                                         picturePrefix + pageName.replaceCharacter (' ', '-') + "-scrolled-to-the-end.png");
                            bar.setCurrentRangeStart (start, juce::sendNotificationSync);
                        }
                        else
                            judgePainted (where, {});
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

    int judged = 0;        // texts painted and judged by the last checkAll
    int paintedJudged = 0; // of which painted by a component itself
};

// One language per test, so that each walk stays well inside the time a test may take.
class FittedTextsInLanguage : public FittedTexts, public ::testing::WithParamInterface<int>
{
};

TEST_P (FittedTextsInLanguage, EveryLabelButtonChoicePlaceholderAndPaintedCaptionShowsItsWholeText)
{
    const auto language = (UiLanguage) GetParam();
    setLanguage (language);
    const auto name = uiLanguageName (language);
    // Korean for its wrapped sentences, Portuguese for the export dialog's footer.
    const bool pictured = language == UiLanguage::Spanish || language == UiLanguage::German || language == UiLanguage::Russian
                          || language == UiLanguage::Japanese || language == UiLanguage::Korean || language == UiLanguage::Portuguese;
    const auto faults = checkAll (name, pictured ? "fit-" + name + "-" : juce::String());
    EXPECT_GT (judged, 250) << name << ": the pages' texts were not reached (" << judged << " judged)";
    EXPECT_GT (paintedJudged, 50) << name << ": the texts components paint themselves were not read";
    setLanguage (UiLanguage::English);
    EXPECT_TRUE (faults.isEmpty()) << faults.size() << " texts not shown whole:\n" << faults.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (EveryLanguage, FittedTextsInLanguage, ::testing::Range (1, 11),
                          [] (const ::testing::TestParamInfo<int>& info) { return uiLanguageName ((UiLanguage) info.param).toStdString(); });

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

    // A caption a component paints itself (a badge, a pill) without an ellipsis: a box too narrow
    // for its word leaves out the glyphs that do not fit. A paragraph's line wrapped at a space is
    // the start of its text too, and whole.
    struct Painted final : juce::Component
    {
        juce::String text;
        void paint (juce::Graphics& g) override
        {
            g.setFont (themeFont (12.0f, juce::Font::bold));
            g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
        }
    };
    struct Caption
    {
        const char* text;
        int width;
        const char* reported; // empty when nothing may be
    };
    const auto inUse = juce::String::fromUTF8 ("\xd0\x98\xd1\x81\xd0\xbf\xd0\xbe\xd0\xbb\xd1\x8c\xd0\xb7\xd1\x83\xd0\xb5\xd1\x82\xd1\x81\xd1\x8f");
    const std::set<juce::String> whole { inUse, "Effect plugins need to be scanned first." };
    const Caption captions[] = {
        { "\xd0\x98\xd1\x81\xd0\xbf\xd0\xbe\xd0\xbb\xd1\x8c\xd0\xb7\xd1\x83\xd0\xb5\xd1\x82\xd1\x81\xd1\x8f", 64,
          "is cut off inside a word: the table's text is \"\xd0\x98\xd1\x81\xd0\xbf\xd0\xbe\xd0\xbb\xd1\x8c\xd0\xb7\xd1\x83\xd0\xb5\xd1\x82\xd1\x81\xd1\x8f\"" },
        { "\xd0\x98\xd1\x81\xd0\xbf\xd0\xbe\xd0\xbb\xd1\x8c\xd0\xb7\xd1\x83\xd0\xb5\xd1\x82\xd1\x81\xd1\x8f", 200, "" },
        { "Effect plugins need", 300, "" },
    };
    GlyphReader captionReader (inUse + "Effect plugins need");
    for (const auto& c : captions)
    {
        Painted painted;
        painted.text = juce::String::fromUTF8 (c.text);
        painted.setSize (c.width, 22);
        SCOPED_TRACE (painted.text + " in " + juce::String (c.width) + " px");
        std::vector<DrawnGlyph> drawn;
        const auto texts = paintedTexts (painted, captionReader, &drawn);
        ASSERT_FALSE (texts.empty());
        const auto found = problemsOfPainted (texts, drawn, whole, [] (const juce::String&) { return false; }).joinIntoString ("\n");
        if (juce::String (c.reported).isEmpty())
            EXPECT_TRUE (found.isEmpty()) << found;
        else
            EXPECT_TRUE (found.contains (juce::String::fromUTF8 (c.reported))) << "read \"" << texts.front().text << "\": " << found;
    }

    // Two lines broken where a reader would not break them: inside a Korean word, between a number
    // and its unit; and where one would, between Korean words and between Japanese characters.
    struct BrokenAt final : juce::Label
    {
        int at = 0;
        void paint (juce::Graphics& g) override
        {
            g.setFont (themeFont (15.0f));
            g.drawText (getText().substring (0, at), 0, 0, getWidth(), 20, juce::Justification::centredLeft, false);
            g.drawText (getText().substring (at).trimStart(), 0, 20, getWidth(), 20, juce::Justification::centredLeft, false);
        }
    };
    struct Break
    {
        const char* text;
        int at;
        const char* reported; // empty when nothing may be
    };
    const Break breaks[] = {
        { "\xec\xa6\x89\xec\x8b\x9c \xec\xa0\x80\xec\x9e\xa5\xeb\x90\x98\xec\x96\xb4", 4,
          "breaks inside a word: \"\xec\xa6\x89\xec\x8b\x9c \xec\xa0\x80/\xec\x9e\xa5\xeb\x90\x98\xec\x96\xb4\"" },
        { "\xec\xa6\x89\xec\x8b\x9c \xec\xa0\x80\xec\x9e\xa5\xeb\x90\x98\xec\x96\xb4", 3, "" },
        { "Taxa (48.0 kHz)", 11, "parts a number from its unit: \"Taxa (48.0 /kHz)\"" },
        { "Taxa (48.0 kHz)", 5, "" },
        { "\xe8\xa8\xad\xe5\xae\x9a\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99", 2, "" },
    };
    for (const auto& b : breaks)
    {
        BrokenAt label;
        label.at = b.at;
        label.setText (juce::String::fromUTF8 (b.text), juce::dontSendNotification);
        label.setSize (400, 40);
        SCOPED_TRACE (label.getText());
        const auto found = problemsOf (label.getText(), paintRecorded (label)).joinIntoString ("\n");
        if (juce::String (b.reported).isEmpty())
            EXPECT_TRUE (found.isEmpty()) << found;
        else
            EXPECT_TRUE (found.contains (juce::String::fromUTF8 (b.reported))) << found;
    }
}
} // namespace
