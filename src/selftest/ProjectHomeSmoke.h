#pragma once

#include "core/Localisation.h"
#include "i18n/UiTextTable.h"

#include <juce_core/juce_core.h>

// "--project-home-smoke": how the editor starts, on a windowless editor of its own made visible:
// the export dialogs stop running playback and export suspension gives silence; the home screen's
// states and pictures (four fixture projects and the pictures in folder); pointer and wheel input
// over the recent list; opening a recent project and starting a new one; start-up recovery and
// auto-resume (on, off and missing from the settings); and the home screen in the ten interface
// languages with its translations. Each check prints its form B line; the pointer check adds
// "Hit component: <type>" when it fails. No report file. True when every check passed. Message
// thread.
bool runProjectHomeSmoke (const juce::File& folder);

// Whether every one of the home screen's 17 texts has a non-empty translation for the language in
// the table (rows as in velmora::i18n::uiTextRows: the English key first). Always true for English.
bool isHomeCatalogComplete (UiLanguage language, const char* const rows[][velmora::i18n::uiTextColumnCount], int rowCount);
