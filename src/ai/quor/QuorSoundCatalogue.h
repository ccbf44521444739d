#pragma once

#include "ai/quor/SoundChoice.h"

#include <functional>
#include <set>
#include <vector>

class PluginHost;

// The sounds a track can be given, each as a ready tool call (without the track). Built afresh
// from the instrument stores' files and the host's known list and sound cache; loads no plug-in.
// Any thread that may read the stores' files; the host's known list is copied under its own lock.
namespace QuorCommands
{
// Favourites, saved patches, VST3 instruments (default sound, then each cached sound), the 128
// General MIDI programs and the drum kit. Without a host the plug-in entries are absent.
std::vector<SoundChoice> collectSoundAssignmentControls (const PluginHost* pluginHost);

// Appends to a list unless an entry with the same tool and the same args (as JSON text) is
// already in it, including entries that were there when the appender was made.
class SoundChoiceAppender
{
public:
    explicit SoundChoiceAppender (std::vector<SoundChoice>& target);
    void append (SoundChoice choice);

private:
    std::vector<SoundChoice>& choices;
    std::set<juce::String> seen;
};

// The families, in catalogue order. Shared with the AI panel's sound list, which adds live
// sounds between them.
void appendFavouriteSoundChoices (SoundChoiceAppender& choices);
void appendSavedPatchSoundChoices (SoundChoiceAppender& choices);
// Sound names a VST3 instrument reports live in the song (by identifier string); they follow the
// cached names, repeats and blank names dropped.
using LiveSoundNames = std::function<juce::StringArray (const juce::String& pluginIdentifier)>;
void appendPluginSoundChoices (SoundChoiceAppender& choices, const PluginHost& pluginHost,
                               const LiveSoundNames& liveSounds = {});
void appendGeneralMidiSoundChoices (SoundChoiceAppender& choices);
} // namespace QuorCommands
