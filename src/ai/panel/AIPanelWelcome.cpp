#include "ai/panel/AssistantWelcomeContent.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

namespace
{
juce::Colour welcomeAlpha (juce::uint32 argb, float alpha)
{
    return juce::Colour (argb).withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
}

// Each channel c becomes 255 - (255 - c) / 1.35.
juce::Colour brightenedAccent (juce::uint32 argb)
{
    const juce::Colour c (argb);
    auto lift = [] (juce::uint8 v) { return (juce::uint8) (255.0 - (255.0 - v) / 1.35); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

AssistantWelcomeContent::AssistantWelcomeContent()
{
    suggestions = {
        { juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaa")), uiText ("Write a new song", "新しい曲を作る"),
          uiText ("Intro to outro, in one go", "イントロからアウトロまで一気に"),
          "Write a new song. Let the musical idea guide the arrangement.", 1, 0xffd99a5b },
        { juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xac")), uiText ("Suggest chord progressions", "コード進行を提案"),
          uiText ("Find harmonies that fit", "合うハーモニーを見つける"),
          "Suggest harmonies that would bring out the character of this song.", 3, 0xffa583d9 },
        { juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\xa6")), uiText ("Improve arrangement", "アレンジを改善"),
          uiText ("Get ideas to enhance your song", "曲をよくするアイデアを得る"),
          "Analyze the current arrangement and suggest concrete improvements.", 2, 0xff6f96cf },
        { juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8e")), uiText ("Mix feedback", "ミックスの助言"),
          uiText ("Analyze and improve your mix", "ミックスを分析して改善"),
          "Give feedback on the current mix: level balance, panning, and effects.", 2, 0xff5fae9e },
    };
    hoveredIndex = -1;
    setInterceptsMouseClicks (true, false);
}

AssistantWelcomeContent::~AssistantWelcomeContent() = default;

void AssistantWelcomeContent::resized()
{
    cardBounds.clear();
    auto inner = getLocalBounds();
    inner = { inner.getX() + 18, inner.getY() + 12, juce::jmax (0, inner.getWidth() - 36), juce::jmax (0, inner.getHeight() - 24) };
    inner.removeFromTop (juce::jmin (148, inner.getHeight()));
    for (size_t i = 0; i < suggestions.size(); ++i)
    {
        cardBounds.push_back (inner.removeFromTop (juce::jmin (64, inner.getHeight())));
        inner.removeFromTop (juce::jmin (10, inner.getHeight()));
    }
}

void AssistantWelcomeContent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const int hh = juce::jmin (128, juce::jmax (0, h - 24));
    const float cx = (float) (x + 18 + juce::jmax (0, w - 36) / 2);
    const float cy = (float) (y + 12 + 28);

    g.fillAll (juce::Colour (0xff151517));

    g.setGradientFill (juce::ColourGradient (welcomeAlpha (0xffe2a55e, 0.2f), cx, cy,
                                             welcomeAlpha (0xffe2a55e, 0.0f), cx, cy + 34.0f, true));
    g.fillEllipse (cx - 34.0f, cy - 34.0f, 68.0f, 68.0f);

    g.setColour (juce::Colour (0xff2b2620));
    g.fillEllipse (cx - 18.0f, cy - 18.0f, 36.0f, 36.0f);
    g.setColour (welcomeAlpha (0xffe2a55e, 0.55f));
    g.drawEllipse (cx - 17.5f, cy - 17.5f, 35.0f, 35.0f, 1.2f);

    g.setColour (juce::Colour (0xfff3c489));
    const float bars[] = { 6.0f, 10.0f, 16.0f, 10.0f, 6.0f };
    for (int i = 0; i < 5; ++i)
        g.fillRoundedRectangle (cx - 9.0f + 4.0f * (float) i, cy - bars[i] / 2.0f, 2.0f, bars[i], 1.0f);

    g.setColour (juce::Colour (0xfff2f2f3));
    g.setFont (localizedUiFont (19.0f, juce::Font::bold));
    g.drawText (uiText ("AI Assistant", "AIアシスタント"),
                juce::Rectangle<int> (x + 18, y + 64, juce::jmax (0, w - 36), juce::jmin (30, juce::jmax (0, hh - 52))),
                juce::Justification::centred, true);

    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (localizedUiFont (14.5f));
    g.drawFittedText (uiText ("How can I help you with your music today?", "今日はどんな音楽づくりをお手伝いしましょうか？"),
                      x + 18, y + 98, juce::jmax (0, w - 36), 36, juce::Justification::centredTop, 2);

    const auto count = juce::jmin (cardBounds.size(), suggestions.size());
    for (size_t i = 0; i < count; ++i)
    {
        const auto r = cardBounds[i];
        const auto& card = suggestions[i];
        const bool hovered = (int) i == hoveredIndex;

        g.setColour (juce::Colour (hovered ? 0xff2a2a2e : 0xff1e1e21));
        g.fillRoundedRectangle (r.toFloat(), 10.0f);
        const juce::Rectangle<float> outline ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f,
                                              (float) juce::jmax (0, r.getWidth() - 1), (float) juce::jmax (0, r.getHeight() - 1));
        if (hovered)
        {
            g.setColour (welcomeAlpha (card.accent, 0.55f));
            g.drawRoundedRectangle (outline, 10.0f, 1.2f);
        }
        else
        {
            g.setColour (welcomeAlpha (0xffffffff, 0.06f));
            g.drawRoundedRectangle (outline, 10.0f, 1.0f);
        }

        juce::Rectangle<int> inner (r.getX() + 14, r.getY() + 8, juce::jmax (0, r.getWidth() - 28), juce::jmax (0, r.getHeight() - 16));
        auto column = inner.removeFromLeft (juce::jmin (38, inner.getWidth()));
        const int icX = column.getX() + column.getWidth() / 2;
        const int icY = column.getY() + column.getHeight() / 2;

        g.setColour (juce::Colour (0xff26262a));
        g.fillEllipse ((float) (icX - 16), (float) (icY - 16), 32.0f, 32.0f);
        g.setColour (welcomeAlpha (0xffffffff, hovered ? 0.14f : 0.07f));
        g.drawEllipse ((float) icX - 15.5f, (float) icY - 15.5f, 31.0f, 31.0f, 1.0f);

        g.setColour (hovered ? juce::Colours::white : brightenedAccent (card.accent));
        g.setFont (localizedUiFont (15.0f, juce::Font::bold));
        g.drawText (card.icon, juce::Rectangle<int> (icX - 16, icY - 16, 32, 32), juce::Justification::centred, false);

        inner.removeFromLeft (juce::jmin (10, inner.getWidth()));
        const int textTop = inner.getY() + (inner.getHeight() - 44) / 2;
        g.setColour (juce::Colours::white);
        g.setFont (localizedUiFont (14.5f, juce::Font::bold));
        g.drawText (card.title, juce::Rectangle<int> (inner.getX(), textTop, inner.getWidth(), 22),
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (localizedUiFont (12.5f));
        g.drawText (card.subtitle, juce::Rectangle<int> (inner.getX(), textTop + 26, inner.getWidth(), 18),
                    juce::Justification::centredLeft, true);
    }
}

void AssistantWelcomeContent::mouseMove (const juce::MouseEvent& e)
{
    const int i = indexAt (e.getPosition());
    if (i == hoveredIndex)
        return;
    hoveredIndex = i;
    setMouseCursor (i < 0 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    repaint();
}

void AssistantWelcomeContent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIndex == -1)
        return;
    hoveredIndex = -1;
    repaint();
}

void AssistantWelcomeContent::mouseUp (const juce::MouseEvent& e)
{
    const int i = indexAt (e.getPosition());
    if (i >= 0 && i < (int) suggestions.size() && onSuggestion)
        onSuggestion (suggestions[(size_t) i]);
}

AssistantWelcomePane::AssistantWelcomePane()
{
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (10);
    addAndMakeVisible (viewport);
    content.onSuggestion = [this] (const AssistantWelcomeContent::Suggestion& s)
    {
        if (onSuggestion)
            onSuggestion (s);
    };
}

AssistantWelcomePane::~AssistantWelcomePane()
{
    viewport.setViewedComponent (nullptr, false);
}

void AssistantWelcomePane::resized()
{
    viewport.setBounds (getLocalBounds());
    const int need = AssistantWelcomeContent::requiredHeight ((int) content.suggestions.size());
    const int width = need > getHeight() ? juce::jmax (0, getWidth() - viewport.getScrollBarThickness()) : getWidth();
    content.setSize (width, juce::jmax (getHeight(), need));
}
