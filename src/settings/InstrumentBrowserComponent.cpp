#include "settings/InstrumentBrowserComponent.h"


#include "core/InstrumentThumbnails.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editor/dialogs/InstrumentDialogs.h"
#include "model/RecentInstrumentStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginSounds.h"
#include "plugins/ui/PluginManagerWindow.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr int headerHeight = 38, entryHeight = 56, soundHeight = 40;
constexpr int statusHeight = 48, ownBrowserHeight = 120, failedHeight = 76;

const juce::Colour textBright (0xfff2f2f3);
const juce::Colour textSoft (0xffe4e4e7);

struct FreeInstrument
{
    const char* product;
    const char* maker;
    const char* category;
    const char* address;
};

// Each product's own download page.
const FreeInstrument freeInstruments[] = {
    { "Surge XT", "Surge Synth Team", "synth", "https://surge-synthesizer.github.io/downloads" },
    { "Vital", "Vital Audio", "synth", "https://vital.audio/" },
    { "Dexed", "Digital Suburban", "synth", "https://asb2m10.github.io/dexed/" },
    { "Helm", "the plug-in's author", "synth", "https://tytel.org/helm/" },
    { "Spitfire LABS", "Spitfire Audio", "orchestra", "https://labs.spitfireaudio.com/" },
    { "BBC Symphony Orchestra Discover", "Spitfire Audio", "orchestra", "https://www.spitfireaudio.com/bbc-symphony-orchestra-discover" },
    { "SINEfactory", "Orchestral Tools", "orchestra", "https://www.orchestraltools.com/store/collections/sinefactory" },
    { "MT Power Drum Kit 2", "Manda Audio", "drums", "https://www.powerdrumkit.com/" },
    { "Ample Guitar M Lite II", "Ample Sound", "guitar", "https://www.amplesound.net/en/pro-pd.asp?id=7" },
    { "Ample Bass P Lite II", "Ample Sound", "bass", "https://www.amplesound.net/en/pro-pd.asp?id=2" },
    { "Decent Sampler", "Decent Samples", "sfx", "https://www.decentsamples.com/product/decent-sampler-plugin/" },
    { "Pianobook (free sample libraries)", "Pianobook", "sfx", "https://www.pianobook.co.uk/" },
};

juce::String favoritesTitle()
{
    return uiText ("Favorites", "お気に入り");
}

bool matches (const juce::String& text, const juce::String& search)
{
    return text.containsIgnoreCase (search);
}

void drawStatusButton (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& label, bool hovered)
{
    const auto box = bounds.toFloat().withSizeKeepingCentre (juce::jmax (0.0f, (float) bounds.getWidth() - 1.0f),
                                                             juce::jmax (0.0f, (float) bounds.getHeight() - 1.0f));
    const juce::Colour base (0xffe4e4e7);
    g.setColour (base.withAlpha (hovered ? 0.18f : 0.06f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (base.withAlpha (hovered ? 1.0f : 0.65f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (textBright);
    g.setFont (themeFont (15.0f, juce::Font::bold));
    g.drawText (label, bounds.reduced (6), juce::Justification::centred, true);
}

juce::Path starPath (juce::Point<float> centre)
{
    juce::Path star;
    for (int i = 0; i < 10; ++i)
    {
        const auto angle = (float) i * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
        const auto radius = (i % 2 == 0) ? 8.0f : 3.6f;
        const juce::Point<float> p (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));
        if (i == 0)
            star.startNewSubPath (p);
        else
            star.lineTo (p);
    }
    star.closeSubPath();
    return star;
}

juce::String favoriteSubtitle (const juce::String& kind)
{
    if (kind == "vst3")          return "VST3";
    if (kind == "builtin_synth") return "GM";
    if (kind == "audio")         return "Audio";
    return "VST2";
}
} // namespace

// --- Construction ------------------------------------------------------------------------------

InstrumentBrowserComponent::InstrumentBrowserComponent (MainComponent& o)
    : owner (&o), host (o.getPluginHost())
{
    onInstrumentChosen = [&o] (const MusicInstrument& instrument, bool openEditor)
    {
        o.applyBrowserInstrument (instrument, openEditor);
    };
    setUp();
}

InstrumentBrowserComponent::InstrumentBrowserComponent (PluginHost& h)
    : owner (nullptr), host (h)
{
    setUp();
}

void InstrumentBrowserComponent::setUp()
{
    setName ("InstrumentBrowserComponent");
    soundPool = std::make_unique<juce::ThreadPool> (1);
    cancelFlag = std::make_shared<std::atomic<bool>> (false);
    launchBrowser = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
    querySounds = [] (const juce::PluginDescription& d, const std::function<bool()>& shouldCancel, bool force)
    {
        return querySoundNames (d, shouldCancel, force);
    };

    searchBox.setTextToShowWhenEmpty (uiText ("Search instruments", "音源を検索"), juce::Colour (0xffb8b8c0));
    searchBox.setFont (themeFont (16.0f));
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setIndents (10, 0);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff141416));
    searchBox.setColour (juce::TextEditor::textColourId, textBright);
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha (0.08f));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffc9c9cd).withAlpha (0.4f));
    searchBox.onTextChange = [this] { rebuildRows(); };
    addAndMakeVisible (searchBox);

    freeVstsButton.setButtonText (uiText ("Free VSTs", "無料VST"));
    freeVstsButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e4a7a));
    freeVstsButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    freeVstsButton.setTooltip (uiText ("Download free VST instruments from their official sites",
                                       "無料のVST音源を公式サイトからダウンロード"));
    freeVstsButton.onClick = [this]
    {
        juce::Component::SafePointer<InstrumentBrowserComponent> safe (this);
        createFreeInstrumentMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                                  [safe] (int id)
                                                  {
                                                      if (safe != nullptr)
                                                          safe->openFreeInstrument (id);
                                                  });
    };
    addAndMakeVisible (freeVstsButton);

    pluginManagerButton.setButtonText (uiText ("Plugin Manager", "プラグイン管理"));
    pluginManagerButton.onClick = [this] { showPluginManager (host, this); };
    addAndMakeVisible (pluginManagerButton);

    refreshButton.setButtonText (uiText ("Refresh", "再読み込み"));
    refreshButton.setTooltip (uiText ("Find installed VSTs again and refresh open sound lists.",
                                      "インストール済みのVSTを探し直し、開いている音色一覧を更新します。"));
    refreshButton.onClick = [this]
    {
        host.startBackgroundScan (true);
        for (size_t g = 0; g < groups.size(); ++g)
            for (size_t e = 0; e < groups[g].entries.size(); ++e)
            {
                const auto& entry = groups[g].entries[e];
                if (entry.isPlugin && entry.soundsExpanded && entry.soundState != loading)
                    startSoundLoad ((int) g, (int) e, true);
            }
        rebuildRows();
    };
    addAndMakeVisible (refreshButton);

    showGmToggle.setButtonText (uiText ("Show built-in GM", "内蔵GMを表示"));
    showGmToggle.setToggleState (false, juce::dontSendNotification);
    showGmToggle.onClick = [this] { refreshList(); };
    addAndMakeVisible (showGmToggle);

    clearSearchButton.setButtonText (uiText ("Clear search", "検索をクリア"));
    clearSearchButton.setColour (juce::TextButton::textColourOffId, textBright);
    clearSearchButton.onClick = [this] { searchBox.clear(); rebuildRows(); };
    addChildComponent (clearSearchButton);

    for (juce::Component* c : { (juce::Component*) &freeVstsButton, (juce::Component*) &pluginManagerButton,
                                (juce::Component*) &refreshButton, (juce::Component*) &showGmToggle,
                                (juce::Component*) &clearSearchButton })
        c->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    statusLabel.setFont (themeFont (14.0f));
    statusLabel.setColour (juce::Label::textColourId, textSoft);
    addAndMakeVisible (statusLabel);

    emptyHintLabel.setFont (themeFont (14.0f));
    emptyHintLabel.setJustificationType (juce::Justification::centred);
    emptyHintLabel.setColour (juce::Label::textColourId, textSoft);
    addChildComponent (emptyHintLabel);

    viewport.setViewedComponent (&listContent, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    host.knownPlugins.addChangeListener (this);
    host.addChangeListener (this);
    startTimer (1000);
}

