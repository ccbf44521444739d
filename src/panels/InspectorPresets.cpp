// InspectorComponent: the instrument browser: the recent-instrument and preset lists, their row
// painting and context menus, applying an entry to the selected track, favourites, adding to a
// collection and the three collection dialogs. Message thread only; every handler that outlives
// the call holds weak references and does nothing once the inspector or the main window is gone.

#include "panels/InspectorPresets.h"
#include "model/InstrumentNormalise.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "ui/MenuTextAndScrollBars.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"

#include <exception>

namespace
{
const juce::Colour accent (0xffe2a55e);

void showApplyError (MainComponent& main, const juce::String& what, const juce::String& text)
{
    juce::Logger::writeToLog (what + " failed: " + text);
    const auto title = uiText ("Instrument Apply Error", "音源の適用エラー");
    const auto message = uiText ("Could not apply instrument.\n\n", "音源を適用できませんでした。\n\n") + text;
    if (main.showAlert)
        main.showAlert (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, &main);
}

// Runs one completion step; a recent entry's steps swallow whatever they raise.
template <typename Step>
void swallowing (Step&& step)
{
    try
    {
        step();
    }
    catch (...)
    {
    }
}

// Puts the instrument on the track as one "edit" step and rebuilds the engine; after the rebuild
// the track is selected, the use recorded and written, and the inspector refreshed.
void applyInstrument (InspectorComponent& inspector, MainComponent& main, int trackIndex, MusicInstrument instrument,
                      bool fromRecent)
{
    instrument.normalise();
    auto& song = main.getProject();
    song.beginDefaultUndoableEdit();
    song.tracks[(size_t) trackIndex].instrument = instrument;
    giveDrumChannelTheDrumsRole (song.tracks[(size_t) trackIndex]);

    if (! main.isPluginHostingEnabled() && (instrument.kind == "vst3" || instrument.kind == "vst"))
        main.setPluginHostingEnabled (true);

    juce::Component::SafePointer<InspectorComponent> safe (&inspector);
    juce::WeakReference<MainComponent> weakMain (&main);
    main.rebuildProcessorsAsync ([safe, weakMain, trackIndex, instrument, fromRecent]
    {
        if (safe == nullptr || weakMain == nullptr)
            return;
        auto& owner = *weakMain.get();
        if (fromRecent)
        {
            swallowing ([&] { owner.selectTrack (trackIndex); });
            swallowing ([&] { owner.getRecentInstruments().recordUse (instrument); });
            swallowing ([&] { owner.getRecentInstruments().save(); });
            swallowing ([&] { if (safe != nullptr) safe->refreshFromSelection(); });
            return;
        }
        try
        {
            owner.selectTrack (trackIndex);
            owner.getRecentInstruments().recordUse (instrument);
            owner.getRecentInstruments().save();
            if (safe != nullptr)
                safe->refreshFromSelection();
        }
        catch (const std::exception& e)
        {
            showApplyError (owner, "applyCollectionEntry", e.what());
        }
        catch (...)
        {
            showApplyError (owner, "applyCollectionEntry", "unknown error");
        }
    }, true);
}

// Shows a browser menu at the target (at the mouse when the target is not on screen), or asks
// the main window's menu test seam.
void showBrowserMenu (MainComponent& main, const juce::PopupMenu& menu, juce::Component& target,
                      std::function<void (int)> done)
{
    if (main.answerPopupMenu)
    {
        done (main.answerPopupMenu (menu));
        return;
    }
    auto options = juce::PopupMenu::Options();
    options = target.isShowing() ? options.withTargetComponent (&target) : options.withMousePosition();
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options, std::move (done));
}

