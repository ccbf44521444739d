#pragma once

#include "settings/InstrumentBrowserComponent.h"

// The instrument browser's model as the self-tests read and edit it, and its thumbnail reading
// (which its timer runs only while the browser is showing); the browser itself has no setters.
struct InstrumentBrowserSmokeAccess
{
    using Browser = InstrumentBrowserComponent;

    static std::vector<Browser::Group>& groups (Browser& b) { return b.groups; }
    static std::vector<Browser::Row>& rows (Browser& b) { return b.rows; }
    static Browser::Entry& firstEntry (Browser& b) { return b.groups[0].entries[0]; }
    static void select (Browser& b, int group, int entry, int sound)
    {
        b.selectedGroup = group;
        b.selectedEntry = entry;
        b.selectedSound = sound;
    }
    static int queuedSoundJobs (Browser& b) { return b.soundPool != nullptr ? b.soundPool->getNumJobs() : 0; }
    static void loadVisibleThumbnails (Browser& b) { b.loadVisibleThumbnails(); }
};