InstrumentBrowserComponent::~InstrumentBrowserComponent()
{
    stopTimer();
    host.removeChangeListener (this);
    host.knownPlugins.removeChangeListener (this);
    cancelFlag->store (true);
    // A running job sees the flag and drops its result; wait for it at most 5 s.
    soundPool->removeAllJobs (true, 5000);
    rows.clear();
    soundPool.reset();
    groups.clear();
    viewport.setViewedComponent (nullptr, false);
}

// --- Layout ------------------------------------------------------------------------------------

void InstrumentBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
}

void InstrumentBrowserComponent::resized()
{
    auto area = getLocalBounds().reduced (10, 8);
    const int width = area.getWidth();

    auto top = area.removeFromTop (40);
    pluginManagerButton.setBounds (top.removeFromRight (126));
    top.removeFromRight (6);
    if (top.getWidth() >= 280)
    {
        freeVstsButton.setVisible (true);
        freeVstsButton.setBounds (top.removeFromRight (112));
        top.removeFromRight (8);
    }
    else
    {
        freeVstsButton.setVisible (false);
    }
    searchBox.setBounds (top);

    area.removeFromTop (6);
    auto strip = area.removeFromTop (30);
    refreshButton.setBounds (strip.removeFromLeft (90));
    strip.removeFromLeft (6);
    showGmToggle.setBounds (strip);

    statusLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (8);
    viewport.setBounds (area);

    const int t = area.getY(), h = area.getHeight();
    const int hintWidth = juce::jmax (0, width - 20);
    emptyHintLabel.setBounds (area.getX() + (width - hintWidth) / 2, t + (h - 70) / 2 - 24, hintWidth, 70);
    clearSearchButton.setBounds (area.getX() + (width - 150) / 2, t + 36 + (h - 34) / 2, 150, 34);

    rebuildRows();
}

void InstrumentBrowserComponent::visibilityChanged()
{
    if (isShowing())
        host.startBackgroundScan (false);
}

// --- The list ----------------------------------------------------------------------------------

