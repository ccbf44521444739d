// The effect windows (EQ, compressor, reverb, delay) and the editor windows of their own (drum
// sequencer, falling-notes view, MIDI reference generator, video preview, MIDI editor), opened by
// the editor's own calls in every language: each of their texts comes from the translation table
// and is shown whole. The texts a content paints itself and those of its labels and buttons are
// painted through a graphics context that records every glyph it draws, with its font and clip.
#include "../editor/EditorTestSupport.h"
#include "../i18n_ui/DrawnGlyphs.h"

#include "editors/drums/DrumSequencerComponent.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "editors/PianoRollComponent.h"
#include "i18n/UiTextTable.h"
#include "panels/InspectorComponent.h"
#include "panels/effects/EffectWindowSlots.h"
#include "panels/windows/VideoPreviewContent.h"
#include "platform/video/VideoPlayer.h"

#include <cxxabi.h>
#include <set>

using namespace velmora::test;

namespace tool_window_texts
{
// Painted as on a high-density screen: views that keep a picture of their texts for the normal
// scale draw them afresh, so that their glyphs are seen.
constexpr float highDensity = 2.0f;

// Drawn as an icon beside the presets caption, not as a glyph of the font.
constexpr juce::juce_wchar gearSign = 0x2699;

// The glyph range that shows `text` (white space is not drawn), starting at or after `from` and
// avoiding glyphs already taken; nullopt when the text is not drawn whole.
std::optional<std::pair<size_t, size_t>> findRun (const std::vector<DrawnGlyph>& glyphs, const juce::String& text,
                                                  const std::vector<bool>& taken)
{
    std::vector<juce::juce_wchar> characters;
    for (auto c : text)
        if (! juce::CharacterFunctions::isWhitespace (c) && c != gearSign)
            characters.push_back (c);
    if (characters.empty())
        return std::nullopt;
    for (size_t s = 0; s + characters.size() <= glyphs.size(); ++s)
    {
        size_t k = 0;
        while (k < characters.size() && ! taken[s + k] && draws (glyphs[s + k], characters[k]))
            ++k;
        if (k == characters.size())
            return std::make_pair (s, s + k);
    }
    return std::nullopt;
}

juce::Rectangle<float> inkOf (const std::vector<DrawnGlyph>& glyphs, std::pair<size_t, size_t> run)
{
    juce::Rectangle<float> ink;
    for (auto i = run.first; i < run.second; ++i)
        if (! glyphs[i].ink.isEmpty())
            ink = ink.isEmpty() ? glyphs[i].ink : ink.getUnion (glyphs[i].ink);
    return ink;
}

// Squeezed glyphs and ink outside the clip among glyphs from..to.
juce::StringArray drawingProblems (const std::vector<DrawnGlyph>& glyphs, size_t from, size_t to, const juce::String& text)
{
    juce::StringArray problems;
    for (auto i = from; i < to; ++i)
        if (glyphs[i].horizontalScale < 0.99f)
        {
            problems.add ("\"" + text + "\" is squeezed to " + juce::String (juce::roundToInt (glyphs[i].horizontalScale * 100.0f))
                          + "% of its width");
            break;
        }
    for (auto i = from; i < to; ++i)
    {
        const auto& g = glyphs[i];
        const auto clip = g.clip.toFloat();
        const float over = juce::jmax (clip.getX() - g.ink.getX(), g.ink.getRight() - clip.getRight(),
                                       clip.getY() - g.ink.getY() - 0.5f, g.ink.getBottom() - clip.getBottom() - 0.5f);
        if (! g.ink.isEmpty() && over > 0.5f)
        {
            problems.add ("\"" + text + "\" is drawn past its bounds by " + juce::String (over, 1) + " px");
            break;
        }
    }
    return problems;
}

// A text a window shows: the English key (with the call site's Japanese, where the table's
// Japanese cell is empty) as it reaches uiText.
struct Text
{
    const char* english;
    const char* japanese = nullptr;
};

// One opened window: what to look at, and the texts it must show in the current language.
struct OpenedWindow
{
    juce::String name;
    juce::DocumentWindow* window = nullptr;
    juce::Component* content = nullptr;
    bool ownTitleBar = false; // the title is painted by the look-and-feel (else the system draws it)
    Text title; // null English: a name kept in every language, only checked to be whole
    std::vector<Text> texts;
};

juce::String languageTitle (UiLanguage language) { return uiLanguageName (language); }

// Whether the table gives `english` a text of the language (Traditional Chinese falls back to the
// Simplified cell; Japanese may come from the call site).
bool hasTranslation (const Text& text, UiLanguage language)
{
    if (language == UiLanguage::English)
        return true;
    if (findTranslation (text.english, language) != nullptr)
        return true;
    if (language == UiLanguage::ChineseTraditional)
        return findTranslation (text.english, UiLanguage::ChineseSimplified) != nullptr;
    return language == UiLanguage::Japanese && text.japanese != nullptr && *text.japanese != 0;
}

// The table's English keys whose text differs in the language: shown as they are, they are English
// left in a translated window.
std::set<juce::String> englishOnlyIn (UiLanguage language)
{
    std::set<juce::String> keys;
    if (language == UiLanguage::English)
        return keys;
    for (int r = 0; r < velmora::i18n::uiTextRowCount; ++r)
    {
        const auto english = juce::String (juce::CharPointer_UTF8 (velmora::i18n::uiTextRows[r][0]));
        const auto shown = uiText (velmora::i18n::uiTextRows[r][0], velmora::i18n::uiTextRows[r][1]);
        if (english.trim().length() > 1 && shown != english && english.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            keys.insert (english.trim());
    }
    return keys;
}

void forEachDescendant (juce::Component& component, const std::function<void (juce::Component&)>& visit)
{
    for (auto* child : component.getChildren())
    {
        visit (*child);
        forEachDescendant (*child, visit);
    }
}

// The text a label, text button, toggle button or text editor shows; empty for other components.
juce::String ownText (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return dynamic_cast<juce::ComboBox*> (label->getParentComponent()) == nullptr ? label->getText() : juce::String();
    if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        return button->getButtonText();
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
        return toggle->getButtonText();
    return {};
}

juce::String className (const juce::Component& c)
{
    int status = 0;
    std::unique_ptr<char, void (*) (void*)> demangled (abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), std::free);
    return juce::String (status == 0 && demangled != nullptr ? demangled.get() : typeid (c).name()).fromLastOccurrenceOf ("::", false, false);
}

// The control's path below the window's content, by class and child index.
juce::String describe (juce::Component& c, juce::Component& root)
{
    juce::String path;
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
    {
        const auto* parent = p->getParentComponent();
        const auto step = className (*p) + (parent != nullptr ? "#" + juce::String (parent->getIndexOfChildComponent (p)) : juce::String());
        path = path.isEmpty() ? step : step + "/" + path;
    }
    return path;
}

// Whether the child paints anything (a pixel not fully transparent) over the area, given in its
// parent's coordinates.
bool paintsOver (juce::Component& child, juce::Rectangle<float> area)
{
    const auto overlap = area.getIntersection (child.getBounds().toFloat()).getSmallestIntegerContainer();
    if (overlap.getWidth() < 2 || overlap.getHeight() < 2)
        return false;
    juce::Image image (juce::Image::ARGB, child.getWidth(), child.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        child.paintEntireComponent (g, true);
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto local = overlap - child.getPosition();
    for (int y = juce::jmax (0, local.getY()); y < juce::jmin (image.getHeight(), local.getBottom()); ++y)
        for (int x = juce::jmax (0, local.getX()); x < juce::jmin (image.getWidth(), local.getRight()); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() > 0)
                return true;
    return false;
}

// Every fault of one window in the current language: a text with no translation, a text not
// shown (or shown in English), a text cut, squeezed, drawn past its bounds or covered.
juce::StringArray faultsOf (const OpenedWindow& opened, UiLanguage language)
{
    juce::StringArray faults;
    const auto where = languageTitle (language) + " | " + opened.name + " | ";
    auto& content = *opened.content;
    const auto englishKeys = englishOnlyIn (language);

    // Captions the content paints itself (and the title, when the window paints its title bar).
    auto own = recordGlyphs (content.getLocalBounds(), [&content] (juce::Graphics& g) { content.paint (g); }, highDensity);
    std::vector<DrawnGlyph> titleGlyphs;
    if (opened.ownTitleBar)
        titleGlyphs = recordGlyphs (opened.window->getLocalBounds(),
                                    [&opened] (juce::Graphics& g) { static_cast<juce::Component&> (*opened.window).paint (g); },
                                    highDensity);

    // Children that show a text, each painted alone.
    struct Shown
    {
        juce::Component* component;
        juce::String text;
    };
    std::vector<Shown> children;
    forEachDescendant (content, [&] (juce::Component& c)
    {
        if (! isShownWithin (c, content))
            return;
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        {
            children.push_back ({ &c, editor->isEmpty() ? editor->getTextToShowWhenEmpty() : editor->getText() });
            return;
        }
        const auto control = "control " + describe (c, content) + " | ";
        const auto judge = [&] (juce::Component& painted, const juce::String& text)
        {
            const auto drawn = recordGlyphs (painted.getLocalBounds(), [&painted] (juce::Graphics& g) { painted.paintEntireComponent (g, true); }, highDensity);
            std::vector<bool> none (drawn.size(), false);
            const auto run = findRun (drawn, text, none);
            if (! run)
                faults.add (where + control + "\"" + text + "\" is cut: it shows \"" + charactersOf (drawn, 0, drawn.size(), text) + "\"");
            else
                for (const auto& p : drawingProblems (drawn, run->first, run->second, text))
                    faults.add (where + control + p);
        };
        if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
        {
            // Every choice, shown in turn by the box's own label.
            for (auto* child : combo->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                {
                    const auto current = label->getText();
                    for (int i = 0; i < combo->getNumItems(); ++i)
                    {
                        children.push_back ({ &c, combo->getItemText (i) });
                        label->setText (combo->getItemText (i), juce::dontSendNotification);
                        judge (*label, combo->getItemText (i));
                    }
                    label->setText (current, juce::dontSendNotification);
                }
            return;
        }
        const auto text = ownText (c);
        if (text.trim().isEmpty())
            return;
        children.push_back ({ &c, text });
        judge (c, text);
        // English left in the window: the whole text, or its words before a number ("Room 50%").
        const auto words = text.upToFirstOccurrenceOf ("%", false, false).trim().trimCharactersAtEnd ("0123456789.:+- ").trim();
        if (englishKeys.count (text.trim()) > 0 || englishKeys.count (words) > 0)
            faults.add (where + control + "\"" + text + "\" is English");
    });

    std::vector<bool> taken (own.size(), false);
    std::vector<std::pair<juce::String, juce::Rectangle<float>>> captionInk;
    auto texts = opened.texts;
    // Longer texts first, so that a short one does not take the glyphs of a longer one.
    std::stable_sort (texts.begin(), texts.end(), [] (const Text& a, const Text& b)
                      { return juce::String (juce::CharPointer_UTF8 (a.english)).length() > juce::String (juce::CharPointer_UTF8 (b.english)).length(); });
    std::vector<Text> all { opened.title };
    all.insert (all.end(), texts.begin(), texts.end());
    for (const auto& text : all)
    {
        const auto english = text.english != nullptr ? juce::String (juce::CharPointer_UTF8 (text.english)) : juce::String();
        const auto expected = uiText (text.english, text.japanese);
        if (text.english != nullptr && ! hasTranslation (text, language))
            faults.add (where + "\"" + english + "\" has no " + languageTitle (language) + " row in the table");

        if (&text == &all.front())
        {
            if (text.english != nullptr && ! opened.window->getName().startsWith (expected))
                faults.add (where + "title | \"" + opened.window->getName() + "\" in place of \"" + expected + "\"");
            else if (opened.ownTitleBar)
            {
                std::vector<bool> none (titleGlyphs.size(), false);
                if (! findRun (titleGlyphs, opened.window->getName(), none))
                    faults.add (where + "title | \"" + opened.window->getName() + "\" is cut: it shows \""
                                + charactersOf (titleGlyphs, 0, titleGlyphs.size(), opened.window->getName()) + "\"");
            }
            continue;
        }

        bool found = std::any_of (children.begin(), children.end(), [&] (const Shown& s) { return s.text.startsWith (expected); });
        if (found)
            continue;
        if (const auto run = findRun (own, expected, taken))
        {
            for (auto i = run->first; i < run->second; ++i)
                taken[i] = true;
            for (const auto& p : drawingProblems (own, run->first, run->second, expected))
                faults.add (where + "caption | " + p);
            captionInk.emplace_back (expected, inkOf (own, *run));
            continue;
        }
        faults.add (where + "\"" + expected + "\" (" + english + ") is not shown whole: the content shows \""
                    + charactersOf (own, 0, own.size(), expected) + "\"");
    }

    // A caption must not run into another caption or under a control.
    for (size_t a = 0; a < captionInk.size(); ++a)
    {
        const auto& [text, ink] = captionInk[a];
        for (size_t b = a + 1; b < captionInk.size(); ++b)
            if (const auto overlap = ink.getIntersection (captionInk[b].second); overlap.getWidth() > 1.0f && overlap.getHeight() > 1.0f)
                faults.add (where + "caption | \"" + text + "\" overlaps \"" + captionInk[b].first + "\"");
        for (auto* child : content.getChildren())
            if (isShownWithin (*child, content) && paintsOver (*child, ink))
                faults.add (where + "caption | \"" + text + "\" is covered by control " + describe (*child, content)
                                + (ownText (*child).isNotEmpty() ? " (\"" + ownText (*child) + "\")" : juce::String()));
    }
    return faults;
}

// A player that decodes nothing: the preview shows its empty state and the player's error.
class NoVideo final : public VideoPlayer
{
public:
    juce::Result load (const juce::File&) override { return juce::Result::fail ("test.mp4: no stream"); }
    bool isLoaded() const override { return false; }
    double getDurationSeconds() const override { return 0.0; }
    void setPositionSeconds (double) override {}
    double getPositionSeconds() const override { return 0.0; }
    void play() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    juce::Image getCurrentFrame() override { return {}; }
};

class ToolWindowTexts : public EditorTest
{
protected:
    // Builds the editor in the current language and opens each window the way the program does,
    // handing each over while it lives.
    void visitWindows (const std::function<void (const OpenedWindow&)>& visit)
    {
        editor.reset();
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->createVideoPreviewPlayer = [] { return std::make_unique<NoVideo>(); };
        ASSERT_FALSE (song().tracks.empty());
        song().tracks[0].name = "Drums";
        editor->selectTrack (0);

        auto& slots = editor->getInspector()->getEffectWindows();
        const std::vector<Text> kalloSideBar { { "\xe2\x9a\x99 Kallo Presets" }, { "RESET", "リセット" }, { "APPLY", "適用" } };
        const std::vector<Text> eqTexts { { "EQ Off", "EQ オフ" }, { "FREQUENCY RESPONSE", "周波数特性" }, { "LOW", "ロー" },
                                          { "MID", "ミッド" }, { "HIGH", "ハイ" }, { "GAIN", "ゲイン" }, { "FREQ", "周波数" },
                                          { "Vocal Clarity" }, { "Bass Punch" }, { "Vocal Enhance" }, { "Bright Mix" } };
        const std::vector<Text> compTexts { { "Compressor Off", "コンプレッサー オフ" }, { "COMPRESSION CURVE", "圧縮カーブ" },
                                            { "INPUT (dB)", "入力 (dB)" }, { "OUT", "出力" }, { "THRESHOLD", "スレッショルド" },
                                            { "RATIO", "レシオ" }, { "ATTACK", "アタック" }, { "RELEASE", "リリース" }, { "GAIN", "ゲイン" },
                                            { "Vocal Glue" }, { "Drum Punch" }, { "Mix Bus Enhance" }, { "Parallel Crush" } };
        const auto join = [] (std::vector<Text> a, const std::vector<Text>& b) { a.insert (a.end(), b.begin(), b.end()); return a; };

        slots.openTrackEqWindow();
        visit ({ "EQ window", slots.eqWindow.get(), slots.eqWindow->getContentComponent(), true, { "EQ", "EQ" }, join (eqTexts, kalloSideBar) });
        slots.openMasterEqWindow();
        visit ({ "master EQ window", slots.eqWindow.get(), slots.eqWindow->getContentComponent(), true, { "Master EQ", "マスター EQ" },
                 join (eqTexts, kalloSideBar) });
        slots.openTrackCompressorWindow();
        // The compressor's title is the name of the built-in compressor, the same in every language.
        visit ({ "compressor window", slots.compWindow.get(), slots.compWindow->getContentComponent(), true, { nullptr },
                 join (compTexts, kalloSideBar) });
        slots.openMasterCompressorWindow();
        visit ({ "master compressor window", slots.compWindow.get(), slots.compWindow->getContentComponent(), true,
                 { "Master Comp", "マスター コンプ" }, join (compTexts, kalloSideBar) });
        slots.openTrackReverbWindow();
        visit ({ "reverb window", slots.reverbWindow.get(), slots.reverbWindow->getContentComponent(), true, { "REVERB", "リバーブ" },
                 { { "Reverb Off", "リバーブ オフ" }, { "\xe2\x9a\x99 Presets" }, { "RESET", "リセット" }, { "Room Size", "ルームサイズ" },
                   { "Damping", "ダンピング" }, { "Width", "幅" }, { "Mix", "ミックス" }, { "Room ", "ルーム " }, { "Damp ", "ダンプ " },
                   { "Width ", "幅 " }, { "Mix ", "ミックス " }, { "Room" }, { "Hall" }, { "Plate" }, { "Cathedral" } } });
        slots.openTrackDelayWindow();
        visit ({ "delay window", slots.delayWindow.get(), slots.delayWindow->getContentComponent(), true, { "DELAY", "ディレイ" },
                 { { "Delay Off", "ディレイ オフ" }, { "\xe2\x9a\x99 Presets" }, { "RESET", "リセット" }, { "Time", "タイム" },
                   { "Feedback", "フィードバック" }, { "Mix", "ミックス" }, { "FB " }, { "Mix ", "ミックス " }, { "Short" }, { "Medium" },
                   { "Long" }, { "Slapback" } } });

        editor->showDrumSequencer (0);
        auto* drums = editor->getDrumSequencerWindow();
        ASSERT_NE (drums, nullptr);
        visit ({ "drum sequencer", drums, drums->getContentComponent(), false, { "Drum Sequencer - ", "ドラムシーケンサー - " },
                 { { "Swing", "スウィング" }, { "Clear", "クリア" }, { "Fill", "生成" }, { "Kick", "キック" }, { "Snare", "スネア" },
                   { "Hi-Hat", "ハイハット" }, { "Open HH", "オープンHH" }, { "Crash", "クラッシュ" }, { "Ride", "ライド" },
                   { "Low Tom", "ロータム" }, { "Mid Tom", "ミッドタム" }, { "16 steps", "16ステップ" } } });

        editor->selectClip (-1); // the view's header and track panel then say that no clip is selected
        editor->showResponsivePianoRoll();
        auto* falling = editor->getResponsivePianoRollWindow();
        ASSERT_NE (falling, nullptr);
        auto* view = dynamic_cast<ResponsivePianoRollComponent*> (falling->getContentComponent());
        ASSERT_NE (view, nullptr);
        view->startPlayAlong();
        visit ({ "falling-notes view", falling, view, false, { "Responsive Piano Roll", "レスポンシブピアノロール" },
                 { { "RESPONSIVE PIANO ROLL", "レスポンシブピアノロール" }, { "TRACKS", "トラック" }, { "No clip selected", "クリップが選択されていません" },
                   { "VISIBLE", "表示" }, { "SPEED", "速度" }, { "SCORE", "スコア" }, { "Max Combo: ", "最大コンボ: " }, { "-10s", "-10秒" },
                   { "+10s", "+10秒" } } });
        view->stopPlayAlong();

        editor->showMidiReferenceGenerator();
        auto* generator = editor->getMidiReferenceGeneratorWindow();
        ASSERT_NE (generator, nullptr);
        visit ({ "MIDI reference generator", generator, generator->getContentComponent(), false,
                 { "MIDI Reference Generator", "MIDI リファレンス ジェネレーター" },
                 { { "MIDI Reference Generator", "MIDI リファレンス ジェネレーター" }, { "No reference MIDI loaded.", "参照MIDIが読み込まれていません。" },
                   { "Import Reference MIDI", "参照MIDIをインポート" }, { "Generate 4 Variations", "バリエーションを4つ生成" },
                   { "Generate More", "さらに生成" }, { "Ready.", "準備完了。" },
                   { "Import a MIDI file to analyze tempo, structure, and role balance before generating candidates.",
                     "候補を生成する前に、MIDIファイルをインポートしてテンポ、構成、パートのバランスを解析します。" } } });

        auto video = appData.folder().getChildFile ("clip.mp4");
        video.replaceWithText ("not decoded");
        editor->showVideoPreview (video.getFullPathName());
        auto* preview = editor->getVideoPreviewWindow();
        ASSERT_NE (preview, nullptr);
        visit ({ "video preview", preview, preview->getContentComponent(), false, { "Video Preview", "ビデオプレビュー" },
                 { { "No video loaded", "ビデオが読み込まれていません" }, { "Error: ", "エラー: " } } });

        editor->showMidiEditorWindow (-1);
        auto* roll = editor->getWindowPianoRoll();
        ASSERT_NE (roll, nullptr);
        auto* midiEditor = dynamic_cast<juce::DocumentWindow*> (roll->getTopLevelComponent());
        ASSERT_NE (midiEditor, nullptr);
        visit ({ "MIDI editor window", midiEditor, midiEditor->getContentComponent(), false, { "MIDI Editor", "MIDI エディター" }, {} });
    }
};

TEST_F (ToolWindowTexts, EveryToolWindowShowsItsTextsTranslatedAndWholeInEveryLanguage)
{
    juce::StringArray faults;
    const auto pictured = [] (UiLanguage l)
    { return l == UiLanguage::German || l == UiLanguage::Russian || l == UiLanguage::ChineseTraditional || l == UiLanguage::Japanese; };
    for (int value = 1; value <= 10; ++value)
    {
        const auto language = (UiLanguage) value;
        setLanguage (language);
        int windows = 0;
        visitWindows ([&] (const OpenedWindow& opened)
        {
            ++windows;
            ASSERT_NE (opened.window, nullptr) << opened.name;
            ASSERT_NE (opened.content, nullptr) << opened.name;
            if (pictured (language))
            {
                auto& shown = opened.ownTitleBar ? static_cast<juce::Component&> (*opened.window) : *opened.content;
                savePng (shown.createComponentSnapshot (shown.getLocalBounds(), true, 1.0f),
                         "tool-" + uiLanguageName (language) + "-" + opened.name.replaceCharacter (' ', '-') + ".png");
            }
            faults.addArray (faultsOf (opened, language));
        });
        EXPECT_EQ (windows, 11) << uiLanguageName (language) << ": not every window was reached";
    }
    setLanguage (UiLanguage::English);
    EXPECT_TRUE (faults.isEmpty()) << faults.size() << " faults:\n" << faults.joinIntoString ("\n");
}

// The check on small fixtures: a caption cut to an ellipsis, squeezed, or run under a control, and
// a button left in English, are each reported with the window, the control and the text.
TEST_F (ToolWindowTexts, TheCheckReportsCutSqueezedCoveredAndEnglishTexts)
{
    setLanguage (UiLanguage::German);
    struct Content final : juce::Component
    {
        juce::String caption;
        juce::Rectangle<int> captionArea;
        bool squeeze = false;
        juce::TextButton button;
        void paint (juce::Graphics& g) override
        {
            g.setFont (themeFont (14.0f));
            if (squeeze)
                g.drawFittedText (caption, captionArea, juce::Justification::centredLeft, 1, 0.3f);
            else
                g.drawText (caption, captionArea, juce::Justification::centredLeft, true);
        }
    };
    struct Case
    {
        const char* name;
        juce::Rectangle<int> captionArea;
        bool squeeze;
        const char* buttonText;
        const char* reported;
    };
    const auto reset = uiText ("RESET", nullptr); // ZURÜCKSETZEN
    const Case cases[] = {
        { "whole", { 0, 0, 300, 20 }, false, "Anwenden", nullptr },
        { "cut", { 0, 0, 60, 20 }, false, "Anwenden", "is not shown whole" },
        { "squeezed", { 0, 0, 60, 20 }, true, "Anwenden", "is squeezed" },
        { "covered", { 0, 40, 300, 20 }, false, "Anwenden", "is covered by control" },
        { "English", { 0, 0, 300, 20 }, false, "APPLY", "\"APPLY\" is English" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::DocumentWindow window ("EQ", juce::Colours::black, 0, false);
        auto* content = new Content();
        content->caption = reset;
        content->captionArea = c.captionArea;
        content->squeeze = c.squeeze;
        content->button.setButtonText (juce::String::fromUTF8 (c.buttonText));
        content->addAndMakeVisible (content->button);
        content->button.setBounds (60, 38, 120, 30);
        window.setContentOwned (content, false);
        content->setSize (400, 100);
        const auto faults = faultsOf ({ "fixture", &window, content, false, { "EQ" }, { { "RESET", "リセット" } } }, UiLanguage::German)
                                .joinIntoString ("\n");
        if (c.reported == nullptr)
            EXPECT_TRUE (faults.isEmpty()) << faults;
        else
            EXPECT_TRUE (faults.contains ("German | fixture | ") && faults.contains (c.reported)) << faults;
    }
    setLanguage (UiLanguage::English);
}
} // namespace tool_window_texts
