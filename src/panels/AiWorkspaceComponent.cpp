#include "panels/AiWorkspaceComponent.h"

#include "ai/panel/AIPanelComponent.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TrackColours.h"
#include "ui/Theme.h"

namespace
{
constexpr int aiTabWidths[] = { 92, 118, 82, 82 };
constexpr int aiTabGap = 4, aiGenreRowHeight = 28, aiCardHeight = 78, aiCardGap = 10;
constexpr int aiPreviewWidth = 330, aiPreviewGap = 12;

struct AiCardText
{
    const char* title;
    const char* titleJa;
    const char* description;
    const char* descriptionJa;
};

struct AiTabCards
{
    const char* header;
    const char* headerJa;
    const char* previewTitle;
    const char* previewTitleJa;
    int colourBase;
    AiCardText cards[AiWorkspaceComponent::numCards];
};

const AiTabCards aiTabCards[] = {
    { "Chat Actions", "チャット操作", "Project context", "プロジェクトの文脈", 6,
      { { "Compose from project", "プロジェクトから作曲",
          "Use the current tracks as context and ask AI to continue the arrangement",
          "今のトラックを文脈にして、AI にアレンジの続きを頼みます" },
        { "Analyze arrangement", "アレンジを分析",
          "Ask for structure, harmony, density and production feedback",
          "構成、ハーモニー、密度、音作りについて意見を求めます" },
        { "Fix mix balance", "ミックスバランスを整える",
          "Ask AI for volume, instrument and effect adjustments",
          "音量、楽器、エフェクトの調整を AI に頼みます" },
        { "Create variation", "バリエーションを作る",
          "Generate a related version while preserving the current direction",
          "今の方向性を保ったまま、関連したバージョンを作ります" } } },
    { "Prompt Templates", "プロンプトテンプレート", "Template preview", "テンプレートのプレビュー", 2,
      { { "Orchestra", "オーケストラ",
          "Full cinematic cue with strings, piano, percussion and ambience",
          "ストリングス、ピアノ、パーカッション、アンビエンスによる映画的な一曲" },
        { "Lo-fi Band", "ローファイバンド",
          "Warm keys, simple bass, dusty drums and soft texture",
          "温かい鍵盤、シンプルなベース、ざらついたドラム、柔らかな質感" },
        { "EDM Drop", "EDM ドロップ",
          "Lead motif, bass movement, drums, chords and riser FX",
          "リードのモチーフ、ベースの動き、ドラム、コード、ライザー FX" },
        { "Jazz Funk", "ジャズファンク",
          "Tight groove with bass, brass stabs, clav and rhythm keys",
          "ベース、ブラスのスタブ、クラビ、リズム鍵盤によるタイトなグルーヴ" } } },
    { "Conversation History", "会話履歴", "History preview", "履歴のプレビュー", 10,
      { { "Recent prompt", "最近のプロンプト",
          "Open the right-side history tab and continue from the latest request",
          "右側の履歴タブを開き、最新のリクエストから続けます" },
        { "Generated candidates", "生成された候補",
          "Review AI candidate songs before applying them to the active song tab",
          "AI の候補曲を、今のソングタブに適用する前に確認します" },
        { "Applied to tracks", "トラックに適用済み",
          "Check the last material added to tracks",
          "最後にトラックへ追加された素材を確認します" },
        { "Reference MIDI", "リファレンス MIDI",
          "Open the reference MIDI generator and compare candidate variations",
          "リファレンス MIDI ジェネレーターを開き、候補のバリエーションを比べます" } } },
};

const char* const aiTabTitles[][2] = { { "Chat", "チャット" }, { "Templates", "テンプレート" }, { "History", "履歴" }, { "Settings", "設定" } };

const char* const aiGenreNames[][2] = { { "All", "すべて" }, { "Orchestra", "オーケストラ" }, { "EDM", "EDM" }, { "Lo-fi", "ローファイ" },
                                        { "Rock", "ロック" }, { "Hip Hop", "ヒップホップ" }, { "Ambient", "アンビエント" } };

// The preview pill's model label (decorative).
constexpr const char* aiPreviewModelName = "Velmora Compose 2";

constexpr const char* aiCardPrompts[] = {
    "Develop the current musical idea into a satisfying piece, keeping what makes it appealing.",
    "Review the project data for this song and suggest how to improve it.",
    "Review this song's mix and explain which changes would help most.",
    "Create a fresh variation of this idea that still feels related to the original.",
};

juce::Colour aiPaletteColour (int index)
{
    return juce::Colour (trackPaletteColour (index % 12));
}

juce::Rectangle<int> aiTakeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}

