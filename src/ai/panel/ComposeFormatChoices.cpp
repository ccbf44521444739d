#include "ai/panel/ComposeFormatChoices.h"

#include "core/Localisation.h"

#include <juce_gui_basics/juce_gui_basics.h>

void addComposeFormatChoices (juce::ComboBox& box)
{
    box.addItem (uiText ("MIDI CSV (default)", "MIDI CSV（標準）"), 6);
    box.addItem ("Markdown BP", 3);
    box.addItem (uiText ("Phrase notation (legacy)", "フレーズ記法（旧形式）"), 1);
    box.setTooltip (uiText ("MIDI CSV is the default: individual MIDI events. Markdown BP: a composition plan and note tables. Phrase notation: compact reusable phrases.",
                            "標準はMIDI CSVです。MIDIイベントを個別に記述します。Markdown BPは構成計画と音符表、フレーズ記法は繰り返しを省略する旧形式です。"));
}