void InstrumentBrowserComponent::refreshList()
{
    // 1-2. What survives the rebuild.
    juce::String rememberedId;
    const int rememberedSound = selectedSound;
    if (juce::isPositiveAndBelow (selectedGroup, (int) groups.size())
        && juce::isPositiveAndBelow (selectedEntry, (int) groups[(size_t) selectedGroup].entries.size()))
        rememberedId = groups[(size_t) selectedGroup].entries[(size_t) selectedEntry].instrument.pluginId;

    std::map<juce::String, bool> oldExpanded;
    std::map<juce::String, Entry> oldEntries;
    const bool hadGroups = ! groups.empty();
    for (const auto& group : groups)
    {
        oldExpanded[group.title] = group.expanded;
        for (const auto& entry : group.entries)
            if (entry.isPlugin)
                oldEntries.emplace (entry.instrument.pluginId, entry);
    }

    // 3-4.
    groups.clear();
    statusLabel.setText (host.getScanStatusText(), juce::dontSendNotification);
    statusLabel.setTooltip (host.getScanStatusText());

    auto descriptions = getInstrumentDescriptions (host);
    std::stable_sort (descriptions.begin(), descriptions.end(), [] (const auto& a, const auto& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    juce::var cache;
    const auto cacheFile = getSoundCacheFile();
    if (cacheFile.existsAsFile())
        cache = JsonReader::parseFile (cacheFile, maxSoundCacheFileBytes).value;

    // 5. VST3 instruments, one group per maker, groups in key order.
    std::map<juce::String, Group> byKey;
    size_t walkEntriesLeft = 4096;
    bool fingerprintsMissing = false;
    for (const auto& d : descriptions)
    {
        if (! d.pluginFormatName.trim().equalsIgnoreCase ("VST3"))
            continue;

        Entry entry;
        entry.name = d.name;
        entry.subtitle = "VST3";
        entry.isPlugin = true;
        entry.description = d;
        entry.instrument.kind = "vst3";
        entry.instrument.pluginId = d.createIdentifierString().isNotEmpty() ? d.createIdentifierString() : d.fileOrIdentifier;
        entry.instrument.preset = d.name;
        entry.instrument.midiChannel = 1;

        // The fingerprint taken on the worker after the last list change; one the list had no change
        // for yet is taken here while the walks stay small, else on the worker, which refreshes the
        // list again (the window must not wait on a large bundle).
        const auto known = fileFingerprints.find (d.fileOrIdentifier);
        const auto fingerprint = known != fileFingerprints.end() ? known->second
                                                                 : computeFileFingerprintWithin (d.fileOrIdentifier, walkEntriesLeft);
        fingerprintsMissing = fingerprintsMissing || fingerprint.isEmpty();
        const auto cached = fingerprint.isNotEmpty() ? readCachedSounds (cache, d, fingerprint) : PluginSoundList();
        entry.soundFileFingerprint = cached.fileFingerprint;
        entry.soundCount = cached.names.size();
        if (cached.available)
        {
            entry.soundNames = cached.names;
            entry.soundSourceLabel = cached.sourceLabel;
            entry.soundState = cached.names.isEmpty() ? ownBrowser : listed;
        }

        const auto old = oldEntries.find (entry.instrument.pluginId);
        if (old != oldEntries.end())
        {
            const auto& o = old->second;
            entry.thumbnail = o.thumbnail;
            entry.thumbnailTime = o.thumbnailTime;
            if (o.description.version == d.version && o.soundFileFingerprint == entry.soundFileFingerprint
                && o.description.lastFileModTime == d.lastFileModTime)
            {
                entry.soundState = o.soundState;
                entry.soundsExpanded = o.soundsExpanded;
                entry.soundNames = o.soundNames;
                entry.soundCount = o.soundCount;
                entry.soundSourceLabel = o.soundSourceLabel;
            }
        }

        auto maker = d.manufacturerName.trim();
        if (maker.isEmpty() || maker == "(quick scan)")
            maker = "VST";
        auto& group = byKey[maker.toLowerCase()];
        group.title = maker;
        group.entries.push_back (std::move (entry));
    }
    for (auto& [key, group] : byKey)
        groups.push_back (std::move (group));
    if (fingerprintsMissing && ! fingerprintsQueued)
        refreshWithFileFingerprints();

    // 6. The built-in General MIDI sounds.
    if (showGmToggle.getToggleState())
    {
        Group drums;
        drums.title = uiText ("Drums", "ドラム");
        Entry kit;
        kit.name = "GM Drums";
        kit.subtitle = "GM";
        kit.instrument.kind = "builtin_synth";
        kit.instrument.preset = "GM Drums";
        kit.instrument.midiChannel = 10;
        kit.instrument.pluginProgramIndex = kit.instrument.gmProgram = -1;
        kit.instrument.gmBankMsb = kit.instrument.gmBankLsb = -1;
        drums.entries.push_back (kit);
        groups.push_back (std::move (drums));

        for (int family = 0; family < 16; ++family)
        {
            Group group;
            group.title = generalMidiFamilyName (family * 8);
            for (int p = family * 8; p < family * 8 + 8; ++p)
            {
                Entry entry;
                entry.name = juce::MidiMessage::getGMInstrumentName (p);
                entry.subtitle = "GM";
                entry.instrument.kind = "builtin_synth";
                entry.instrument.preset = entry.name;
                entry.instrument.midiChannel = 1;
                entry.instrument.gmProgram = p;
                entry.instrument.pluginProgramIndex = entry.instrument.gmBankMsb = entry.instrument.gmBankLsb = -1;
                group.entries.push_back (std::move (entry));
            }
            groups.push_back (std::move (group));
        }
    }

    // 7. Expansion.
    for (size_t i = 0; i < groups.size(); ++i)
    {
        auto& group = groups[i];
        if (! hadGroups)
            group.expanded = i < 2;
        else if (const auto found = oldExpanded.find (group.title); found != oldExpanded.end())
            group.expanded = found->second;
        else
            group.expanded = ! group.entries.empty() && group.entries.front().isPlugin;
    }

    // 8-9. Favourites in front, then the selection is found again in the final list.
    selectedGroup = selectedEntry = selectedSound = -1;
    hoverRow = -1;
    replaceFavoritesGroup();

    if (rememberedId.isNotEmpty())
        for (size_t g = 0; g < groups.size() && selectedGroup < 0; ++g)
            for (size_t e = 0; e < groups[g].entries.size(); ++e)
                if (groups[g].entries[e].isPlugin && groups[g].entries[e].instrument.pluginId == rememberedId)
                {
                    selectedGroup = (int) g;
                    selectedEntry = (int) e;
                    selectedSound = rememberedSound;
                    break;
                }

    ++refreshCount;
    rebuildRows();
}

void InstrumentBrowserComponent::rebuildFavorites()
{
    // The selection follows its entry when the Favorites group comes or goes in front of it.
    const bool hadFavorites = ! groups.empty() && groups.front().title == favoritesTitle();
    if (hadFavorites && selectedGroup == 0)
        selectedGroup = selectedEntry = selectedSound = -1;
    const int shift = (replaceFavoritesGroup() ? 1 : 0) - (hadFavorites ? 1 : 0);
    if (selectedGroup >= 0)
        selectedGroup += shift;
    rebuildRows();
}

bool InstrumentBrowserComponent::replaceFavoritesGroup()
{
    groups.erase (std::remove_if (groups.begin(), groups.end(), [] (const Group& g) { return g.title == favoritesTitle(); }),
                  groups.end());
    if (owner == nullptr)
        return false;
    const auto favorites = owner->getRecentInstruments().getFavorites();
    if (favorites.empty())
        return false;

    Group group;
    group.title = favoritesTitle();
    group.expanded = true;
    for (const auto& favorite : favorites)
    {
        Entry entry;
        entry.name = instrumentDisplayName (favorite.instrument);
        entry.subtitle = favoriteSubtitle (favorite.instrument.kind);
        entry.instrument = favorite.instrument; // favourites have no sound list, picture or expander
        group.entries.push_back (std::move (entry));
    }
    groups.insert (groups.begin(), std::move (group));
    return true;
}

juce::String InstrumentBrowserComponent::searchText() const
{
    return searchBox.getText().trim();
}

void InstrumentBrowserComponent::rebuildRows()
{
    listContent.mouseDownRow = -1;
    listContent.dragStarted = false;
    const auto viewPosition = viewport.getViewPosition();
    const auto s = searchText();
    const bool searching = s.isNotEmpty();

    rows.clear();
    int y = 0;
    const auto add = [&] (int kind, int g, int e, int sound, int height)
    {
        rows.push_back ({ kind, g, e, sound, y, height });
        y += height;
    };

    for (size_t gi = 0; gi < groups.size(); ++gi)
    {
        const auto& group = groups[gi];
        const bool titleMatches = searching && matches (group.title, s);
        std::vector<int> collected;
        for (size_t ei = 0; ei < group.entries.size(); ++ei)
        {
            const auto& entry = group.entries[ei];
            bool hit = ! searching || titleMatches || matches (entry.name, s);
            if (! hit)
                for (const auto& name : entry.soundNames)
                    if (matches (name, s)) { hit = true; break; }
            if (hit)
                collected.push_back ((int) ei);
        }

        if (searching && collected.empty())
            continue;

        const int g = (int) gi;
        if (group.entries.empty() || ! group.entries.front().isPlugin)
        {
            add (header, g, -1, -1, headerHeight);
            if (! searching && ! group.expanded)
                continue;
        }

        for (const int e : collected)
        {
            const auto& entry = group.entries[(size_t) e];
            add (entryRow, g, e, -1, entryHeight);

            const bool nameMatches = searching && (titleMatches || matches (entry.name, s));
            // Matched through a sound name only: those sounds show even while collapsed.
            const bool throughSound = searching && ! nameMatches;
            if (! entry.soundsExpanded && ! (throughSound && entry.soundState == listed))
                continue;

            if (entry.soundState == listed && ! entry.soundNames.isEmpty())
            {
                for (int i = 0; i < entry.soundNames.size(); ++i)
                {
                    const auto& name = entry.soundNames[i];
                    if (name.trim().isEmpty())
                        continue;
                    if (throughSound && ! matches (name, s))
                        continue;
                    add (soundRow, g, e, i, soundHeight);
                }
            }
            else
            {
                add (soundRow, g, e, -1, entry.soundState == ownBrowser ? ownBrowserHeight
                                         : entry.soundState == failed ? failedHeight : statusHeight);
            }
        }
    }

    // Sized twice: a scroll bar that appears with the first size narrows the second.
    for (int pass = 0; pass < 2; ++pass)
        listContent.setSize (juce::jmax (50, viewport.getMaximumVisibleWidth()), y + 8);
    viewport.setViewPosition (viewPosition);

    emptyHintLabel.setVisible (rows.empty());
    emptyHintLabel.setText (searching ? uiText ("No matching instruments", "一致する音源がありません")
                                      : uiText ("No VST instruments found.\nAdd a scan folder in Plugins.",
                                                "VST音源が見つかりません。\nプラグイン設定でスキャンフォルダーを追加してください。"),
                            juce::dontSendNotification);
    clearSearchButton.setVisible (rows.empty() && searching);
    listContent.repaint();
}

// --- Rows --------------------------------------------------------------------------------------

int InstrumentBrowserComponent::rowAt (int y) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].y && y < rows[i].y + rows[i].height)
            return (int) i;
    return -1;
}

