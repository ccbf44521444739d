#pragma once

#include "ai/service/models/ModelCatalogueRules.h" // AIModelPickerEntry
#include "ui/ThemeLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The searchable model chooser: "Subscription" and "Other connections" sections, a search box,
// the rows, and the chosen model's reasoning-effort buttons. It owns no settings: every choice is
// reported through onSelect (an id, or "__effort__/" + level). Shown inside a pop-up menu (which
// owns it) or, connections-only, on a settings page. Message thread only.
class AIModelPicker final : public juce::PopupMenu::CustomComponent,
                            public juce::ListBoxModel
{
public:
    using Entry = AIModelPickerEntry;

    struct EffortState
    {
        juce::StringArray levels;   // without "auto"
        juce::String current;       // empty: the model's default
    };

    class PickerStyle final : public Theme::LookAndFeel
    {
    public:
        PickerStyle();
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

        std::unique_ptr<juce::Drawable> icon;
    };

    class ModelRowComponent final : public juce::Component
    {
    public:
        explicit ModelRowComponent (AIModelPicker& p) : picker (&p) {}
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        AIModelPicker* picker;
        int row = -1;
        bool hovered = false;
    };

    class EffortButton final : public juce::TextButton
    {
    public:
        void mouseDoubleClick (const juce::MouseEvent&) override
        {
            if (onDoubleClick)
                onDoubleClick();
        }
        std::function<void()> onDoubleClick;
    };

    AIModelPicker (std::vector<Entry> entries, const juce::String& selectedId, std::function<void (const juce::String&)> onSelect,
                   int height, std::function<void()> onDismiss, std::function<EffortState()> getEffortState,
                   bool connectionsOnly);
    ~AIModelPicker() override;

    void rebuildRows();
    void chooseRow (int row, bool commit);
    void selectEffort (const juce::String& level, bool dismiss);
    void rebuildEffortButtons();
    void paintRow (int row, juce::Graphics& g, int width, int height, bool hovered);

    // juce::Component
    void paint (juce::Graphics&) override;
    void resized() override;
    // juce::PopupMenu::CustomComponent
    void getIdealSize (int& idealWidth, int& idealHeight) override;
    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;

    // Read by tests and the settings page.
    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    const juce::String& getSelectedId() const noexcept { return selectedId; }
    bool isShowingExternal() const noexcept { return showingExternal; }

    // Members, in declared order (the style first, so that it is destroyed last).
    PickerStyle style;
    std::vector<Entry> entries;
    std::vector<int> visibleRows;
    juce::String selectedId;
    std::function<void (const juce::String&)> onSelect;
    std::function<void()> onDismiss;
    std::function<EffortState()> getEffortState;
    bool connectionsOnly = false;
    bool showingExternal = false;
    juce::TextButton subscriptionButton, externalButton;
    juce::TextEditor searchBox;
    juce::ListBox list;
    juce::Label noMatchLabel, effortHeading;
    juce::OwnedArray<EffortButton> effortButtons;

private:
    const Entry* entryForRow (int row) const;

    JUCE_DECLARE_NON_COPYABLE (AIModelPicker)
};

using ModelPickerEntry = AIModelPicker::Entry;