// An asynchronous name dialog (no icon, field "name"); onAccept gets the trimmed, non-empty text
// of a result 1 while the inspector and the window still exist.
void launchNameDialog (InspectorComponent& inspector, const juce::String& title, const juce::String& message,
                       const juce::String& text, const juce::String& okText,
                       std::function<void (InspectorComponent&, const juce::String&)> onAccept)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &inspector);
    window->addTextEditor ("name", text, uiText ("Name:", "名前:"));
    window->addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (uiText ("Cancel", "キャンセル"), 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<InspectorComponent> safe (&inspector);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    WindowPlacement::placeOverRequester (*window, &inspector);
    // The window deletes itself after this callback has run.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safe, safeWindow, onAccept] (int result)
    {
        if (result != 1 || safe == nullptr || safeWindow == nullptr)
            return;
        const auto name = safeWindow->getTextEditorContents ("name").trim();
        if (name.isNotEmpty())
            onAccept (*safe, name);
    }), true);
}

void styleBrowserButton (juce::TextButton& button, juce::uint32 fill, juce::uint32 text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (fill));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
}
} // namespace

//==============================================================================
// Row painting

juce::Rectangle<int> InspectorBrowserListModel::paintRow (juce::Graphics& g, int rowNumber, int width, int height,
                                                          bool selected, const juce::String& badge,
                                                          const juce::String& label, int labelRightInset)
{
    if (selected)
    {
        g.fillAll (juce::Colour (0xff232326).interpolatedWith (accent, 0.12f));
        g.setColour (accent);
        g.fillRect (0, 2, 3, height - 4);
        g.setColour (accent.withAlpha (0.45f));
        g.drawRect (0, 0, width, height, 1);
    }
    else
    {
        g.fillAll (juce::Colour ((rowNumber % 2) != 0 ? 0xff1a1a1e : 0xff151518));
    }

    int labelX = 6;
    if (badge.isNotEmpty())
    {
        const int badgeY = (height - 13) / 2;
        g.setColour (juce::Colour (selected ? 0xffa87c46 : 0xff3a3a3e));
        g.drawRoundedRectangle (6.5f, (float) badgeY + 0.5f, 35.0f, 12.0f, 2.5f, 1.0f);
        g.setColour (juce::Colour (selected ? 0xfff3c489 : 0xffb8b8c0));
        g.setFont (localizedUiFont (12.0f, juce::Font::bold));
        g.drawText (badge, 6, badgeY, 36, 13, juce::Justification::centred, false);
        labelX = 46;
    }

    const juce::Rectangle<int> labelArea (labelX, 0, std::max (0, width - labelX - labelRightInset), height);
    g.setColour (selected ? juce::Colours::white : juce::Colour (0xffd4d4da));
    g.setFont (localizedUiFont (13.0f));
    g.drawText (label, labelArea, juce::Justification::centredLeft, true);
    return labelArea;
}

int InspectorComponent::RecentListModel::getNumRows()
{
    return (int) inspector->owner.getRecentInstruments().entries.size();
}

void InspectorComponent::RecentListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                                                            bool rowIsSelected)
{
    const auto& entries = inspector->owner.getRecentInstruments().entries;
    if (rowNumber < 0 || rowNumber >= (int) entries.size())
        return;
    const auto& entry = entries[(size_t) rowNumber];
    const auto labelArea = paintRow (g, rowNumber, width, height, rowIsSelected, formatBadge (entry.instrument),
                                     recentEntryLabel (entry.instrument), 6);
    if (entry.favorite)
    {
        const auto starWidth = std::min (labelArea.getWidth(), 18);
        g.setColour (juce::Colour (0xfff3c489));
        g.setFont (localizedUiFont (14.0f, juce::Font::bold));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85")),
                    labelArea.withLeft (labelArea.getRight() - starWidth), juce::Justification::centred, false);
    }
}

void InspectorComponent::RecentListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        inspector->showRecentItemMenu (row);
}

void InspectorComponent::RecentListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    inspector->applyRecentInstrument (row);
}

int InspectorComponent::PresetListModel::getNumRows()
{
    const auto* collection = inspector->getSelectedCollection();
    return collection != nullptr ? (int) collection->entries.size() : 0;
}

void InspectorComponent::PresetListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height,
                                                            bool rowIsSelected)
{
    const auto* collection = inspector->getSelectedCollection();
    if (collection == nullptr || rowNumber < 0 || rowNumber >= (int) collection->entries.size())
        return;
    const auto& entry = collection->entries[(size_t) rowNumber];
    paintRow (g, rowNumber, width, height, rowIsSelected, formatBadge (entry.instrument), presetEntryLabel (entry), 4);
}