juce::Rectangle<int> InstrumentBrowserComponent::statusButtonBounds (int rowIndex) const
{
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return {};
    const auto& row = rows[(size_t) rowIndex];
    if (row.kind != soundRow || row.sound >= 0)
        return {};
    const int wc = listContent.getWidth();
    const auto state = groups[(size_t) row.group].entries[(size_t) row.entry].soundState;
    if (state == ownBrowser)
        return { juce::jmax (24, wc - 184), row.y + 80, 160, 32 };
    if (state == failed)
        return { wc - 102, row.y + 34, 78, 32 };
    return {};
}

juce::Rectangle<int> InstrumentBrowserComponent::starBounds (int rowIndex) const
{
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()) || rows[(size_t) rowIndex].kind != entryRow)
        return {};
    const auto& row = rows[(size_t) rowIndex];
    return { juce::jmax (24, listContent.getWidth() - 30), row.y, 26, row.height };
}

bool InstrumentBrowserComponent::rowInstrument (int rowIndex, MusicInstrument& instrument) const
{
    if (! juce::isPositiveAndBelow (rowIndex, (int) rows.size()))
        return false;
    const auto& row = rows[(size_t) rowIndex];
    if (row.kind == header)
        return false;
    const auto& entry = groups[(size_t) row.group].entries[(size_t) row.entry];
    if (row.kind == soundRow && row.sound < 0 && entry.soundState == loading)
        return false;

    instrument = entry.instrument;
    if (row.kind == soundRow && juce::isPositiveAndBelow (row.sound, entry.soundNames.size()))
    {
        instrument.pluginProgramName = entry.soundNames[row.sound];
        instrument.pluginProgramIndex = -1;
    }
    return true;
}

