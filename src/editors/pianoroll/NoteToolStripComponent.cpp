#include "editors/pianoroll/NoteToolStripComponent.h"
#include "editors/ToolButtonBackground.h"

#include "core/Localisation.h"

namespace
{
constexpr NoteEditTool stripTools[] = { NoteEditTool::Select, NoteEditTool::Pencil, NoteEditTool::Eraser };
constexpr int stripButtonCount = 3;
}

NoteToolStripComponent::NoteToolStripComponent (MainComponent& o) : owner (o)
{
    setName ("NoteToolStripComponent");
}

juce::Rectangle<int> NoteToolStripComponent::buttonBounds (int index) const
{
    return { 8 + 36 * index, 2, 34, getHeight() - 4 };
}

int NoteToolStripComponent::buttonAt (juce::Point<int> p) const
{
    for (int i = 0; i < stripButtonCount; ++i)
    {
        const int left = 8 + 36 * i;
        if (p.x >= left && p.x < left + 34 && p.y >= 2 && p.y < getHeight() - 2)
            return i;
    }
    return -1;
}

juce::String NoteToolStripComponent::toolHint (NoteEditTool tool)
{
    switch (tool)
    {
        case NoteEditTool::Select:
            return uiText ("Select (1) - drag notes to move, edge to resize, empty area to marquee-select",
                           "選択 (1) - ノートをドラッグで移動、端で長さ変更、空白でまとめて選択");
        case NoteEditTool::Pencil:
            return uiText ("Pencil (2) - click or drag on empty space to draw notes",
                           "ペン (2) - 空白をクリック / ドラッグでノートを描く");
        case NoteEditTool::Eraser:
            return uiText ("Eraser (3) - click or drag over notes to delete them",
                           "消しゴム (3) - ノートをクリック / なぞって削除");
    }
    return {};
}

void NoteToolStripComponent::setTool (NoteEditTool tool)
{
    selectedTool = tool;
    repaint();
    if (onToolChanged)
        onToolChanged (tool);
}

void NoteToolStripComponent::mouseMove (const juce::MouseEvent& e)
{
    const int button = buttonAt (e.getPosition());
    setMouseCursor (button >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (button != hoveredButton)
    {
        hoveredButton = button;
        repaint();
    }
}

void NoteToolStripComponent::mouseEnter (const juce::MouseEvent& e) { mouseMove (e); }

void NoteToolStripComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (hoveredButton != -1)
    {
        hoveredButton = -1;
        repaint();
    }
}

void NoteToolStripComponent::mouseDown (const juce::MouseEvent& e)
{
    const int button = buttonAt (e.getPosition());
    if (button < 0)
        return;
    selectedTool = stripTools[button];
    repaint();
    if (onToolChanged)
        onToolChanged (selectedTool);
}

juce::String NoteToolStripComponent::getTooltip()
{
    return hoveredButton >= 0 && hoveredButton < stripButtonCount ? toolHint (stripTools[hoveredButton]) : juce::String();
}

void NoteToolStripComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff131315).darker (0.15f));
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.3f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    for (int i = 0; i < stripButtonCount; ++i)
    {
        const auto tool = stripTools[i];
        const juce::Rectangle<float> r ((float) (8 + 36 * i + 1), 3.0f, 32.0f, (float) juce::jmax (0, getHeight() - 6));
        drawToolButtonBackground (g, r, tool == selectedTool, i == hoveredButton);
        drawToolIcon (g, tool, buttonBounds (i).toFloat(), tool == selectedTool);
    }
}

void NoteToolStripComponent::drawToolIcon (juce::Graphics& g, NoteEditTool tool, juce::Rectangle<float> area, bool chosen) const
{
    const float a = juce::jmax (0.0f, area.getWidth() - 4.0f);
    const float b = juce::jmax (0.0f, area.getHeight() - 4.0f);
    const float r = juce::jmin (a, b) / 2.0f;
    const float cx = area.getX() + 2.0f + a / 2.0f;
    const float cy = area.getY() + 2.0f + b / 2.0f;
    const auto fill = juce::Colour (chosen ? 0xff96969bu : 0xffe4e4e7u);

    auto polygon = [&] (std::initializer_list<juce::Point<float>> points)
    {
        juce::Path path;
        bool first = true;
        for (auto p : points)
        {
            if (first)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
            first = false;
        }
        path.closeSubPath();
        g.setColour (fill);
        g.fillPath (path);
    };

    switch (tool)
    {
        case NoteEditTool::Select:
            polygon ({ { cx - 0.35f * r, cy - 0.7f * r }, { cx - 0.35f * r, cy + 0.7f * r },
                       { cx - 0.05f * r, cy + 0.35f * r }, { cx + 0.45f * r, cy + 0.55f * r } });
            break;
        case NoteEditTool::Pencil:
            polygon ({ { cx - 0.5f * r, cy + 0.5f * r }, { cx + 0.3f * r, cy - 0.3f * r },
                       { cx + 0.55f * r, cy - 0.55f * r }, { cx + 0.7f * r, cy - 0.4f * r },
                       { cx + 0.45f * r, cy - 0.15f * r }, { cx - 0.35f * r, cy + 0.65f * r } });
            break;
        case NoteEditTool::Eraser:
        {
            const juce::Rectangle<float> body (cx - 0.5f * r, cy - 0.3f * r, r, 0.6f * r);
            g.setColour (fill);
            g.fillRoundedRectangle (body, 2.0f);
            const float tipWidth = juce::jmin (0.35f * r, r);
            g.setColour (juce::Colour (chosen ? 0xff646469u : 0xffcfcfd5u));
            g.fillRect (body.withLeft (body.getRight() - tipWidth));
            break;
        }
    }
}
