#pragma once

#include "ai/service/AISuggestion.h"

#include <vector>

class MusicProject;

// Keyword tests of a user's request text (English on the lower-cased text, Japanese on the
// trimmed text). Pure functions, any thread.
bool isAppendContinuationRequest (const juce::String& text);
bool isNewSongRequest (const juce::String& text);
// Asks for sheet music: mentions sheet music, a score, notation or MusicXML (any case; also in Japanese).
bool isSheetMusicRequest (const juce::String& text);
bool isEditInPlaceRequest (const juce::String& text);
bool isAddAccompanimentRequest (const juce::String& text);

// Sets details.createNewTrack on every ADD_TRACK of the list. The details are cloned first, so an
// object shared with other suggestions or the caller is left as it was.
void markAddTracksAsNew (std::vector<AISuggestion>& suggestions);

// Ticks of one bar at the project's time signature and ppq; at least 1.
int ticksPerBar (const MusicProject& project);

// The blocks that tell the model how to treat an existing song; each is empty without tracks.
juce::String intentDeclarationBlock (const MusicProject& project, bool locked);
juce::String arrangementEditPolicyBlock (const MusicProject& project);
juce::String accompanimentPolicyBlock (const MusicProject& project);

// The agent prompt's spelling of the arrangement edit policy; neither the prompt nor the mode
// changes the block.
juce::String arrangementEditPolicy (const juce::String& prompt, const MusicProject& project, bool arrangeMode);
