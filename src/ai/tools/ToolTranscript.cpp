#include "ai/tools/ToolTranscript.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"

namespace
{
struct ToolLabel
{
    const char* tool;
    const char* english;
    const char* japanese;
};

constexpr ToolLabel toolDisplayLabels[] = {
    { "compose", "Compose music", "作曲" },
    { "compose_with_templates", "Compose with templates", "テンプレートで作曲" },
    { "create_score", "Write sheet music", "楽譜を作成" },
    { "show_score", "Show the score", "楽譜を表示" },
    { "export_score", "Export the score", "楽譜を書き出し" },
    { "open_score", "Open a score", "楽譜を開く" },
    { "set_volume", "Volume / pan / mute", "音量 / パン / ミュート" },
    { "rename_track", "Rename track", "トラック名を変更" },
    { "rescan_plugins", "Scan plug-ins", "プラグインをスキャン" },
    { "set_instrument", "Change instrument", "音源を変更" },
    { "change_vst", "Assign VST", "VSTを割り当て" },
    { "get_vst_sounds", "Read VST sounds", "VSTの音色を読む" },
    { "open_vst_editor", "Open VST window", "VSTウィンドウを開く" },
    { "close_vst_editors", "Close VST windows", "VSTウィンドウを閉じる" },
    { "manage_vst_fx", "Manage VST effects", "VSTエフェクトを管理" },
    { "recommend_vst", "Recommend VSTs", "VSTを推薦" },
    { "set_tempo", "Change tempo", "テンポを変更" },
    { "set_time_signature", "Change time signature", "拍子を変更" },
    { "set_track_eq", "Track EQ", "トラックEQ" },
    { "set_track_compressor", "Track compressor", "トラックコンプレッサー" },
    { "quantize_notes", "Quantize", "クオンタイズ" },
    { "move_notes", "Move notes", "ノートを移動" },
    { "edit_controller", "Pedal / controller lane", "ペダル / コントローラーレーン" },
    { "export_midi", "Export MIDI", "MIDIを書き出し" },
    { "export_audio", "Export audio", "オーディオを書き出し" },
    { "transport", "Playback control", "再生操作" },
    { "set_key", "Set key", "キーを設定" },
    { "undo_redo", "Undo / redo", "元に戻す / やり直す" },
    { "save_project", "Save project", "プロジェクトを保存" },
    { "get_vst_parameters", "Read VST settings", "VST設定を読む" },
    { "set_vst_parameters", "Adjust VST settings", "VST設定を調整" },
    { "delete_track", "Delete track", "トラックを削除" },
};

bool isArgumentLeftOutOfTranscript (const juce::Identifier& name)
{
    for (auto* hidden : { "prompt", "pluginId", "command", "content", "url" })
        if (name.toString() == hidden)
            return true;
    return false;
}

juce::String transcriptTrackName (const MusicProject& project, const juce::String& id)
{
    for (const auto& track : project.tracks)
        if (track.id == id)
            return track.name;
    return id;
}
} // namespace

juce::String toolDisplayLabel (const juce::String& toolName)
{
    for (const auto& entry : toolDisplayLabels)
        if (toolName == entry.tool)
            return uiText (entry.english, entry.japanese);
    return toolName.replaceCharacter ('_', ' ');
}

juce::String toolArgumentSummary (const juce::var& arguments, const MusicProject& project)
{
    auto* object = arguments.getDynamicObject();
    if (object == nullptr)
        return {};

    juce::StringArray items;
    for (const auto& property : object->getProperties())
    {
        if (isArgumentLeftOutOfTranscript (property.name))
            continue;
        const auto& value = property.value;
        juce::String text;
        if (const auto* array = value.getArray())
            text = juce::String (array->size()) + uiText (" items", " 件");
        else if (value.isObject() || value.isVoid() || value.isUndefined() || value.isMethod())
            continue;
        else
            text = value.toString();

        if (property.name.toString() == "trackId")
            text = transcriptTrackName (project, text);
        if (text.isNotEmpty())
            items.add (property.name.toString() + "=" + text);
    }
    return items.isEmpty() ? juce::String() : "  (" + items.joinIntoString (", ") + ")";
}

juce::String toolTranscriptLine (const juce::String& toolName, const juce::var& arguments, const MusicProject& project)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8 ")) + toolDisplayLabel (toolName)
           + toolArgumentSummary (arguments, project);
}
