#include "model/TrackRoleLabel.h"

#include "core/Localisation.h"

juce::String trackRoleLabel (const juce::String& role)
{
    if (role == "melody") return uiText ("Melody", "メロディー");
    if (role == "drums")  return uiText ("Drums", "ドラム");
    if (role == "bass")   return uiText ("Bass", "ベース");
    if (role == "chords") return uiText ("Chords", "コード");
    if (role == "pad")    return uiText ("Pad", "パッド");
    if (role.isEmpty() || role == "other")
        return uiText ("Other", "その他");
    return role;
}