void InspectorComponent::PresetListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        inspector->showCollectionEntryMenu (row);
}

void InspectorComponent::PresetListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    inspector->applyCollectionEntry (row);
}

//==============================================================================
// Labels

juce::String InspectorComponent::recentEntryLabel (const MusicInstrument& instrument)
{
    if (instrument.preset.isNotEmpty())
        return instrument.preset;
    if (instrument.kind == "builtin_synth")
        return uiText ("Built-in Synth", "内蔵シンセ");
    return instrument.kind;
}

juce::String InspectorComponent::presetEntryLabel (const VstCollectionEntry& entry)
{
    if (entry.label.isNotEmpty())
        return entry.label;
    if (entry.instrument.preset.isNotEmpty())
        return entry.instrument.preset;
    return entry.instrument.kind;
}

juce::String InspectorComponent::formatBadge (const MusicInstrument& instrument)
{
    if (instrument.kind == "vst3")
        return "VST3";
    if (instrument.kind == "vst")
        return "VST2";
    return {};
}

juce::String InspectorComponent::deleteCollectionMessage (const juce::String& name)
{
    return uiText ("Delete collection", "コレクションを削除") + " \"" + name + "\""
         + uiText (" and all its entries?", " とそのすべての項目を削除しますか?");
}

//==============================================================================
// Construction and state

void InspectorComponent::buildBrowser()
{
    const auto onColour = juce::Colour (0xff232326).interpolatedWith (accent, 0.18f);
    recentTabButton.setButtonText (uiText ("Recent", "最近"));
    presetsTabButton.setButtonText (uiText ("Presets", "プリセット"));
    for (auto* tab : { &recentTabButton, &presetsTabButton })
    {
        styleBrowserButton (*tab, 0xff2c2c32, 0xfff2f2f3);
        tab->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        tab->setColour (juce::TextButton::buttonOnColourId, onColour);
        tab->setClickingTogglesState (false);
    }
    styleBrowserButton (addCollectionButton, 0xff28282b, 0xffc9c9cd);
    styleBrowserButton (deleteCollectionButton, 0xff28282b, 0xffe4e4e7);
    styleBrowserButton (renameCollectionButton, 0xff28282b, 0xffe4e4e7);
    addCollectionButton.setTooltip (uiText ("Add new preset group", "プリセットグループを追加"));
    deleteCollectionButton.setTooltip (uiText ("Delete selected collection", "選択したコレクションを削除"));
    renameCollectionButton.setTooltip (uiText ("Rename selected collection", "選択したコレクションの名前を変更"));

    collectionBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1e1e24));
    collectionBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xfff2f2f3));
    collectionBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2c2c32));

    recentModel = std::make_unique<RecentListModel> (this);
    presetModel = std::make_unique<PresetListModel> (this);
    recentList.setName ("Recent");
    presetList.setName ("Presets");
    recentList.setModel (recentModel.get());
    presetList.setModel (presetModel.get());
    for (auto* list : { &recentList, &presetList })
    {
        list->setRowHeight (24);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff151518));
        list->setColour (juce::ListBox::outlineColourId, juce::Colour (0xff2c2c32));
        list->setOutlineThickness (1);
    }

    recentTabButton.onClick = [this] { setListMode (0); };
    presetsTabButton.onClick = [this] { setListMode (1); };
    addCollectionButton.onClick = [this] { showNewCollectionDialog(); };
    deleteCollectionButton.onClick = [this] { showDeleteCollectionDialog(); };
    renameCollectionButton.onClick = [this] { showRenameCollectionDialog(); };
    collectionBox.onChange = [this]
    {
        presetList.updateContent();
        presetList.repaint();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &recentTabButton, &presetsTabButton, &recentList,
                                                            &collectionBox, &addCollectionButton, &deleteCollectionButton,
                                                            &renameCollectionButton, &presetList })
        addChildComponent (*c);
    setListMode (listMode);

    refreshCollectionCombo();
    recentList.updateContent();
}

