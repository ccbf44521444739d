#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The application-data folder: VELMORA_APPDATA when set and non-empty (taken unchanged; a relative
// value is resolved against the working directory), else "Velmora" in the user's application-data
// folder (~/.config/Velmora on Linux). Read from the environment on every call; never created here.
// Any thread.
juce::File appDataDirectory();

// Options of Velmora.settings; the file always lies at appDataDirectory()/Velmora.settings.
// Every reader and writer opens a short-lived SettingsFile with these, reads or writes its keys,
// saves if needed and closes it; nothing is cached. Any thread.
juce::PropertiesFile::Options createSettingsFileOptions();

// The settings file itself (appDataDirectory()/Velmora.settings), for code that needs its path only.
juce::File settingsFile();

// Reads a settings-layout store (Velmora.settings, Velmora.auth) through the XML reader. A missing
// file gives null. A file that exists but cannot be read (empty, not XML, nested too deeply,
// entities, wrong root, unreadable) is renamed to "<name>.unreadable-<yyyymmdd-hhmmss>", so that
// the next save cannot overwrite what it held, and null is returned: the keys read as their defaults.
std::unique_ptr<juce::XmlElement> readSettingsStore (const juce::File& file);

// Renames a JSON store of the program's own (a recent list, a cache, a history) that could not be
// read to "<name>.unreadable", or ".unreadable.2" and so on when that is taken, so that the next
// save cannot overwrite what it held. The new name; none when the rename failed.
juce::File setAsideUnreadableStore (const juce::File& file);

// True once after this process set an unreadable settings file aside (the user is told once);
// false on every later call. Any thread.
bool takeSettingsResetNotice();

// Creates appDataDirectory() when missing and makes it and everything below it private: folders
// 0700, files 0600 (symbolic links are neither followed nor changed). Run at the start of the window
// application for what earlier versions or other programs left there; what this process creates is
// private from birth (makeNewFilesPrivate). False when the folder could not be created.
bool makeAppDataPrivate();

// Makes every folder and file this process creates from now on private at birth (creation mask
// 077: folders 0700, files 0600), whichever code creates them, and keeps the user's own mask for
// files made for the user outside the application-data folder (userFileCreationMask). Children
// inherit the mask and learn the user's one from VELMORA_USER_UMASK. Call once, first thing at start.
void makeNewFilesPrivate();

// The user's creation mask as it was before makeNewFilesPrivate (in this process or its parent);
// -1 while this process still creates with the user's own mask. Any thread.
int userFileCreationMask();

// Creates the file when missing with mode 0600 and sets an existing one to 0600, without
// following a symbolic link. False when neither worked.
bool makePrivateFile (const juce::File& file);
