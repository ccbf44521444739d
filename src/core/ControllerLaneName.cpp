#include "core/ControllerLaneName.h"

#include "core/Localisation.h"

namespace
{
struct Name
{
    int lane;
    const char* english;
    const char* japanese;
};

const Name* findLaneName (int lane)
{
    static const Name names[] = {
        { -1, "Velocity", "ベロシティ" },
        { 1, "CC1 Modulation", "CC1 モジュレーション" },
        { 2, "CC2 Breath", "CC2 ブレス" },
        { 7, "CC7 Volume", "CC7 ボリューム" },
        { 10, "CC10 Pan", "CC10 パン" },
        { 11, "CC11 Expression", "CC11 エクスプレッション" },
        { 64, "CC64 Sustain Pedal", "CC64 サステインペダル" },
        { 65, "CC65 Portamento", "CC65 ポルタメント" },
        { 66, "CC66 Sostenuto Pedal", "CC66 ソステヌートペダル" },
        { 67, "CC67 Soft Pedal", "CC67 ソフトペダル" },
        { 68, "CC68 Legato", "CC68 レガート" },
        { 74, "CC74 Brightness", "CC74 ブライトネス" },
        { 128, "Pitch Bend", "ピッチベンド" },
    };
    for (const auto& name : names)
        if (name.lane == lane)
            return &name;
    return nullptr;
}
} // namespace

juce::String controllerLaneName (int lane, bool japanese)
{
    if (const auto* name = findLaneName (lane))
        return juce::String::fromUTF8 (japanese ? name->japanese : name->english);
    return "CC" + juce::String (lane);
}

juce::String controllerLaneName (int lane)
{
    if (const auto* name = findLaneName (lane))
        return uiText (name->english, name->japanese);
    return "CC" + juce::String (lane);
}

juce::String controllerLaneShortCode (int lane)
{
    switch (lane)
    {
        case -1:  return "VEL";
        case 1:   return "MOD";
        case 7:   return "VOL";
        case 10:  return "PAN";
        case 11:  return "EXP";
        case 64:  return "SUS";
        case 66:  return "SOS";
        case 67:  return "SOFT";
        case 128: return "PB";
        default:  return "CC" + juce::String (lane);
    }
}
