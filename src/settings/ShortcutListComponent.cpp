#include "settings/ShortcutListComponent.h"

#include "ui/Theme.h"

#include <cmath>

namespace
{
constexpr int lineHeight = 24;
const juce::Colour background (0xff1a1a1c);
} // namespace

// --- ShortcutListContent -----------------------------------------------------------------------

ShortcutListContent::ShortcutListContent (std::vector<ShortcutListSection> s)
    : sections (std::move (s))
{
    setSize (520, contentHeight (sections));
}

int ShortcutListContent::contentHeight (const std::vector<ShortcutListSection>& sections)
{
    int height = 16;
    for (const auto& section : sections)
        height += 44 + lineHeight * (int) section.lines.size();
    return height + 16;
}

void ShortcutListContent::resized()
{
    const int wanted = contentHeight (sections);
    if (getHeight() != wanted)
        setSize (getWidth(), wanted);
}

juce::StringArray ShortcutListContent::drawKeyCaps (juce::Graphics& g, const juce::String& keysText,
                                                    int x, int lineTop, int width, int height)
{
    juce::StringArray tokens;
    for (const auto& part : juce::StringArray::fromTokens (keysText, "+", {}))
        if (part.trim().isNotEmpty())
            tokens.add (part.trim());

    const auto capFont = themeFont (12.0f, juce::Font::bold);
    const auto plusFont = themeFont (12.0f);
    const int left = x;
    juce::StringArray drawn;

    for (int i = 0; i < tokens.size(); ++i)
    {
        const int capWidth = (int) std::ceil (capFont.getStringWidthFloat (tokens[i])) + 14;
        const int capHeight = height - 6;
        const int capTop = lineTop + 3;

        g.setColour (juce::Colour (0xff232326));
        g.fillRoundedRectangle ((float) x, (float) capTop, (float) capWidth, (float) capHeight, 4.0f);
        g.setColour (juce::Colour (0xffcfcfd5));
        g.drawRoundedRectangle ((float) x, (float) capTop, (float) capWidth, (float) capHeight, 4.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (capFont);
        g.drawText (tokens[i], x, capTop, capWidth, capHeight, juce::Justification::centred, true);
        drawn.add (tokens[i]);
        x += capWidth + 4;

        if (i < tokens.size() - 1)
        {
            g.setColour (juce::Colour (0xffdbdbdf));
            g.setFont (plusFont);
            g.drawText ("+", x - 2, lineTop, 12, height, juce::Justification::centred, false);
            x += 10;
        }

        if (x - left > width)
            break;
    }

    return drawn;
}

void ShortcutListContent::paint (juce::Graphics& g)
{
    const int wc = getWidth();
    g.fillAll (background);

    int y = 16;
    for (const auto& section : sections)
    {
        g.setColour (juce::Colour (0xff96969b));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText (section.title, 16, y, wc - 32, 28, juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (0xffcfcfd5));
        g.drawHorizontalLine (y + 28, 16.0f, (float) (wc - 16));
        y += 32;

        for (const auto& line : section.lines)
        {
            g.setColour (juce::Colour (0xfff2f2f3));
            g.setFont (juce::Font (13.0f));
            g.drawText (line.actionText, 16, y, wc / 2 - 16, lineHeight, juce::Justification::centredLeft, true);
            drawKeyCaps (g, line.keysText, wc / 2 + 8, y, wc - wc / 2 - 24, lineHeight);
            y += lineHeight;
        }

        y += 12;
    }
}

// --- ShortcutListComponent ---------------------------------------------------------------------

std::vector<ShortcutListSection> ShortcutListComponent::defaultSections()
{
    return {
        { "Transport", { { "Play / Pause", "Space" }, { "Stop", "Stop button" }, { "Record", "R" },
                         { "Loop On/Off", "L" }, { "Loop In (start) point", "[" }, { "Loop Out (end) point", "]" } } },
        { "File", { { "New Project", "Ctrl+N" }, { "Open Project", "Ctrl+O" }, { "Save", "Ctrl+S" },
                    { "Save As", "Ctrl+Shift+S" }, { "MIDI Import", "Ctrl+I" }, { "Quick Audio Export", "Ctrl+E" } } },
        { "Edit", { { "Undo", "Ctrl+Z" }, { "Redo", "Ctrl+Y" }, { "Redo (alternate)", "Ctrl+Shift+Z" },
                    { "Quantize Selected Clip", "Ctrl+Q" }, { "New Track", "Ctrl+T" } } },
        { "Timeline", { { "Copy Clip", "Ctrl+C" }, { "Paste Clip", "Ctrl+V" }, { "Delete Clip", "Delete" },
                        { "Horizontal Zoom", "Alt+Wheel" }, { "Vertical Zoom (Track Height)", "Ctrl/Cmd+Shift+Wheel" },
                        { "Horizontal Scroll", "Shift+Wheel" } } },
        { "Tabs", { { "Next Tab", "Ctrl+Tab" }, { "Previous Tab", "Ctrl+Shift+Tab" }, { "Jump to Tab 1-9", "Ctrl+1 ... 9" } } },
        { "Windows", { { "MIDI Editor", "Ctrl+M" }, { "Drum Sequencer (drums track)", "Ctrl+D" },
                       { "Shortcut List", "Ctrl+/" }, { "Close Dialog", "Escape" } } },
        { "Piano Roll", { { "Vertical Zoom (Note Height)", "Ctrl/Cmd+Shift+Wheel" }, { "Select All", "Ctrl+A" },
                          { "Copy Notes", "Ctrl+C" }, { "Cut Notes", "Ctrl+X" }, { "Paste Notes", "Ctrl+V" },
                          { "Delete Notes", "Delete" }, { "Move Up 1 semitone", "Up" }, { "Move Up 1 octave", "Shift+Up" },
                          { "Move Down 1 semitone", "Down" }, { "Move Down 1 octave", "Shift+Down" },
                          { "Move Left (snap grid)", "Left" }, { "Move Right (snap grid)", "Right" },
                          { "Snap: Bar", "1" }, { "Snap: Beat (1/4)", "2" }, { "Snap: 1/8", "3" }, { "Snap: 1/16", "4" },
                          { "Snap: 1/32", "5" }, { "Toggle Scale Highlight", "Ctrl+H" }, { "Toggle Chord Panel", "Ctrl+K" } } },
    };
}

ShortcutListComponent::ShortcutListComponent()
    : sections (defaultSections())
{
    setSize (520, 560);
    content = std::make_unique<ShortcutListContent> (sections);
    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, background);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffcfcfd5));
    addAndMakeVisible (viewport);
    resized();
}

ShortcutListComponent::~ShortcutListComponent()
{
    viewport.setViewedComponent (nullptr, false);
}

void ShortcutListComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void ShortcutListComponent::resized()
{
    viewport.setBounds (getLocalBounds());
    if (content != nullptr)
    {
        const int height = ShortcutListContent::contentHeight (sections);
        // Sized twice: a vertical scroll bar that appears with the first size narrows the second.
        content->setSize (viewport.getMaximumVisibleWidth(), height);
        content->setSize (viewport.getMaximumVisibleWidth(), height);
    }
}
