#include "editors/pianoroll/PianoKeyboardComponent.h"

#include "editors/pianoroll/PianoRollTypes.h"

PianoKeyboardComponent::PianoKeyboardComponent()
{
    setInterceptsMouseClicks (false, false);
}

bool PianoKeyboardComponent::isBlackKey (int pitch) noexcept
{
    switch (((pitch % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

void PianoKeyboardComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
    const int w = getWidth();
    const int h = getHeight();
    const int kh = pianoRollKeyHeight;
    const int bw = (int) (w * 0.62);

    // White keys first so that no black key is covered.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < keyCount; ++i)
        {
            const int y = i * kh - scrollY;
            if (y + kh < 0 || y > h)
                continue;
            const int pitch = lowestPitch + keyCount - 1 - i;
            const bool black = isBlackKey (pitch);
            if (black != (pass == 1))
                continue;

            if (! black)
            {
                g.setColour (juce::Colour (0xffd8dde1));
                g.fillRect (0, y, w, kh);
                g.setColour (juce::Colour (0xffb9c0c6));
                g.fillRect (0, y + kh - 1, w, 1);
                g.setColour (juce::Colour (0xffc8ced3));
                g.fillRect (w - 1, y, 1, kh);
            }
            else
            {
                g.setColour (juce::Colour (0xff202326));
                g.fillRect (0, y, bw, kh);
                g.setColour (juce::Colour (0xff34383c));
                g.fillRect (0, y, bw, 1);
                g.setColour (juce::Colour (0xff111416));
                g.fillRect (0, y + kh - 1, bw, 1);
                g.setColour (juce::Colour (0xff33383d));
                g.fillRect (bw - 1, y, 1, kh);
                g.setColour (juce::Colour (0xffccd2d7));
                g.fillRect (bw, y, w - bw, kh);
                g.setColour (juce::Colour (0xffaeb6bd));
                g.fillRect (bw, y + kh - 1, w - bw, 1);
            }
        }
    }
}