void InstrumentBrowserComponent::activateRow (int rowIndex)
{
    MusicInstrument instrument;
    if (! onInstrumentChosen || ! rowInstrument (rowIndex, instrument))
        return;
    const auto& row = rows[(size_t) rowIndex];
    const auto& entry = groups[(size_t) row.group].entries[(size_t) row.entry];
    const bool openEditor = entry.isPlugin && (row.kind == entryRow || row.sound < 0);
    // The callback may rebuild this browser's list; it gets its own copy.
    auto callback = onInstrumentChosen;
    callback (instrument, openEditor);
}

bool InstrumentBrowserComponent::isFavorite (const MusicInstrument& instrument) const
{
    return owner != nullptr && owner->getRecentInstruments().isFavorite (instrument);
}

void InstrumentBrowserComponent::toggleFavorite (const MusicInstrument& instrument)
{
    if (owner == nullptr)
        return;
    auto& store = owner->getRecentInstruments();
    store.setFavorite (instrument, ! store.isFavorite (instrument));
    store.save();
    rebuildFavorites();
}

// --- Sound lists -------------------------------------------------------------------------------

void InstrumentBrowserComponent::startSoundLoad (int group, int entryIndex, bool force)
{
    if (! juce::isPositiveAndBelow (group, (int) groups.size())
        || ! juce::isPositiveAndBelow (entryIndex, (int) groups[(size_t) group].entries.size()))
        return;
    auto& entry = groups[(size_t) group].entries[(size_t) entryIndex];
    if (! entry.isPlugin || entry.soundState == loading)
        return;
    if (! force && (entry.soundState == listed || entry.soundState == ownBrowser))
        return;

    entry.soundState = loading;
    juce::Component::SafePointer<InstrumentBrowserComponent> safe (this);
    soundPool->addJob ([safe, flag = cancelFlag, description = entry.description, force, query = querySounds]
    {
        if (flag->load())
            return;
        PluginSoundList list;
        try
        {
            list = query (description, [flag] { return flag->load(); }, force);
        }
        catch (...)
        {
            list = {};
        }
        if (flag->load())
            return;
        const auto pluginId = soundCacheIdentifier (description);
        juce::MessageManager::callAsync ([safe, pluginId, version = description.version,
                                          fileTime = description.lastFileModTime.toMilliseconds(), list]
        {
            if (auto* browser = safe.getComponent())
                browser->applySoundResult (pluginId, version, fileTime, list);
        });
    });
}

void InstrumentBrowserComponent::applySoundResult (const juce::String& pluginId, const juce::String& version,
                                                   juce::int64 fileTime, const PluginSoundList& list)
{
    for (auto& group : groups)
        for (auto& entry : group.entries)
            if (entry.isPlugin && entry.instrument.pluginId == pluginId && entry.description.version == version
                && entry.description.lastFileModTime.toMilliseconds() == fileTime)
            {
                entry.soundNames = list.names;
                entry.soundCount = list.names.size();
                entry.soundSourceLabel = list.sourceLabel;
                entry.soundState = ! list.available ? failed : list.names.isEmpty() ? ownBrowser : listed;
                rebuildRows();
                return;
            }
}

// --- Free instruments --------------------------------------------------------------------------

juce::PopupMenu InstrumentBrowserComponent::createFreeInstrumentMenu() const
{
    juce::PopupMenu menu;
    int id = 1;
    for (const auto& item : freeInstruments)
        menu.addItem (id++, juce::String (item.product) + juce::String::fromUTF8 ("  \xe2\x80\x94  ") + item.maker
                                + "  (" + item.category + ")");
    menu.addSeparator();
    menu.addItem (10000, uiText ("Downloads open in your web browser.", "ダウンロードはブラウザで開きます。"), false);
    return menu;
}

