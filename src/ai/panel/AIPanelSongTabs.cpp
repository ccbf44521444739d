#include "ai/panel/TrackTabListModel.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelParts.h"
#include "ai/quor/QuorCompositionSuggestions.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Colour tabCardAlpha (juce::uint32 argb, float alpha)
{
    return juce::Colour (argb).withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
}
} // namespace

juce::String tabDisplayName (const ProjectTab& tab, int index)
{
    return songTabLabel (tab, index);
}

juce::String tabSummaryText (const MusicProject& project, const ProjectTab& tab)
{
    const int n = (int) tab.trackIndices.size();
    int end = 0;
    for (const int t : tab.trackIndices)
        if (t >= 0 && t < (int) project.tracks.size())
            end = std::max (end, project.tracks[(size_t) t].getContentEndTick());
    const int ticks = std::max (end, 4 * project.ppq);
    const double seconds = (double) ticks / (double) std::max (1, project.ppq) * 60.0 / std::max (1.0, (double) project.tempoBpm);
    const int total = std::max (0, (int) std::round (seconds));
    return juce::String (project.numerator) + "/" + juce::String (project.denominator) + "  |  "
           + juce::String (juce::roundToInt (project.tempoBpm)) + " BPM" + "  |  "
           + juce::String::formatted ("%02d:%02d", total / 60, total % 60) + "  |  " + juce::String (n) + " tracks";
}

TrackTabListModel::TrackTabListModel (MainComponent& o, std::function<void (int)> select, std::function<void (int)> play)
    : owner (o), onSelectTab (std::move (select)), onPlayTab (std::move (play))
{
}

TrackTabListModel::~TrackTabListModel() = default;

void TrackTabListModel::rebuildRows()
{
    auto& song = owner.getProject();
    song.normaliseTabs();
    rowTabIndices.clear();
    for (int i = 0; i < (int) song.tabs.size(); ++i)
    {
        const auto& tab = song.tabs[(size_t) i];
        bool match = searchText.isEmpty() || tabDisplayName (tab, i).toLowerCase().contains (searchText);
        for (size_t k = 0; ! match && k < tab.trackIndices.size(); ++k)
        {
            const int t = tab.trackIndices[k];
            if (t >= 0 && t < (int) song.tracks.size())
                match = song.tracks[(size_t) t].name.toLowerCase().contains (searchText);
        }
        if (match)
            rowTabIndices.push_back (i);
    }
}

int TrackTabListModel::getNumRows()
{
    return (int) rowTabIndices.size();
}

void TrackTabListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    lastRowWidth = width;
    if (row < 0 || row >= (int) rowTabIndices.size())
        return;
    const auto& song = owner.getProject();
    const int t = rowTabIndices[(size_t) row];
    if (t < 0 || t >= (int) song.tabs.size())
        return;
    const auto& tab = song.tabs[(size_t) t];
    const bool active = t == song.activeTabIndex;
    const int w = std::max (0, width - 12), h = std::max (0, height - 10);

    g.setGradientFill (juce::ColourGradient (juce::Colour (active ? 0xff343438 : 0xff27272a), 6.0f, 5.0f,
                                             juce::Colour (active ? 0xff28282b : 0xff1e1e20), 6.0f, (float) (h + 5), false));
    g.fillRoundedRectangle (6.0f, 5.0f, (float) w, (float) h, 6.0f);

    g.setColour (active ? tabCardAlpha (0xffe9e9ec, 0.52f) : tabCardAlpha (0xffd8e2ed, 0.12f));
    g.drawRoundedRectangle (6.5f, 5.5f, (float) std::max (0, w - 1), (float) std::max (0, h - 1), 6.0f, active ? 1.4f : 1.0f);

    if (active)
    {
        g.setColour (tabCardAlpha (0xfff0f0f2, 0.84f));
        g.fillRoundedRectangle (6.0f, 15.0f, 3.0f, (float) (h - 20), 2.0f);
    }

    const int bx = std::max (0, width - 58), by = std::max (0, (height - 36) / 2);
    g.setColour (tabCardAlpha (0xfff0f0f2, active ? 0.18f : 0.1f));
    g.fillRoundedRectangle ((float) bx, (float) by, 36.0f, 36.0f, 5.0f);
    g.setColour (tabCardAlpha (0xfff0f0f2, active ? 0.62f : 0.28f));
    g.drawRoundedRectangle ((float) bx + 0.5f, (float) by + 0.5f, 35.0f, 35.0f, 5.0f, 1.0f);

    juce::Path triangle;
    triangle.addTriangle ((float) (bx + 13), (float) (by + 10), (float) (bx + 13), (float) (by + 26), (float) (bx + 26), (float) (by + 18));
    g.setColour (juce::Colour (0xfff7f9fc));
    g.fillPath (triangle);

    const int inner = std::max (0, w - 32);
    const int tw = inner - std::min (54, inner);
    const int th = std::max (0, h - 18);
    const int nameHeight = std::min (th, 22);
    g.setFont (localizedUiFont (14.2f, juce::Font::bold));
    g.setColour (active ? juce::Colour (0xfffbfdff) : juce::Colours::white);
    g.drawText (tabDisplayName (tab, t), juce::Rectangle<int> (22, 14, tw, nameHeight), juce::Justification::centredLeft, true);
    g.setFont (localizedUiFont (12.2f));
    g.setColour (juce::Colour (active ? 0xffd2d2d6 : 0xffe4e4e7));
    g.drawText (tabSummaryText (song, tab), juce::Rectangle<int> (22, 14 + nameHeight, tw, std::min (th - nameHeight, 18)),
                juce::Justification::centredLeft, true);
}

void TrackTabListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    clickRow (row, e.x);
}

void TrackTabListModel::clickRow (int row, int x)
{
    if (row < 0 || row >= (int) rowTabIndices.size())
        return;
    const int t = rowTabIndices[(size_t) row];
    if (t < 0)
        return;
    if (x < lastRowWidth - 64)
    {
        if (onSelectTab)
            onSelectTab (t);
    }
    else if (onPlayTab)
    {
        onPlayTab (t);
    }
}

void AIPanelComponent::refreshTrackTabPage()
{
    if (trackTabListModel == nullptr)
        return;
    trackTabListModel->searchText = tabSearchEditor.getText().trim().toLowerCase();
    trackTabListModel->rebuildRows();
    trackTabList.updateContent();
    const auto& rows = trackTabListModel->rowTabIndices;
    const auto found = std::find (rows.begin(), rows.end(), owner.getProject().activeTabIndex);
    if (found != rows.end())
    {
        const int row = (int) (found - rows.begin());
        trackTabList.selectRow (row);
        trackTabList.scrollToEnsureRowIsOnscreen (row);
    }
    trackTabList.repaint();
}

void AIPanelComponent::selectTrackTab (int index)
{
    if (index < 0 || index >= (int) owner.getProject().tabs.size())
        return;
    owner.setActiveTab (index);
    refreshTrackTabPage();
    repaint();
}

void AIPanelComponent::playTrackTab (int index)
{
    if (index < 0 || index >= (int) owner.getProject().tabs.size())
        return;
    owner.stopPlayback();
    owner.setActiveTab (index);
    owner.getTransport().setPositionTicks (0);
    owner.togglePlayback();
    refreshTrackTabPage();
    repaint();
}
