#include "ai/panel/AIModelPicker.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

namespace
{
constexpr juce::uint32 backgroundWindow = 0xff1a1a1c, textSoft = 0xffe4e4e7, textSubtle = 0xffcfcfd5,
                       outlineDefault = 0xff2b2b2f, accentBase = 0xffe2a55e, accentLight = 0xfff3c489,
                       pureWhite = 0xffffffff;

// Our own stroke drawing of a letter P in a rounded square, 24 units square.
constexpr const char* pickerIconSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000000" stroke-width="2" )"
    R"(stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="3" width="18" height="18" rx="5"/>)"
    R"(<path d="M10 17V7h3.2a3 3 0 0 1 0 6H10"/></svg>)";

int roundedTextWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

//==============================================================================
AIModelPicker::PickerStyle::PickerStyle()
{
    auto svg = juce::String (pickerIconSvg).replace ("#000000", "#" + juce::Colour (pureWhite).toDisplayString (false));
    if (auto xml = juce::parseXML (svg))
        icon = juce::Drawable::createFromSVG (*xml);
}

void AIModelPicker::PickerStyle::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                       bool highlighted, bool down)
{
    const auto area = button.getLocalBounds().toFloat().reduced (1.0f);
    const juce::uint32 fill = down ? 0xff404045 : highlighted ? 0xff36363b : button.getToggleState() ? 0xff28282c : backgroundWindow;
    g.setColour (juce::Colour (fill));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (juce::Colour (button.getToggleState() ? textSoft : outlineDefault));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

juce::Font AIModelPicker::PickerStyle::getTextButtonFont (juce::TextButton&, int)
{
    return themeFont (14.0f);
}

void AIModelPicker::PickerStyle::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = themeFont (14.0f);
    g.setFont (font);
    g.setColour (juce::Colour (pureWhite));
    const int width = button.getWidth(), height = button.getHeight();
    if (button.getName() == "connections-subscription" && icon != nullptr)
    {
        const int textWidth = roundedTextWidth (font, button.getButtonText());
        const int c = juce::jmax (8, (width - textWidth - 26) / 2);
        icon->drawWithin (g, juce::Rectangle<float> ((float) c, (float) ((height - 18) / 2), 18.0f, 18.0f),
                          juce::RectanglePlacement::centred, 1.0f);
        const int left = juce::jmin (c + 26, width - 6);
        g.drawText (button.getButtonText(), juce::Rectangle<int> (left, 0, juce::jmax (0, width - 6 - left), height),
                    juce::Justification::centredLeft, true);
        return;
    }
    g.drawText (button.getButtonText(), juce::Rectangle<int> (4, 0, juce::jmax (0, width - 8), height),
                juce::Justification::centred, true);
}

//==============================================================================
void AIModelPicker::ModelRowComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void AIModelPicker::ModelRowComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void AIModelPicker::ModelRowComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || ! getLocalBounds().contains (e.getPosition()))
        return;
    picker->chooseRow (row, e.getNumberOfClicks() > 1);
}

void AIModelPicker::ModelRowComponent::paint (juce::Graphics& g)
{
    picker->paintRow (row, g, getWidth(), getHeight(), hovered);
}

//==============================================================================
AIModelPicker::AIModelPicker (std::vector<Entry> e, const juce::String& selected, std::function<void (const juce::String&)> select,
                              int height, std::function<void()> dismiss, std::function<EffortState()> effortState,
                              bool onlyConnections)
    : juce::PopupMenu::CustomComponent (false),
      entries (std::move (e)),
      selectedId (selected),
      onSelect (std::move (select)),
      onDismiss (std::move (dismiss)),
      getEffortState (std::move (effortState)),
      connectionsOnly (onlyConnections),
      showingExternal (onlyConnections)
{
    sortModelsForPicker (entries);
    if (! getEffortState)
        getEffortState = [] { return EffortState {}; };

    setLookAndFeel (&style);
    setSize (440, height);
    setWantsKeyboardFocus (true);

    const auto setNames = [] (juce::Component& c, const juce::String& name)
    {
        c.setName (name);
        c.setComponentID (name);
    };

    subscriptionButton.setButtonText (uiText ("Subscription", "サブスクリプション"));
    externalButton.setButtonText (uiText ("Other connections", "その他の接続"));
    setNames (subscriptionButton, "connections-subscription");
    setNames (externalButton, "connections-external");
    for (auto* b : { &subscriptionButton, &externalButton })
    {
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addChildComponent (*b);
        b->setVisible (! connectionsOnly);
    }
    subscriptionButton.onClick = [this] { showingExternal = false; rebuildRows(); };
    externalButton.onClick = [this] { showingExternal = true; rebuildRows(); };

    setNames (searchBox, "model-search");
    searchBox.setTextToShowWhenEmpty (uiText ("Search models", "モデルを検索"), juce::Colour (textSubtle));
    searchBox.setFont (themeFont (14.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b1b1e));
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (pureWhite));
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (outlineDefault));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (outlineDefault));
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setIndents (10, 0);
    searchBox.onTextChange = [this] { rebuildRows(); };
    addAndMakeVisible (searchBox);

    setNames (list, "model-list");
    list.setModel (this);
    list.setRowHeight (40);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (backgroundWindow));
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    noMatchLabel.setText (uiText ("No matching models", "一致するモデルがありません"), juce::dontSendNotification);
    noMatchLabel.setJustificationType (juce::Justification::centred);
    noMatchLabel.setColour (juce::Label::textColourId, juce::Colour (textSoft));
    noMatchLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (noMatchLabel);

    effortHeading.setText (uiText ("Reasoning effort", "推論の強さ"), juce::dontSendNotification);
    effortHeading.setColour (juce::Label::textColourId, juce::Colour (0xfff2f2f3));
    addChildComponent (effortHeading);

    rebuildEffortButtons();
    rebuildRows();
}