void drawAiFlatButton (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour fill, juce::Colour outline,
                     const juce::String& text, juce::Colour textColour)
{
    const auto bounds = area.toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);
    g.setColour (textColour);
    g.setFont (themeFont (12.0f, juce::Font::bold));
    g.drawText (text, area, juce::Justification::centred, true);
}
} // namespace

AiWorkspaceComponent::AiWorkspaceComponent (MainComponent& m) : main (m)
{
    setName ("AiWorkspaceComponent");
    setOpaque (true);
}

//==============================================================================
AiWorkspaceComponent::Layout AiWorkspaceComponent::computeLayout() const
{
    Layout layout;
    auto content = getLocalBounds().reduced (12);

    layout.tabBar = aiTakeTop (content, 32);
    int x = layout.tabBar.getX() + 6;
    for (int i = 0; i < numTabs; ++i)
    {
        const int width = juce::jmax (0, juce::jmin (aiTabWidths[i], layout.tabBar.getRight() - x));
        layout.tabs[(size_t) i] = { x, layout.tabBar.getY(), width, layout.tabBar.getHeight() };
        x += width + aiTabGap;
    }
    aiTakeTop (content, 10);
    const auto rest = content;

    if (tab == 3)
    {
        layout.settingsCard = { rest.getX() + 12, rest.getY() + 12, juce::jmax (0, rest.getWidth() - 24),
                                juce::jmax (0, juce::jmin (190, rest.getHeight() - 24)) };
        return layout;
    }

    auto column = rest;
    layout.genreList = column.removeFromLeft (juce::jmin (112, column.getWidth()));
    column.removeFromLeft (juce::jmin (12, column.getWidth()));
    layout.header = aiTakeTop (column, 30);
    layout.cardsArea = column;
    if (column.getWidth() >= previewMinColumnWidth)
    {
        layout.preview = layout.cardsArea.removeFromRight (juce::jmin (aiPreviewWidth, layout.cardsArea.getWidth()));
        layout.cardsArea.removeFromRight (juce::jmin (aiPreviewGap, layout.cardsArea.getWidth()));
    }

    auto cards = layout.cardsArea;
    for (auto& card : layout.cards)
    {
        const auto slot = aiTakeTop (cards, aiCardHeight);
        aiTakeTop (cards, aiCardGap);
        card = { slot.getX(), slot.getY() + 2, slot.getWidth(), juce::jmax (0, slot.getHeight() - 4) };
    }

    const auto list = layout.genreList;
    for (int i = 0; i < numGenres; ++i)
        layout.genreRows[(size_t) i] = juce::Rectangle<int> (list.getX() + 8, list.getY() + 10 + i * aiGenreRowHeight,
                                                             juce::jmax (0, list.getWidth() - 16), aiGenreRowHeight)
                                           .getIntersection (list);
    return layout;
}

//==============================================================================
void AiWorkspaceComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
    const auto layout = computeLayout();
    drawTabBar (g, layout);

    if (tab == 3)
    {
        drawModelSettingsCard (g, layout.settingsCard);
        return;
    }

    const auto& cards = aiTabCards[juce::jlimit (0, 2, tab)];
    drawGenreList (g, layout.genreList);
    g.setColour (juce::Colours::white);
    g.setFont (themeFont (15.0f, juce::Font::bold));
    g.drawText (uiText (cards.header, cards.headerJa), layout.header, juce::Justification::centredLeft, true);
    drawActionCards (g, layout);
    if (! layout.preview.isEmpty())
        drawPreviewCard (g, layout.preview, uiText (cards.previewTitle, cards.previewTitleJa), aiPaletteColour (cards.colourBase));
}

