#include "selftest/InspectorPicture.h"

#include "panels/InspectorComponent.h"
#include "panels/InspectorVolumeFaders.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <algorithm>
#include <iostream>

namespace
{
juce::String describeBox (juce::Rectangle<int> r)
{
    return "(" + juce::String (r.getX()) + "," + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + "x"
           + juce::String (r.getHeight()) + ")";
}

// Showing as far as the picture goes: the control and its parents up to the inspector are visible.
bool showsWithin (const juce::Component& inspector, const juce::Component& control)
{
    for (auto* c = &control; c != nullptr && c != &inspector; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return control.getParentComponent() != nullptr && inspector.isParentOf (&control);
}

bool isStacked (const juce::Component& inspector)
{
    return inspector.getWidth() < 380 || inspector.getWidth() < inspector.getHeight();
}
} // namespace

std::vector<ShownControl> inspectorControlsToShow (const InspectorComponent& inspector)
{
    if (inspector.isCollapsed())
        return {};

    std::vector<ShownControl> shown;
    const auto add = [&shown] (const char* name, const juce::Component& control) { shown.push_back ({ name, &control }); };
    const auto addCardsAndAddEffect = [&]
    {
        add ("EQ card", inspector.eqCard);
        add ("Compressor card", inspector.compCard);
        add ("Reverb card", inspector.reverbCard);
        add ("Delay card", inspector.delayCard);
        add ("+ Add Effect", inspector.addEffectButton);
    };

    if (isStacked (inspector))
    {
        add ("track name", inspector.trackNameLabel);
        add ("Change Instrument", inspector.changeInstrumentButton);
        add ("MIDI input", inspector.midiInputButton);
        add ("audio output", inspector.audioOutputButton);
        add ("M", inspector.muteButton);
        add ("S", inspector.soloButton);
        add ("I", inspector.instrumentEditorButton);
        add ("faders", *inspector.faders);
        add ("Delete Track", inspector.deleteTrackButton);
        if (inspector.getHeight() >= 720)
            addCardsAndAddEffect();
        return shown;
    }

    add ("TRACK heading", inspector.trackHeading);
    add ("track name", inspector.trackNameLabel);
    if (inspector.roleLabel.getText().trim().isNotEmpty())
        add ("role", inspector.roleLabel);
    add ("M", inspector.muteButton);
    add ("S", inspector.soloButton);
    add ("faders", *inspector.faders);
    add ("Change Instrument", inspector.changeInstrumentButton);
    addCardsAndAddEffect();
    return shown;
}

juce::String describeInspectorPicture (const juce::File& png, const InspectorComponent& inspector)
{
    const auto shown = inspectorControlsToShow (inspector);
    const auto bounds = inspector.getLocalBounds();
    juce::StringArray faults;
    std::vector<PictureArea> areas;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> placed;

    for (const auto& item : shown)
    {
        const auto box = boundsWithin (inspector, *item.control);
        const auto quoted = "'" + item.name + "'";
        if (! showsWithin (inspector, *item.control))
            faults.add (quoted + " is hidden");
        else if (box.isEmpty())
            faults.add (quoted + " is not placed " + describeBox (box));
        else if (! bounds.contains (box))
            faults.add (quoted + " " + describeBox (box) + " lies outside the picture " + describeBox (bounds));
        else
        {
            areas.push_back ({ quoted, box });
            placed.emplace_back (item.name, box);
        }
    }

    const bool fadersMayMeetDelete = isStacked (inspector) && inspector.getHeight() < 720;
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
        {
            const juce::StringArray pair { placed[i].first, placed[j].first };
            if (fadersMayMeetDelete && pair.contains ("faders") && pair.contains ("Delete Track"))
                continue;
            if (placed[i].second.intersects (placed[j].second))
                faults.add ("'" + placed[i].first + "' " + describeBox (placed[i].second) + " overlaps '" + placed[j].first + "' "
                            + describeBox (placed[j].second));
        }

    // The listed controls first, then whatever else the layout placed (insert-effect rows and the like).
    const auto listed = areas.size();
    for (const auto& other : controlAreas (inspector))
        if (std::none_of (areas.begin(), areas.begin() + (long) listed, [&] (const PictureArea& a) { return a.area == other.area; }))
            areas.push_back (other);
    const auto blank = describeBlankAreas (png, inspector, areas);
    if (blank.isNotEmpty())
        faults.add (blank);
    return faults.joinIntoString ("; ");
}

bool saveInspectorPicture (InspectorComponent& inspector, const juce::File& file, float scale)
{
    if (! saveComponentSnapshotPng (inspector, file, scale))
    {
        std::cout << file.getFileName() << ": not written" << std::endl;
        return false;
    }
    const auto faults = describeInspectorPicture (file, inspector);
    if (faults.isNotEmpty())
        std::cout << file.getFileName() << ": " << faults << std::endl;
    return faults.isEmpty();
}