void InspectorComponent::setListMode (int mode)
{
    listMode = mode == 1 ? 1 : 0;
    recentTabButton.setToggleState (listMode == 0, juce::dontSendNotification);
    presetsTabButton.setToggleState (listMode == 1, juce::dontSendNotification);
    resized();
    repaint();
}

VstCollection* InspectorComponent::getSelectedCollection()
{
    auto& collections = owner.getCollections().collections;
    const auto index = collectionBox.getSelectedItemIndex();
    return index >= 0 && index < (int) collections.size() ? &collections[(size_t) index] : nullptr;
}

void InspectorComponent::refreshCollectionCombo()
{
    const auto remembered = collectionBox.getSelectedItemIndex();
    collectionBox.clear (juce::dontSendNotification);
    const auto& collections = owner.getCollections().collections;
    for (size_t i = 0; i < collections.size(); ++i)
        collectionBox.addItem (collections[i].displayName(), (int) i + 1);
    const auto count = collectionBox.getNumItems();
    if (count > 0)
        collectionBox.setSelectedItemIndex (juce::jlimit (0, count - 1, remembered), juce::dontSendNotification);
    presetList.updateContent();
    resized();
}

//==============================================================================
// Applying

void InspectorComponent::applyRecentInstrument (int row)
{
    try
    {
        if (! hasSelectedTrack())
            return;
        const auto& entries = owner.getRecentInstruments().entries;
        if (row < 0 || row >= (int) entries.size())
            return;
        applyInstrument (*this, owner, owner.getSelectedTrack(), entries[(size_t) row].instrument, true);
    }
    catch (const std::exception& e)
    {
        showApplyError (owner, "applyRecentInstrument", e.what());
    }
}

void InspectorComponent::applyCollectionEntry (int row)
{
    try
    {
        if (! hasSelectedTrack())
            return;
        const auto* collection = getSelectedCollection();
        if (collection == nullptr || row < 0 || row >= (int) collection->entries.size())
            return;
        applyInstrument (*this, owner, owner.getSelectedTrack(), collection->entries[(size_t) row].instrument, false);
    }
    catch (const std::exception& e)
    {
        showApplyError (owner, "applyCollectionEntry", e.what());
    }
}

//==============================================================================
// Context menus

void InspectorComponent::showRecentItemMenu (int row)
{
    const auto& entries = owner.getRecentInstruments().entries;
    if (row < 0 || row >= (int) entries.size())
        return;
    const auto instrument = entries[(size_t) row].instrument;
    const auto label = recentEntryLabel (instrument);
    const bool favourite = owner.getRecentInstruments().isFavorite (instrument);

    juce::PopupMenu menu;
    menu.addItem (1, uiTextWithoutEllipsis ("Apply to current track", "現在のトラックに適用"));
    menu.addSeparator();
    menu.addItem (2, uiTextWithoutEllipsis ("Add to Preset...", "プリセットに追加..."));
    menu.addItem (3, favourite ? uiTextWithoutEllipsis ("Remove from Favorites", "お気に入りから外す")
                               : uiTextWithoutEllipsis ("Add to Favorites (AI can recall it)", "お気に入りに追加 (AI が呼び出せます)"));

    showBrowserMenu (owner, menu, recentList,
                     [safe = juce::Component::SafePointer<InspectorComponent> (this), row, instrument, label] (int result)
    {
        if (safe == nullptr || result <= 0)
            return;
        if (result == 1)
        {
            safe->applyRecentInstrument (row);
        }
        else if (result == 2)
        {
            safe->showAddToCollectionMenu (instrument, label);
        }
        else if (result == 3)
        {
            auto& store = safe->owner.getRecentInstruments();
            store.setFavorite (instrument, ! store.isFavorite (instrument));
            store.save();
            safe->recentList.updateContent();
            safe->recentList.repaint();
        }
    });
}