void AiWorkspaceComponent::drawTabBar (juce::Graphics& g, const Layout& layout) const
{
    const auto bar = layout.tabBar.toFloat();
    g.setColour (juce::Colour (0xff131315));
    g.fillRoundedRectangle (bar, 5.0f);
    g.setColour (juce::Colour (0xff2e2e32));
    g.drawRoundedRectangle (bar.reduced (0.5f), 5.0f, 1.0f);

    for (int i = 0; i < numTabs; ++i)
    {
        const auto area = layout.tabs[(size_t) i];
        if (area.isEmpty())
            continue;
        const bool current = i == tab;
        if (current)
        {
            g.setColour (juce::Colours::white.withAlpha (0.035f));
            g.fillRoundedRectangle (area.reduced (1, 4).toFloat(), 4.0f);
            g.setColour (juce::Colour (0xffefeff1));
            g.fillRect (juce::Rectangle<int> (area.getX() + 8, layout.tabBar.getBottom() - 5 - 2, juce::jmax (0, area.getWidth() - 16), 2));
        }
        g.setColour (current ? juce::Colours::white : juce::Colour (0xffe4e4e7));
        g.setFont (themeFont (12.0f, current ? juce::Font::bold : juce::Font::plain));
        g.drawText (uiText (aiTabTitles[i][0], aiTabTitles[i][1]), area, juce::Justification::centred, true);
    }
}

void AiWorkspaceComponent::drawGenreList (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (area.isEmpty())
        return;
    g.setColour (juce::Colour (0xff18181a));
    g.fillRoundedRectangle (area.toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff2f2f33));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 6.0f, 1.0f);

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    for (int i = 0; i < numGenres; ++i)
    {
        const juce::Rectangle<int> row (area.getX(), area.getY() + 10 + i * aiGenreRowHeight, area.getWidth(), aiGenreRowHeight);
        const bool selected = i == selectedGenre;
        if (selected)
        {
            g.setColour (juce::Colour (0xff29292c));
            g.fillRoundedRectangle (row.reduced (8, 0).toFloat(), 4.0f);
        }
        g.setColour (selected ? juce::Colours::white : juce::Colour (0xffe4e4e7));
        g.setFont (themeFont (12.0f, selected ? juce::Font::bold : juce::Font::plain));
        g.drawText (uiText (aiGenreNames[i][0], aiGenreNames[i][1]), row.reduced (16, 0), juce::Justification::centredLeft, true);
    }
}

void AiWorkspaceComponent::drawActionCards (juce::Graphics& g, const Layout& layout) const
{
    const auto& tabCards = aiTabCards[juce::jlimit (0, 2, tab)];
    for (int i = 0; i < numCards; ++i)
    {
        const auto& card = tabCards.cards[i];
        const auto area = layout.cards[(size_t) i];
        if (area.getHeight() <= 0 || area.getWidth() <= 0)
            continue;
        drawActionCard (g, area, uiText (card.title, card.titleJa), uiText (card.description, card.descriptionJa),
                        aiPaletteColour (tabCards.colourBase + i));
    }
}

