#include "editors/pianoroll/QuantizeGrid.h"

#include "core/Localisation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
struct QuantizeGridChoice
{
    int id;
    const char* english;
    const char* japanese;
    int divisor;
    bool triplet;
};

// Display order.
const QuantizeGridChoice quantizeGridChoiceTable[] = {
    { 1, "1/4 note", "4分音符", 4, false },    { 5, "1/4 triplet", "4分3連", 4, true },
    { 2, "1/8 note", "8分音符", 8, false },    { 6, "1/8 triplet", "8分3連", 8, true },
    { 3, "1/16 note", "16分音符", 16, false }, { 7, "1/16 triplet", "16分3連", 16, true },
    { 4, "1/32 note", "32分音符", 32, false },
};
} // namespace

int quantizeGridTicks (int ppq, int gridId)
{
    const QuantizeGridChoice* choice = &quantizeGridChoiceTable[4];
    for (const auto& c : quantizeGridChoiceTable)
        if (c.id == gridId)
            choice = &c;
    double length = 4.0 * std::max (ppq, 1) / choice->divisor;
    if (choice->triplet)
        length = length * 2.0 / 3.0;
    return std::max (1, (int) std::round (length));
}

void fillQuantizeGridChoices (juce::ComboBox& box)
{
    for (const auto& c : quantizeGridChoiceTable)
        box.addItem (uiText (c.english, c.japanese), c.id);
}
