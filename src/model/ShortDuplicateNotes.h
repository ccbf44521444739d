#pragma once

#include "model/MusicProject.h"

#include <set>

// Removes short notes that double a longer note of the same pitch and velocity: a note of at
// most ppq / 120 ticks (at least 1) that starts together with such a longer note, or ends
// exactly where it starts. With onlyIds given, only notes whose id is in the set may go.
// Keeps the order of the remaining notes; returns how many were removed.
int removeShortDuplicateNotes (std::vector<Note>& notes, int ppq,
                               const std::set<juce::String>* onlyIds = nullptr);
int removeShortDuplicateNotes (SharedChunks<Note>& notes, int ppq,
                               const std::set<juce::String>* onlyIds = nullptr);