void InspectorComponent::showCollectionEntryMenu (int row)
{
    const auto* collection = getSelectedCollection();
    if (collection == nullptr || row < 0 || row >= (int) collection->entries.size())
        return;
    const auto collectionId = collection->id;
    const auto entryId = collection->entries[(size_t) row].id;

    juce::PopupMenu menu;
    menu.addItem (1, uiTextWithoutEllipsis ("Apply to current track", "現在のトラックに適用"));
    menu.addSeparator();
    menu.addItem (2, uiTextWithoutEllipsis ("Remove from collection", "コレクションから削除"));

    showBrowserMenu (owner, menu, presetList,
                     [safe = juce::Component::SafePointer<InspectorComponent> (this), row, collectionId, entryId] (int result)
    {
        if (safe == nullptr || result <= 0)
            return;
        if (result == 1)
        {
            safe->applyCollectionEntry (row);
            return;
        }
        if (result != 2)
            return;
        auto& store = safe->owner.getCollections();
        for (auto& c : store.collections)
            if (c.id == collectionId)
            {
                c.removeEntry (entryId);
                store.save();
                break;
            }
        safe->presetList.updateContent();
        safe->resized();
    });
}

void InspectorComponent::showAddToCollectionMenu (const MusicInstrument& instrument, const juce::String& label)
{
    const auto& collections = owner.getCollections().collections;
    juce::PopupMenu menu;
    for (size_t i = 0; i < collections.size(); ++i)
        menu.addItem ((int) i + 1, collections[i].displayName());
    if (collections.empty())
        menu.addItem (1, uiText ("(No collections yet)", "(コレクションはまだありません)"), false);

    showBrowserMenu (owner, menu, *this,
                     [safe = juce::Component::SafePointer<InspectorComponent> (this), instrument, label] (int result)
    {
        if (safe == nullptr)
            return;
        auto& store = safe->owner.getCollections();
        if (result < 1 || result > (int) store.collections.size())
            return;
        VstCollectionEntry entry;
        entry.id = VstCollectionStore::newIdentifier();
        entry.label = label;
        entry.instrument = instrument;
        store.collections[(size_t) result - 1].addEntry (std::move (entry));
        if (juce::String reason; ! store.save (&reason))
            safe->owner.reportCollectionsNotStored (reason);
        if (safe->listMode == 1)
        {
            safe->presetList.updateContent();
            safe->resized();
        }
    });
}

//==============================================================================
// Collection dialogs

void InspectorComponent::showNewCollectionDialog()
{
    launchNameDialog (*this, uiText ("New Preset Group", "新しいプリセットグループ"), uiText ("Group name:", "グループ名:"), {},
                      uiText ("Create", "作成"), [] (InspectorComponent& inspector, const juce::String& name)
    {
        auto& store = inspector.owner.getCollections();
        store.createCollection (name);
        store.save();
        inspector.refreshCollectionCombo();
    });
}

void InspectorComponent::showRenameCollectionDialog()
{
    const auto* collection = getSelectedCollection();
    if (collection == nullptr)
        return;
    const auto id = collection->id;
    launchNameDialog (*this, uiText ("Rename Collection", "コレクション名を変更"), uiText ("New name:", "新しい名前:"),
                      collection->name, uiText ("Rename", "名前を変更"), [id] (InspectorComponent& inspector, const juce::String& name)
    {
        auto& store = inspector.owner.getCollections();
        store.renameCollection (id, name);
        store.save();
        inspector.refreshCollectionCombo();
    });
}

// Asynchronous where the original ran a modal loop (modal loops are off in this JUCE build); the
// texts and buttons are the same.
void InspectorComponent::showDeleteCollectionDialog()
{
    const auto* collection = getSelectedCollection();
    if (collection == nullptr)
        return;
    const auto id = collection->id;
    auto* window = new juce::AlertWindow (uiText ("Delete Collection", "コレクションを削除"),
                                          deleteCollectionMessage (collection->name),
                                          juce::MessageBoxIconType::QuestionIcon, this);
    window->addButton (uiText ("Delete", "削除"), 1);
    window->addButton (uiText ("Cancel", "キャンセル"), 0);
    WindowPlacement::placeOverRequester (*window, this);
    window->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<InspectorComponent> (this), id] (int result)
    {
        if (result != 1 || safe == nullptr)
            return;
        auto& store = safe->owner.getCollections();
        store.removeCollection (id);
        store.save();
        safe->refreshCollectionCombo();
    }), true);
}