juce::String InstrumentBrowserComponent::freeInstrumentAddress (int itemId)
{
    if (itemId < 1 || itemId > (int) std::size (freeInstruments))
        return {};
    return freeInstruments[itemId - 1].address;
}

void InstrumentBrowserComponent::openFreeInstrument (int itemId)
{
    const auto address = freeInstrumentAddress (itemId);
    if (address.isNotEmpty() && launchBrowser)
        launchBrowser (juce::URL (address));
}

// --- Host changes, status and thumbnails -------------------------------------------------------

void InstrumentBrowserComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &host.knownPlugins)
    {
        refreshPending = true;
        startTimer (150);
    }
    else if (source == &host)
    {
        statusLabel.setText (host.getScanStatusText(), juce::dontSendNotification);
        statusLabel.setTooltip (host.getScanStatusText());
    }
}

void InstrumentBrowserComponent::timerCallback()
{
    if (refreshPending && ! host.isScanning())
    {
        refreshPending = false;
        refreshWithFileFingerprints();
        startTimer (1000);
    }

    if (isShowing())
        loadVisibleThumbnails();
}

void InstrumentBrowserComponent::refreshWithFileFingerprints()
{
    juce::StringArray files;
    for (const auto& d : getInstrumentDescriptions (host))
        if (d.pluginFormatName.trim().equalsIgnoreCase ("VST3"))
            files.addIfNotAlreadyThere (d.fileOrIdentifier);
    juce::Component::SafePointer<InstrumentBrowserComponent> safe (this);
    fingerprintsQueued = true;
    soundPool->addJob ([safe, flag = cancelFlag, files]
    {
        std::map<juce::String, juce::String> found;
        for (const auto& file : files)
        {
            // The walk stops when the browser goes away (the flag, or the pool's job removal).
            const auto fingerprint = computeFileFingerprint (file, [&flag] { return flag->load(); });
            if (fingerprint.isEmpty())
                return;
            found[file] = fingerprint;
        }
        juce::MessageManager::callAsync ([safe, found = std::move (found)]
        {
            if (auto* browser = safe.getComponent())
            {
                browser->fingerprintsQueued = false;
                browser->fileFingerprints = found;
                browser->refreshList();
            }
        });
    });
}

void InstrumentBrowserComponent::loadVisibleThumbnails()
{
    const auto visible = viewport.getViewArea();
    for (const auto& row : rows)
    {
        if (row.kind != entryRow || row.y + row.height <= visible.getY() || row.y >= visible.getBottom())
            continue;
        auto& entry = groups[(size_t) row.group].entries[(size_t) row.entry];
        if (! entry.isPlugin)
            continue;

        const auto before = entry.thumbnailTime;
        const auto file = instrumentThumbnailFile (entry.instrument.preset, entry.instrument.pluginId);
        if (file.existsAsFile())
        {
            const auto modified = file.getLastModificationTime().toMilliseconds();
            if (! entry.thumbnail.isValid() || modified != entry.thumbnailTime)
            {
                // On the message thread: a pipe in the thumbnail's place must not be waited on.
                const auto image = readInstrumentThumbnail (file);
                if (image.isValid())
                {
                    entry.thumbnail = image;
                    entry.thumbnailTime = modified;
                }
            }
        }
        else
        {
            entry.thumbnail = {};
            entry.thumbnailTime = 0;
        }

        if (entry.thumbnailTime != before)
            listContent.repaint (0, row.y, listContent.getWidth(), row.height);
    }
}

// --- ListContent -------------------------------------------------------------------------------