void AiWorkspaceComponent::drawActionCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                                           const juce::String& description, juce::Colour colour) const
{
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    const auto bounds = area.toFloat();
    g.setColour (juce::Colour (0xff1a1a1c));
    g.fillRoundedRectangle (bounds, 7.0f);
    g.setColour (juce::Colour (0xff313135));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 7.0f, 1.0f);

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const juce::Rectangle<int> tile (x + 12, y + 12, 54, juce::jmax (0, h - 24));
    g.setColour (colour);
    g.fillRoundedRectangle (tile.toFloat(), 5.0f);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    for (int line = 1; line <= 3; ++line)
    {
        const float lineY = (float) tile.getY() + (float) tile.getHeight() * (float) line / 4.0f;
        g.drawLine ((float) tile.getX() + 8.0f, lineY + 4.0f, (float) tile.getRight() - 8.0f, lineY - 4.0f, 1.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (x + 78, y + 10, juce::jmax (0, w - 78), 22), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    g.drawFittedText (description, juce::Rectangle<int> (x + 78, y + 34, juce::jmax (0, w - 198), juce::jmax (0, h - 34)),
                      juce::Justification::topLeft, 2, 1.0f);

    drawAiFlatButton (g, { x + w - 106, y + h / 2 - 14, 88, 28 }, juce::Colour (0xff26262a), juce::Colour (0xffefeff1).withAlpha (0.7f),
                    uiText ("Use prompt", "プロンプトを使う"), juce::Colour (0xffc9c9cd));
}

void AiWorkspaceComponent::drawPreviewCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                                            juce::Colour colour) const
{
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area);
    g.setColour (juce::Colour (0xff18181a));
    g.fillRoundedRectangle (area.toFloat(), 7.0f);
    g.setColour (juce::Colour (0xff313135));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 7.0f, 1.0f);

    auto inner = area.reduced (14);
    g.setColour (juce::Colours::white);
    g.setFont (themeFont (13.0f, juce::Font::bold));
    g.drawText (title, aiTakeTop (inner, 24), juce::Justification::centredLeft, true);

    // The model pill.
    auto pillRow = aiTakeTop (inner, 32);
    const auto pill = pillRow.withHeight (juce::jmax (0, pillRow.getHeight() - 6));
    g.setColour (juce::Colour (0xff131315));
    g.fillRoundedRectangle (pill.toFloat(), 4.0f);
    g.setColour (juce::Colour (0xff343438));
    g.drawRoundedRectangle (pill.toFloat().reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    g.drawText (aiPreviewModelName, pill.reduced (10, 0), juce::Justification::centredLeft, true);
    // U+25BE, drawn as a path: the interface fonts here have no glyph for it.
    if (pill.getWidth() > 24 && pill.getHeight() > 6)
    {
        const auto centre = juce::Point<float> ((float) pill.getRight() - 14.0f, (float) pill.getCentreY() + 1.0f);
        juce::Path triangle;
        triangle.addTriangle (centre.translated (-4.0f, -2.5f), centre.translated (4.0f, -2.5f), centre.translated (0.0f, 2.5f));
        g.fillPath (triangle);
    }

    // The miniature piano roll.
    aiTakeTop (inner, 10);
    const auto roll = aiTakeTop (inner, 190);
    if (! roll.isEmpty())
    {
        juce::Graphics::ScopedSaveState rollClip (g);
        g.reduceClipRegion (roll);
        g.setColour (juce::Colour (0xff0e0e10));
        g.fillRoundedRectangle (roll.toFloat(), 5.0f);

        auto grid = roll;
        const auto keys = grid.removeFromLeft (juce::jmin (28, grid.getWidth()));
        g.setColour (juce::Colour (0xffe4e6e8));
        g.fillRect (keys);
        g.setColour (juce::Colour (0xff1c1c1f));
        for (int y = keys.getY() + 15; y < keys.getBottom(); y += 15)
            g.fillRect (keys.getX(), y, keys.getWidth(), 1);
        g.setColour (juce::Colour (0xff131315));
        for (int y = keys.getY() + 8; y < keys.getBottom(); y += 30)
            g.fillRect (keys.getX(), y, 16, 8);

        g.setColour (juce::Colours::white.withAlpha (0.045f));
        for (int x = grid.getX() + 22; x < grid.getRight(); x += 22)
            g.fillRect (x, grid.getY(), 1, grid.getHeight());
        for (int y = grid.getY() + 15; y < grid.getBottom(); y += 15)
            g.fillRect (grid.getX(), y, grid.getWidth(), 1);

        g.setColour (colour);
        const int spanX = juce::jmax (24, grid.getWidth() - 44), spanY = juce::jmax (24, roll.getHeight() - 42);
        for (int k = 0; k < 28; ++k)
        {
            const float noteX = (float) (grid.getX() + 8 + (23 * k) % spanX);
            const float noteY = (float) (roll.getY() + 18 + (37 * k) % spanY);
            g.fillRoundedRectangle (noteX, noteY, (float) (12 + 8 * (k % 4)), 3.0f, 1.5f);
        }
    }

    // Play and "Add to Track".
    aiTakeTop (inner, 12);
    auto buttons = aiTakeTop (inner, 30);
    if (buttons.isEmpty())
        return;
    const auto fill = juce::Colour (0xff242428), outline = juce::Colour (0xff3f3f45);
    drawAiFlatButton (g, buttons.removeFromLeft (juce::jmin (34, buttons.getWidth())), fill, outline,
                    juce::String::charToString ((juce::juce_wchar) 0x25b6), juce::Colours::white);
    const int addWidth = juce::jmax (0, juce::jmin (132, inner.getWidth() - 34));
    drawAiFlatButton (g, buttons.removeFromRight (juce::jmin (addWidth, buttons.getWidth())), fill, outline,
                    uiText ("Add to Track", "トラックに追加"), juce::Colours::white);
}

