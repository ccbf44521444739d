#pragma once

namespace juce { class ComboBox; }

// The compose-format entries offered wherever the format is chosen (the panel's settings page and
// the AI Assist settings page): MIDI CSV (id 6, first, the default), Markdown BP (3) and phrase
// notation (1), with their tooltip. Compact Pitch and JSON are not offered. Message thread.
void addComposeFormatChoices (juce::ComboBox& box);
