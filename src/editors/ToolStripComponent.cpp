#include "editors/ToolStripComponent.h"
#include "editors/ToolButtonBackground.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <utility>

namespace
{
constexpr int toolCount = 7;
constexpr int toolPitch = 36;
constexpr int quantizeLeft = 268, quantizeRight = 364;

juce::String toolDescription (int tool)
{
    switch (tool)
    {
        case 0: return uiText ("Select: drag clips to move; Alt-drag anywhere for marquee selection",
                               "選択ツール: ドラッグで移動、Alt+ドラッグでクリップを矩形選択");
        case 1: return uiText ("Cut: click a clip to split it", "カット: クリップをクリックした位置で分割");
        case 2: return uiText ("Pencil: click an empty lane to create a clip, drag to set length",
                               "ペン: 空きレーンをクリックでクリップ作成、そのままドラッグで長さ調整");
        case 3: return uiText ("Eraser: click a clip to delete it", "消しゴム: クリップをクリックで削除");
        case 4: return uiText ("Mute: click a clip to mute/unmute it", "ミュート: クリップをクリックでミュート切替");
        case 5: return uiText ("Glue: click a clip to merge it with the next one", "結合: クリップをクリックで次のクリップと結合");
        default: return uiText ("Marquee: drag across any clips to select them", "範囲選択: クリップ上からでもドラッグして矩形選択");
    }
}

// Simple vector glyphs in a square of side s centred in area.
void drawToolIcon (juce::Graphics& g, int tool, juce::Rectangle<float> area, juce::Colour colour)
{
    const float s = juce::jmin (area.getWidth(), area.getHeight()) - 4.0f;
    const auto box = juce::Rectangle<float> (s, s).withCentre (area.getCentre());
    const float x = box.getX(), y = box.getY();
    const auto at = [&] (float fx, float fy) { return juce::Point<float> (x + fx * s, y + fy * s); };
    g.setColour (colour);
    juce::Path p;
    const float stroke = juce::jmax (1.2f, s * 0.08f);
    switch (tool)
    {
        case 0: // arrow pointer
            p.startNewSubPath (at (0.25f, 0.1f));
            p.lineTo (at (0.25f, 0.85f));
            p.lineTo (at (0.43f, 0.67f));
            p.lineTo (at (0.56f, 0.92f));
            p.lineTo (at (0.66f, 0.87f));
            p.lineTo (at (0.53f, 0.62f));
            p.lineTo (at (0.78f, 0.62f));
            p.closeSubPath();
            g.fillPath (p);
            break;
        case 1: // scissors
            g.drawEllipse (juce::Rectangle<float> (s * 0.26f, s * 0.26f).withCentre (at (0.28f, 0.75f)), stroke);
            g.drawEllipse (juce::Rectangle<float> (s * 0.26f, s * 0.26f).withCentre (at (0.72f, 0.75f)), stroke);
            g.drawLine ({ at (0.35f, 0.64f), at (0.75f, 0.1f) }, stroke);
            g.drawLine ({ at (0.65f, 0.64f), at (0.25f, 0.1f) }, stroke);
            break;
        case 2: // slanted pencil
            p.startNewSubPath (at (0.15f, 0.85f));
            p.lineTo (at (0.22f, 0.62f));
            p.lineTo (at (0.68f, 0.16f));
            p.lineTo (at (0.84f, 0.32f));
            p.lineTo (at (0.38f, 0.78f));
            p.closeSubPath();
            g.strokePath (p, juce::PathStrokeType (stroke));
            g.drawLine ({ at (0.6f, 0.24f), at (0.76f, 0.4f) }, stroke);
            break;
        case 3: // eraser block with a filled half
        {
            juce::Path block;
            block.startNewSubPath (at (0.1f, 0.62f));
            block.lineTo (at (0.48f, 0.24f));
            block.lineTo (at (0.9f, 0.54f));
            block.lineTo (at (0.58f, 0.86f));
            block.lineTo (at (0.34f, 0.86f));
            block.closeSubPath();
            g.strokePath (block, juce::PathStrokeType (stroke));
            p.startNewSubPath (at (0.1f, 0.62f));
            p.lineTo (at (0.29f, 0.43f));
            p.lineTo (at (0.7f, 0.74f));
            p.lineTo (at (0.58f, 0.86f));
            p.lineTo (at (0.34f, 0.86f));
            p.closeSubPath();
            g.fillPath (p);
            break;
        }
        case 4: // speaker with a cross
            p.startNewSubPath (at (0.1f, 0.38f));
            p.lineTo (at (0.28f, 0.38f));
            p.lineTo (at (0.5f, 0.18f));
            p.lineTo (at (0.5f, 0.82f));
            p.lineTo (at (0.28f, 0.62f));
            p.lineTo (at (0.1f, 0.62f));
            p.closeSubPath();
            g.fillPath (p);
            g.drawLine ({ at (0.62f, 0.36f), at (0.9f, 0.64f) }, stroke);
            g.drawLine ({ at (0.9f, 0.36f), at (0.62f, 0.64f) }, stroke);
            break;
        case 5: // glue tube with cap and nozzle
            g.drawRoundedRectangle ({ x + s * 0.14f, y + s * 0.42f, s * 0.56f, s * 0.3f }, 2.0f, stroke);
            g.fillRect (juce::Rectangle<float> (x + s * 0.7f, y + s * 0.47f, s * 0.1f, s * 0.2f));
            g.drawLine ({ at (0.8f, 0.57f), at (0.94f, 0.57f) }, stroke);
            g.fillRect (juce::Rectangle<float> (x + s * 0.06f, y + s * 0.38f, s * 0.08f, s * 0.38f));
            break;
        default: // two range brackets joined by a line
            g.drawLine ({ at (0.18f, 0.22f), at (0.18f, 0.78f) }, stroke);
            g.drawLine ({ at (0.18f, 0.22f), at (0.3f, 0.22f) }, stroke);
            g.drawLine ({ at (0.18f, 0.78f), at (0.3f, 0.78f) }, stroke);
            g.drawLine ({ at (0.82f, 0.22f), at (0.82f, 0.78f) }, stroke);
            g.drawLine ({ at (0.82f, 0.22f), at (0.7f, 0.22f) }, stroke);
            g.drawLine ({ at (0.82f, 0.78f), at (0.7f, 0.78f) }, stroke);
            g.drawLine ({ at (0.26f, 0.5f), at (0.74f, 0.5f) }, stroke);
            break;
    }
}
} // namespace