AIModelPicker::~AIModelPicker()
{
    list.setModel (nullptr);
    setLookAndFeel (nullptr);
    effortButtons.clear();
}

const AIModelPicker::Entry* AIModelPicker::entryForRow (int row) const
{
    if (row < 0 || row >= (int) visibleRows.size())
        return nullptr;
    return &entries[(size_t) visibleRows[(size_t) row]];
}

void AIModelPicker::rebuildRows()
{
    visibleRows.clear();
    const auto query = searchBox.getText().trim();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        const bool listed = query.isNotEmpty() ? (e.label + " " + e.group + " " + e.id).containsIgnoreCase (query)
                                               : e.external == showingExternal;
        if (listed)
            visibleRows.push_back ((int) i);
    }
    subscriptionButton.setToggleState (! showingExternal, juce::dontSendNotification);
    externalButton.setToggleState (showingExternal, juce::dontSendNotification);

    list.updateContent();
    list.deselectAllRows();
    for (size_t r = 0; r < visibleRows.size(); ++r)
        if (entries[(size_t) visibleRows[r]].id == selectedId)
        {
            list.selectRow ((int) r, false, false);
            list.scrollToEnsureRowIsOnscreen ((int) r);
        }
    noMatchLabel.setVisible (visibleRows.empty());
    list.repaint();
}

void AIModelPicker::chooseRow (int row, bool commit)
{
    const auto* entry = entryForRow (row);
    if (entry == nullptr || ! entry->selectable)
        return;

    // Closing the menu may delete this picker: everything needed afterwards is copied first.
    const auto id = entry->id;
    if (! commit && ! id.contains ("__custom__"))
    {
        selectedId = id;
        juce::Component::SafePointer<AIModelPicker> alive (this);
        auto select = onSelect;
        select (id);
        if (alive == nullptr)
            return;
        rebuildEffortButtons();
        list.repaint();
        return;
    }

    auto dismiss = onDismiss;
    auto select = onSelect;
    dismiss();
    select (id);
}

void AIModelPicker::selectEffort (const juce::String& level, bool dismiss)
{
    const auto token = "__effort__/" + level;
    if (dismiss)
    {
        auto close = onDismiss;
        auto select = onSelect;
        close();
        select (token);
        return;
    }

    juce::Component::SafePointer<AIModelPicker> alive (this);
    auto select = onSelect;
    select (token);
    if (alive == nullptr)
        return;
    const auto state = getEffortState();
    const auto current = "effort-" + (state.current.isEmpty() ? juce::String ("auto") : state.current);
    for (auto* b : effortButtons)
        b->setToggleState (b->getName() == current, juce::dontSendNotification);
}

void AIModelPicker::rebuildEffortButtons()
{
    effortButtons.clear();
    const auto state = getEffortState();
    effortHeading.setVisible (! state.levels.isEmpty());
    if (! state.levels.isEmpty())
    {
        juce::StringArray levels ("auto");
        levels.addArray (state.levels);
        for (const auto& level : levels)
        {
            auto* b = effortButtons.add (new EffortButton());
            b->setButtonText (level == "auto" ? uiText ("Auto", "自動") : effortButtonLabel (level));
            b->setName ("effort-" + level);
            b->setComponentID ("effort-" + level);
            b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            b->setToggleState (level == (state.current.isEmpty() ? juce::String ("auto") : state.current), juce::dontSendNotification);
            b->onClick = [this, level] { selectEffort (level, false); };
            b->onDoubleClick = [this, level] { selectEffort (level, true); };
            addAndMakeVisible (b);
        }
    }
    resized();
}

