#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// "--typography-smoke": text rendering in the ten interface languages on a windowless editor with
// a one-track fixture song: UTF-8 texts through the translation layer, the designed sizes and
// weights of toolbar, popup and inspector fonts, Inter for the Latin languages, complete menus,
// the lower editor panel's controls and effect cards, the shared theme controls, the chat session
// rows and the settings window, with pictures in outputFolder. Form B lines, then
// "Typography smoke: PASS|FAIL". The interface language is restored. Message thread.
bool runTypographySmoke (const juce::File& outputFolder);

// The shared look-and-feel's palette (four colours) and a gallery of standard controls drawn with
// it in English and Japanese ("shared-controls-<Language>.png"). Prints only
// "Shared theme smoke: PASS|FAIL". Message thread.
bool runSharedThemeControlsSmoke (const juce::File& outputFolder);

// The settings window of the windowless editor in every language (General first, eleven language
// choices saved for the next start only, locale-independent sizes, the language's typeface and
// glyphs, pictures, "font-families.txt"), then its pages: deep links, the save interval, the
// "Opencode go" connection and its encrypted key, the Audio/MIDI page and a picture of every tab.
// Writes the settings file of the isolated application-data folder. Message thread.
bool runSettingsLanguageSmoke (MainComponent& main, const juce::File& outputFolder);
