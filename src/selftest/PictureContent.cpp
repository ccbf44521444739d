#include "selftest/PictureContent.h"

#include <iostream>
#include <unordered_map>

namespace
{
constexpr int inkDifference = 40;

juce::String describeArea (const PictureArea& place)
{
    const auto& r = place.area;
    return place.name + " (" + juce::String (r.getX()) + "," + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + "x"
           + juce::String (r.getHeight()) + ")";
}

// The most common colour of the picture, over every second pixel of every second row.
juce::Colour backgroundOf (const juce::Image& image)
{
    std::unordered_map<juce::uint32, int> counts;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            ++counts[pixels.getPixelColour (x, y).getARGB()];

    juce::uint32 best = 0;
    int bestCount = -1;
    for (const auto& [argb, count] : counts)
        if (count > bestCount)
        {
            best = argb;
            bestCount = count;
        }
    return juce::Colour (best);
}

bool isInk (juce::Colour seen, juce::Colour background)
{
    const auto differs = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) > inkDifference; };
    return differs (seen.getAlpha(), background.getAlpha()) || differs (seen.getRed(), background.getRed())
           || differs (seen.getGreen(), background.getGreen()) || differs (seen.getBlue(), background.getBlue());
}

bool isControl (const juce::Component& c)
{
    if (auto* label = dynamic_cast<const juce::Label*> (&c))
        return label->getText().trim().isNotEmpty();
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr
           || dynamic_cast<const juce::ComboBox*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr;
}

// Visible descendants whose ancestors up to the pictured component are visible too; the parts of a
// control (a combo box's label, a slider's text box) are not controls of their own.
void collectControls (const juce::Component& pictured, const juce::Component& parent, std::vector<PictureArea>& areas)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (isControl (*child))
        {
            const auto box = boundsWithin (pictured, *child).getIntersection (pictured.getLocalBounds());
            if (! box.isEmpty())
            {
                auto name = child->getComponentID().isNotEmpty() ? child->getComponentID() : child->getName();
                if (name.isEmpty())
                    if (auto* button = dynamic_cast<const juce::Button*> (child))
                        name = button->getButtonText();
                if (name.isEmpty())
                    if (auto* label = dynamic_cast<const juce::Label*> (child))
                        name = label->getText();
                areas.push_back ({ "control '" + name + "'", box });
            }
            continue;
        }
        collectControls (pictured, *child, areas);
    }
}
} // namespace

juce::Rectangle<int> boundsWithin (const juce::Component& ancestor, const juce::Component& child)
{
    return ancestor.getLocalArea (&child, child.getLocalBounds());
}

namespace
{
// The areas whose ink is (wanted true) below or (false) at least the count describeBlankAreas asks for.
juce::String describeAreasByInk (const juce::File& png, const juce::Component& pictured, const std::vector<PictureArea>& areas,
                                 bool wantInk)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    if (! image.isValid() || pictured.getWidth() <= 0 || pictured.getHeight() <= 0)
        return "unreadable";
    if (areas.empty())
        return "no area to check";

    const auto scaleX = (float) image.getWidth() / (float) pictured.getWidth();
    const auto scaleY = (float) image.getHeight() / (float) pictured.getHeight();
    const auto background = backgroundOf (image);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    juce::StringArray blank;
    for (const auto& place : areas)
    {
        const auto inImage = juce::Rectangle<float> ((float) place.area.getX() * scaleX, (float) place.area.getY() * scaleY,
                                                     (float) place.area.getWidth() * scaleX, (float) place.area.getHeight() * scaleY)
                                 .getSmallestIntegerContainer()
                                 .getIntersection (image.getBounds());
        int ink = 0;
        for (int y = inImage.getY(); y < inImage.getBottom(); ++y)
            for (int x = inImage.getX(); x < inImage.getRight(); ++x)
                if (isInk (pixels.getPixelColour (x, y), background))
                    ++ink;
        const auto needed = juce::jmax (12, (int) (inImage.getWidth() * (juce::int64) inImage.getHeight() / 200));
        const bool inked = ! inImage.isEmpty() && ink >= needed;
        if (inked != wantInk)
            blank.add (describeArea (place) + (wantInk ? " is blank (" : " shows ink (") + juce::String (ink) + " ink pixels on "
                       + background.toDisplayString (true) + ")");
    }
    return blank.joinIntoString ("; ");
}
} // namespace

juce::String describeBlankAreas (const juce::File& png, const juce::Component& pictured, const std::vector<PictureArea>& areas)
{
    return describeAreasByInk (png, pictured, areas, true);
}

juce::String describeInkedAreas (const juce::File& png, const juce::Component& pictured, const std::vector<PictureArea>& areas)
{
    return describeAreasByInk (png, pictured, areas, false);
}

std::vector<PictureArea> controlAreas (const juce::Component& pictured)
{
    std::vector<PictureArea> areas;
    collectControls (pictured, pictured, areas);
    return areas;
}

juce::String describeBlankControls (const juce::File& png, const juce::Component& pictured, int minimumControls)
{
    const auto areas = controlAreas (pictured);
    if ((int) areas.size() < minimumControls)
        return juce::String ((int) areas.size()) + " controls laid out, expected at least " + juce::String (minimumControls);
    return describeBlankAreas (png, pictured, areas);
}

bool saveControlsPicture (juce::Component& component, const juce::File& file, float scale, int minimumControls)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    juce::FileOutputStream stream (file);
    if (stream.failedToOpen() || ! stream.setPosition (0) || stream.truncate().failed())
        return false;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return false;
    stream.flush();
    const auto blank = describeBlankControls (file, component, minimumControls);
    if (blank.isNotEmpty())
        std::cout << file.getFileName() << ": " << blank << std::endl;
    return blank.isEmpty();
}