void AiWorkspaceComponent::drawModelSettingsCard (juce::Graphics& g, juce::Rectangle<int> card) const
{
    if (card.isEmpty())
        return;
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (card);
    g.setColour (juce::Colour (0xff18181a));
    g.fillRoundedRectangle (card.toFloat(), 8.0f);
    g.setColour (juce::Colour (0xff333337));
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 8.0f, 1.0f);

    auto inner = card.withTrimmedLeft (16).withTrimmedTop (14).withTrimmedRight (16);
    g.setColour (juce::Colours::white);
    g.setFont (themeFont (16.0f, juce::Font::bold));
    g.drawText (uiText ("AI Model Settings", "AI モデル設定"), aiTakeTop (inner, 26), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    g.drawFittedText (uiText ("Models, API keys, response language, and generation limits are managed in Settings.",
                              "モデル、API キー、応答の言語、生成の上限は「設定」で管理します。"),
                      aiTakeTop (inner, 56), juce::Justification::topLeft, 3, 1.0f);
    const auto button = aiTakeTop (inner, 34).withWidth (juce::jmin (170, inner.getWidth()));
    drawAiFlatButton (g, button, juce::Colour (0xff263447), juce::Colour (0xffc9c9cd).withAlpha (0.7f),
                    uiText ("Open AI Settings", "AI 設定を開く"), juce::Colours::white);
}

//==============================================================================
void AiWorkspaceComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    const auto layout = computeLayout();

    if (layout.tabBar.contains (p))
    {
        for (int i = 0; i < numTabs; ++i)
        {
            if (layout.tabs[(size_t) i].contains (p))
            {
                tab = i;
                repaint();
                return;
            }
        }
        return;
    }

    if (tab == 3)
    {
        if (layout.settingsCard.contains (p))
            main.showSettingsDialog (3, {});
        return;
    }

    for (int i = 0; i < numGenres; ++i)
    {
        if (layout.genreRows[(size_t) i].contains (p))
        {
            selectedGenre = i;
            repaint();
            return;
        }
    }

    for (int j = 0; j < numCards; ++j)
    {
        if (layout.cards[(size_t) j].contains (p))
        {
            runCardAction (j);
            return;
        }
    }
}

void AiWorkspaceComponent::runCardAction (int card)
{
    auto* panel = main.getAiPanel();
    switch (tab)
    {
        case 0:
            if (panel == nullptr || card < 0 || card >= numCards)
                return;
            if (card == 0 || card == 3)
                panel->selectComposeMode();
            else
                panel->selectAutoMode();
            panel->setPromptText (aiCardPrompts[card]);
            return;
        case 1:
            main.applyGenrePrompt (aiTabCards[1].cards[juce::jlimit (0, numCards - 1, card)].title);
            return;
        case 2:
            if (card == 3)
            {
                main.showMidiReferenceGenerator();
                return;
            }
            if (panel == nullptr)
                return;
            if (card == 0 || card == 2)
                panel->showHistoryPage();
            else if (card == 1)
                panel->showChatPage();
            return;
        default:
            return;
    }
}