ToolStripComponent::ToolStripComponent (MainComponent& o) : owner (o) { setName ("ToolStripComponent"); }

int ToolStripComponent::toolAt (juce::Point<int> p) const
{
    if (p.y < 2 || p.y >= getHeight() - 2)
        return -1;
    for (int i = 0; i < toolCount; ++i)
    {
        const int left = 8 + toolPitch * i;
        if (p.x >= left && p.x < left + 34)
            return i;
    }
    return -1;
}

bool ToolStripComponent::isOnQuantizeButton (juce::Point<int> p) const
{
    return p.x >= quantizeLeft && p.x < quantizeRight && p.y >= 2 && p.y < getHeight() - 2;
}

bool ToolStripComponent::isQuantizeEnabled() const
{
    const auto& project = std::as_const (owner.getProject());
    const int t = owner.getSelectedTrack(), c = owner.getSelectedClip();
    if (t < 0 || t >= (int) project.tracks.size())
        return false;
    const auto& clips = project.tracks[(size_t) t].clips;
    return c >= 0 && c < (int) clips.size() && ! clips[(size_t) c].notes.empty();
}

void ToolStripComponent::updateHover (juce::Point<int> p)
{
    lastMousePosition = p;
    const int tool = toolAt (p);
    const bool quantize = isOnQuantizeButton (p);
    const bool enabled = quantize && isQuantizeEnabled();
    setMouseCursor (tool >= 0 || enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (tool != hoverTool || quantize != hoverQuantize)
    {
        hoverTool = tool;
        hoverQuantize = quantize;
        repaint();
    }
}

void ToolStripComponent::mouseMove (const juce::MouseEvent& e) { updateHover (e.getPosition()); }
void ToolStripComponent::mouseEnter (const juce::MouseEvent& e) { updateHover (e.getPosition()); }

void ToolStripComponent::mouseExit (const juce::MouseEvent&)
{
    lastMousePosition = { -1, -1 };
    setMouseCursor (juce::MouseCursor::NormalCursor);
    const bool wasHovered = hoverTool >= 0 || hoverQuantize;
    hoverTool = -1;
    hoverQuantize = false;
    if (wasHovered)
        repaint();
}

void ToolStripComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isOnQuantizeButton (e.getPosition()))
    {
        if (isQuantizeEnabled())
            owner.showQuantizeDialog();
        repaint();
        return;
    }
    const int tool = toolAt (e.getPosition());
    if (tool < 0)
        return;
    owner.setEditTool (tool);
    repaint();
}

juce::String ToolStripComponent::getTooltip()
{
    if (isOnQuantizeButton (lastMousePosition))
        return isQuantizeEnabled() ? uiText ("Quantize the selected clip's notes to the grid", "選択クリップのノートをグリッドに揃える（クオンタイズ）")
                                   : uiText ("Quantize: select a clip with notes first", "クオンタイズ: ノート入りのクリップを選択すると使えます");
    const int tool = toolAt (lastMousePosition);
    if (tool < 0)
        return {};
    return toolDescription (tool) + " (" + juce::String (tool + 1) + ")";
}

void ToolStripComponent::paint (juce::Graphics& g)
{
    const int h = getHeight();
    g.fillAll (juce::Colour (0xff131315).darker (0.15f));
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.3f));
    g.drawHorizontalLine (h - 1, 0.0f, (float) getWidth());

    const int active = owner.getEditTool();
    for (int i = 0; i < toolCount; ++i)
    {
        const int x = 8 + toolPitch * i;
        const juce::Rectangle<float> body ((float) x + 1.0f, 3.0f, 32.0f, (float) h - 6.0f);
        const bool isActive = i == active;
        drawToolButtonBackground (g, body, isActive, i == hoverTool);
        drawToolIcon (g, i, { (float) x, 2.0f, 34.0f, (float) h - 4.0f },
                      juce::Colour (isActive ? 0xff96969b : 0xffe4e4e7));
    }

    const bool enabled = isQuantizeEnabled();
    const juce::Rectangle<float> button (269.0f, 3.0f, 94.0f, (float) h - 6.0f);
    const float fill = ! enabled ? 0.045f : (hoverQuantize ? 0.18f : 0.08f);
    const float outline = ! enabled ? 0.12f : (hoverQuantize ? 0.42f : 0.24f);
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (fill));
    g.fillRoundedRectangle (button, 4.0f);
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (outline));
    g.drawRoundedRectangle (button, 4.0f, 1.0f);
    g.setColour (enabled ? juce::Colours::white.withAlpha (0.9f) : juce::Colour (0xffcfcfd5).withAlpha (0.62f));
    g.setFont (uiFontExactHeight (11.8f, juce::Font::bold));
    g.drawText (uiText ("Quantize", "クオンタイズ"), 272, 2, 88, h - 4, juce::Justification::centred, false);
}
