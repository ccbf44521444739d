#pragma once

#include "panels/InspectorComponent.h"

// The two list models of the inspector's instrument browser. Each holds a non-owning pointer to
// the inspector, which owns it and its list box; rows are read from the main window's stores on
// every call, nothing is cached. Message thread only.
class InspectorBrowserListModel : public juce::ListBoxModel
{
public:
    explicit InspectorBrowserListModel (InspectorComponent* owner) : inspector (owner) {}

    juce::MouseCursor getMouseCursorForRow (int) override { return juce::MouseCursor::PointingHandCursor; }

protected:
    // Background, badge and label of one row; returns the label's area (for the favourite star).
    static juce::Rectangle<int> paintRow (juce::Graphics&, int rowNumber, int width, int height, bool selected,
                                          const juce::String& badge, const juce::String& label, int labelRightInset);

    InspectorComponent* inspector;
};

class InspectorComponent::RecentListModel final : public InspectorBrowserListModel
{
public:
    using InspectorBrowserListModel::InspectorBrowserListModel;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
};

class InspectorComponent::PresetListModel final : public InspectorBrowserListModel
{
public:
    using InspectorBrowserListModel::InspectorBrowserListModel;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
};