void InstrumentBrowserComponent::ListContent::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    const int wc = getWidth();
    const auto s = browser.searchText();

    for (size_t i = 0; i < browser.rows.size(); ++i)
    {
        const auto& row = browser.rows[i];
        const int y = row.y, h = row.height;
        if (y + h <= clip.getY() || y >= clip.getBottom())
            continue;

        const bool hovered = (int) i == browser.hoverRow;
        const auto& group = browser.groups[(size_t) row.group];

        if (row.kind == header)
        {
            if (hovered)
            {
                g.setColour (juce::Colours::white.withAlpha (0.04f));
                g.fillRect (0, y, wc, h);
            }
            const int m = juce::jmin (wc, 22);
            drawSymbolGlyph (g, juce::Rectangle<int> (0, y, m, h).toFloat(),
                             (group.expanded || s.isNotEmpty()) ? 0xE70D : 0xE76C, 10.0f, textSoft);
            g.setColour (textBright);
            g.setFont (themeFont (15.0f, juce::Font::bold));
            g.drawText (group.title, m + 2, y, wc - m - 4, h, juce::Justification::centredLeft, true);
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.fillRect (0, y + h - 1, wc, 1);
            continue;
        }

        const auto& entry = group.entries[(size_t) row.entry];

        if (row.kind == entryRow)
        {
            const bool selected = browser.selectedGroup == row.group && browser.selectedEntry == row.entry
                                  && browser.selectedSound == -1;
            if (selected)
            {
                g.setColour (juce::Colour (0xff282830));
                g.fillRect (0, y, wc, h);
            }
            else if (hovered)
            {
                g.setColour (juce::Colours::white.withAlpha (0.035f));
                g.fillRect (0, y, wc, h);
            }

            if (entry.isPlugin)
            {
                drawSymbolGlyph (g, juce::Rectangle<int> (0, y, 24, h).toFloat(),
                                 entry.soundsExpanded ? 0xE70D : 0xE76C, 10.0f, textSoft);
                const juce::Rectangle<float> box (24.0f, (float) y + 7.0f, 56.0f, 42.0f);
                if (entry.thumbnail.isValid())
                {
                    g.drawImageWithin (entry.thumbnail, 24, y + 7, 56, 42,
                                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
                }
                else
                {
                    g.setColour (juce::Colour (0xff232326));
                    g.fillRoundedRectangle (26.0f, (float) y + 9.0f, 52.0f, 38.0f, 5.0f);
                    g.setColour (juce::Colour (0xff2b2b2f));
                    g.drawRoundedRectangle (26.5f, (float) y + 9.5f, 51.0f, 37.0f, 5.0f, 1.0f);
                    drawSymbolGlyph (g, box, 0xE8D6, 18.0f, juce::Colour (0xffb8b8c0).withAlpha (0.8f));
                }
            }

            const int x = entry.isPlugin ? 90 : 28;
            g.setColour (selected ? juce::Colours::white : textBright);
            g.setFont (themeFont (16.0f));
            g.drawFittedText (entry.name, x, y, wc - x - 40, h, juce::Justification::centredLeft, 2, 1.0f);

            if (entry.instrument.kind != "audio")
            {
                const auto star = browser.starBounds ((int) i);
                auto path = starPath (star.toFloat().getCentre());
                if (browser.isFavorite (entry.instrument))
                {
                    g.setColour (juce::Colour (0xfff3c489));
                    g.fillPath (path);
                }
                else
                {
                    const bool overStar = isMouseOver() && star.contains (getMouseXYRelative());
                    g.setColour (textSoft.withAlpha (overStar ? 0.95f : 0.55f));
                    g.strokePath (path, juce::PathStrokeType (1.2f));
                }
            }

            g.setColour (juce::Colours::white.withAlpha (0.045f));
            g.fillRect (24, y + h - 1, juce::jmax (0, wc - 24), 1);
            continue;
        }

        if (row.sound >= 0)
        {
            const bool selected = browser.selectedGroup == row.group && browser.selectedEntry == row.entry
                                  && browser.selectedSound == row.sound;
            if (selected || hovered)
            {
                g.setColour (juce::Colours::white.withAlpha (selected ? 0.1f : 0.05f));
                g.fillRect (0, y, wc, h);
            }
            const int indent = juce::jmin (wc, 46);
            g.setColour (juce::Colour (0xff8d8d96));
            g.fillRect (indent - 12, y + h / 2 - 2, 4, 4);
            g.setColour (juce::Colour (0xffc8c8d0));
            g.setFont (themeFont (16.0f));
            g.drawText (entry.soundNames[row.sound], indent + 2, y, wc - indent - 4, h, juce::Justification::centredLeft, true);
            continue;
        }

        // Status row.
        if (hovered)
        {
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.fillRect (0, y, wc, h);
        }
        g.setColour (juce::Colour (0xffcfcfd5));
        g.setFont (themeFont (14.0f));
        const auto button = browser.statusButtonBounds ((int) i);
        const bool overButton = isMouseOver() && button.contains (getMouseXYRelative());
        if (entry.soundState == ownBrowser)
        {
            g.drawFittedText (uiText ("This plug-in keeps its sounds in its own browser. Open its editor to choose one.",
                                      "このプラグインの音色は専用ブラウザーで選択します。エディターを開いて選んでください。"),
                              24, y + 4, wc - 48, 72, juce::Justification::centredLeft, 4, 1.0f);
            drawStatusButton (g, button, uiText ("Open editor", "エディターを開く"), overButton);
        }
        else if (entry.soundState == failed)
        {
            g.drawFittedText (uiText ("Could not read sounds", "音色の取得に失敗しました"),
                              24, y + 4, wc - 48, 26, juce::Justification::centredLeft, 1, 1.0f);
            drawStatusButton (g, button, uiText ("Retry", "再試行"), overButton);
        }
        else
        {
            g.drawFittedText (entry.soundState == loading ? uiText ("Reading sounds...", "音色を読み込み中...")
                                                          : uiText ("Double-click to open the VST", "ダブルクリックでVSTを開きます"),
                              24, y + 4, wc - 48, h - 8, juce::Justification::centredLeft, 2, 1.0f);
        }
    }
}