void AIModelPicker::paintRow (int row, juce::Graphics& g, int w, int h, bool hovered)
{
    const auto* e = entryForRow (row);
    if (e == nullptr)
        return;

    const bool hot = hovered && e->selectable;
    const bool chosen = e->id == selectedId;
    if (hot || chosen)
    {
        g.setColour (juce::Colour (hot ? 0xff36363bu : 0xff252528u));
        g.fillRoundedRectangle (4.0f, 2.0f, (float) (w - 8), (float) (h - 4), 5.0f);
    }
    if (chosen)
    {
        g.setColour (juce::Colour (accentBase));
        g.fillRoundedRectangle (4.0f, 9.0f, 3.0f, (float) (h - 18), 1.5f);
    }

    int a = juce::jmax (0, w - 32);
    const auto badgeFont = themeFont (12.0f);
    const int b = e->group.isNotEmpty() ? juce::jmin (juce::roundToInt (badgeFont.getStringWidthFloat (e->group)) + 2, a / 2) : 0;
    if (b > 0)
    {
        g.setFont (badgeFont);
        g.setColour (juce::Colour (e->selectable ? textSoft : textSubtle));
        g.drawText (e->group, juce::Rectangle<int> (16 + a - b, 0, b, h), juce::Justification::centredRight, true);
    }
    a -= b;
    a -= juce::jmin (a, 12);

    if (chosen)
    {
        const int c = juce::jmin (a, 18);
        g.setFont (themeFont (14.0f, juce::Font::bold));
        g.setColour (juce::Colour (accentLight));
        g.drawText (juce::String::fromUTF8 ("\xe2\x9c\x93"), juce::Rectangle<int> (16 + a - c, 0, c, h),
                    juce::Justification::centredRight, false);
        a -= c;
        a -= juce::jmin (a, 6);
    }

    g.setFont (themeFont (15.0f));
    g.setColour (juce::Colour (e->selectable ? pureWhite : textSubtle));
    g.drawText (e->label, juce::Rectangle<int> (16, 0, a, h), juce::Justification::centredLeft, true);
}

void AIModelPicker::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundWindow));
}

void AIModelPicker::resized()
{
    auto x = 12, y = 12;
    const int w = juce::jmax (0, getWidth() - 24);
    int h = juce::jmax (0, getHeight() - 24);

    if (! connectionsOnly)
    {
        const int s = juce::jmin (h, 48);
        const int half = w / 2;
        subscriptionButton.setBounds (x + 2, y, juce::jmax (0, half - 4), s);
        externalButton.setBounds (x + half + 2, y, juce::jmax (0, w - half - 4), s);
        const int gap = juce::jmin (h - s, 10);
        y += s + gap;
        h -= s + gap;
    }

    const int searchHeight = juce::jmin (h, 36);
    searchBox.setBounds (x, y, w, searchHeight);
    {
        const int gap = juce::jmin (h - searchHeight, 10);
        y += searchHeight + gap;
        h -= searchHeight + gap;
    }

    if (! effortButtons.isEmpty())
    {
        const int z = juce::jmin (h, 68);
        const int zoneTop = y + h - z;
        const int headingHeight = juce::jmin (z, 26);
        effortHeading.setBounds (x, zoneTop, w, headingHeight);
        const int slot = w / effortButtons.size();
        for (int i = 0; i < effortButtons.size(); ++i)
            effortButtons[i]->setBounds (x + i * slot + 2, zoneTop + headingHeight, juce::jmax (0, slot - 4), z - headingHeight);
        h -= z;
        h -= juce::jmin (h, 8);
    }

    list.setBounds (x, y, w, h);
    noMatchLabel.setBounds (x, y, w, h);
}

void AIModelPicker::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = getWidth();
    idealHeight = getHeight();
}

int AIModelPicker::getNumRows()
{
    return (int) visibleRows.size();
}

juce::Component* AIModelPicker::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<ModelRowComponent*> (existing);
    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new ModelRowComponent (*this);
    }
    rowComponent->row = row;
    rowComponent->hovered = false;
    const auto* e = entryForRow (row);
    rowComponent->setMouseCursor (e != nullptr && e->selectable ? juce::MouseCursor::PointingHandCursor
                                                                : juce::MouseCursor::NormalCursor);
    rowComponent->repaint();
    return rowComponent;
}

void AIModelPicker::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    chooseRow (row, false);
}

void AIModelPicker::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    chooseRow (row, true);
}

void AIModelPicker::returnKeyPressed (int lastRowSelected)
{
    chooseRow (lastRowSelected, true);
}