void InstrumentBrowserComponent::ListContent::mouseMove (const juce::MouseEvent& e)
{
    const int index = browser.rowAt (e.y);
    bool hand = index >= 0;
    if (hand)
    {
        const auto& row = browser.rows[(size_t) index];
        if (row.kind == soundRow && row.sound < 0
            && browser.groups[(size_t) row.group].entries[(size_t) row.entry].soundState == loading)
            hand = false;
    }
    setMouseCursor (hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    browser.hoverRow = index;
    repaint();
}

void InstrumentBrowserComponent::ListContent::mouseExit (const juce::MouseEvent&)
{
    browser.hoverRow = -1;
    repaint();
}

void InstrumentBrowserComponent::ListContent::mouseDown (const juce::MouseEvent& e)
{
    const int index = browser.rowAt (e.y);
    mouseDownRow = index;
    dragStarted = false;
    if (index < 0)
        return;

    const auto row = browser.rows[(size_t) index];
    if (row.kind == header)
    {
        auto& group = browser.groups[(size_t) row.group];
        group.expanded = ! group.expanded;
        browser.rebuildRows();
        mouseDownRow = -1;
        return;
    }

    auto& entry = browser.groups[(size_t) row.group].entries[(size_t) row.entry];
    if (row.kind == entryRow && entry.isPlugin && e.x >= 0 && e.x < 24)
    {
        entry.soundsExpanded = ! entry.soundsExpanded;
        if (entry.soundsExpanded && entry.soundState != loading)
            browser.startSoundLoad (row.group, row.entry, false);
        browser.rebuildRows();
        mouseDownRow = -1;
        return;
    }

    if (row.kind == entryRow && browser.owner != nullptr && entry.instrument.kind != "audio"
        && browser.starBounds (index).contains (e.getPosition()))
    {
        const auto instrument = entry.instrument;
        browser.toggleFavorite (instrument);
        mouseDownRow = -1;
        return;
    }

    browser.selectedGroup = row.group;
    browser.selectedEntry = row.entry;
    browser.selectedSound = row.kind == entryRow ? -1 : row.sound;
    repaint();
}

void InstrumentBrowserComponent::ListContent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || ! juce::isPositiveAndBelow (mouseDownRow, (int) browser.rows.size())
        || e.getDistanceFromDragStart() <= 5)
        return;

    const auto& row = browser.rows[(size_t) mouseDownRow];
    if (! (row.kind == entryRow || (row.kind == soundRow && row.sound >= 0)))
        return;

    MusicInstrument instrument;
    if (! browser.rowInstrument (mouseDownRow, instrument))
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;

    dragStarted = true;
    if (browser.owner != nullptr)
        browser.owner->getDraggedInstrument() = instrument;

    const auto& entry = browser.groups[(size_t) row.group].entries[(size_t) row.entry];
    const auto label = row.kind == soundRow ? entry.soundNames[row.sound] : entry.name;

    juce::Image image (juce::Image::ARGB, 190, 34, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xee23232a));
        g.fillRoundedRectangle (0.5f, 0.5f, 189.0f, 33.0f, 6.0f);
        g.setColour (juce::Colour (0xffc9c9cd).withAlpha (0.6f));
        g.drawRoundedRectangle (0.5f, 0.5f, 189.0f, 33.0f, 6.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (themeFont (13.0f));
        g.drawText (label, 10, 0, 170, 34, juce::Justification::centredLeft, true);
    }
    container->startDragging ("instrument-drag", this, juce::ScaledImage (image, 1.0), true);
}

void InstrumentBrowserComponent::ListContent::mouseUp (const juce::MouseEvent& e)
{
    const int pressed = mouseDownRow;
    const bool dragged = dragStarted;
    mouseDownRow = -1;
    dragStarted = false;

    if (dragged || pressed < 0 || e.getNumberOfClicks() != 1 || browser.rowAt (e.y) != pressed)
        return;
    const auto button = browser.statusButtonBounds (pressed);
    if (button.isEmpty() || ! button.contains (e.getPosition()))
        return;

    const auto row = browser.rows[(size_t) pressed];
    if (browser.groups[(size_t) row.group].entries[(size_t) row.entry].soundState == ownBrowser)
        browser.activateRow (pressed);
    else
        browser.startSoundLoad (row.group, row.entry, true);
    browser.rebuildRows();
}

void InstrumentBrowserComponent::ListContent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int index = browser.rowAt (e.y);
    if (index < 0)
        return;
    const auto& row = browser.rows[(size_t) index];
    if (browser.statusButtonBounds (index).contains (e.getPosition()))
        return;
    if (row.kind == entryRow)
    {
        const auto& entry = browser.groups[(size_t) row.group].entries[(size_t) row.entry];
        if (entry.isPlugin && e.x >= 0 && e.x < 24)
            return;
        if (entry.instrument.kind != "audio" && browser.starBounds (index).contains (e.getPosition()))
            return;
    }
    browser.activateRow (index);
}

juce::String InstrumentBrowserComponent::ListContent::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String InstrumentBrowserComponent::ListContent::tooltipAt (juce::Point<int> p) const
{
    const int index = browser.rowAt (p.y);
    if (index < 0 || browser.rows[(size_t) index].kind != entryRow)
        return {};
    const auto& row = browser.rows[(size_t) index];
    const auto& entry = browser.groups[(size_t) row.group].entries[(size_t) row.entry];

    if (entry.instrument.kind != "audio" && browser.starBounds (index).contains (p))
        return browser.isFavorite (entry.instrument)
                   ? uiText ("Remove from favorites", "お気に入りから外す")
                   : uiText ("Add to favorites (the AI can recall it by name)", "お気に入りに登録（AIが名前で呼び出せます）");
    if (entry.isPlugin && p.x >= 0 && p.x < 24)
        return uiText ("Show sounds exposed by this VST", "このVSTが公開している音色を表示");
    if (entry.isPlugin)
        return entry.name + " (" + entry.subtitle + ")\n"
               + uiText ("Double-click to load and open this VST. Drag onto a track to assign.",
                         "ダブルクリックでこのVSTを開きます。トラックへのドラッグでも割り当てできます。");
    return uiText ("Apply to the selected track. Creates a track if none is selected.",
                   "選択中のトラックに適用。トラック未選択なら新規作成します。");
}
