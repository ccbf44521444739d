#include "panels/ToolbarMenus.h"

#include "core/AppData.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "model/MusicProject.h"
#include "panels/ToolbarComponent.h"

ToolbarMenuEntry ToolbarMenuEntry::item (int id, const juce::String& text, bool enabled, bool ticked)
{
    ToolbarMenuEntry e;
    e.id = id;
    e.text = text;
    e.enabled = enabled;
    e.ticked = ticked;
    return e;
}

ToolbarMenuEntry ToolbarMenuEntry::withShortcut (const juce::String& hint) const
{
    auto e = *this;
    e.shortcut = hint;
    return e;
}

ToolbarMenuEntry ToolbarMenuEntry::separator()
{
    ToolbarMenuEntry e;
    e.kind = Kind::separator;
    return e;
}

ToolbarMenuEntry ToolbarMenuEntry::header (const juce::String& text)
{
    ToolbarMenuEntry e;
    e.kind = Kind::header;
    e.text = text;
    return e;
}

ToolbarMenuEntry ToolbarMenuEntry::submenu (const juce::String& text, std::vector<ToolbarMenuEntry> entries)
{
    ToolbarMenuEntry e;
    e.kind = Kind::submenu;
    e.text = text;
    e.subMenu = std::move (entries);
    return e;
}

namespace ToolbarMenus
{
using E = ToolbarMenuEntry;

ToolbarMenu fileMenu()
{
    return {
        E::item (16, uiText ("Projects / Recent", "プロジェクト / 最近")),
        E::separator(),
        E::item (1, uiText ("New Project", "新規プロジェクト")).withShortcut ("Ctrl+N"),
        E::item (2, uiText ("Open...", "開く...")).withShortcut ("Ctrl+O"),
        E::item (13, uiText ("Audio Import...", "オーディオを読み込む...")),
        E::item (8, uiText ("MIDI Import...", "MIDI を読み込む...")).withShortcut ("Ctrl+I"),
        E::item (14, uiText ("Video Import...", "ビデオを読み込む...")),
        E::item (18, uiText ("Open Score (MusicXML)...", "楽譜を開く (MusicXML)...")),
        E::item (3, uiText ("Save", "保存")).withShortcut ("Ctrl+S"),
        E::item (4, uiText ("Save As...", "名前を付けて保存...")).withShortcut ("Ctrl+Shift+S"),
        E::separator(),
        E::item (5, uiText ("Backup History...", "バックアップ履歴...")),
        E::separator(),
        E::item (10, uiText ("MIDI Export...", "MIDI を書き出す...")),
        E::item (11, uiText ("Audio Export...", "オーディオを書き出す...")),
        E::item (12, uiText ("Quick Export", "クイック書き出し")).withShortcut ("Ctrl+E"),
        E::item (17, uiText ("Sheet Music (PDF / MusicXML)...", "楽譜 (PDF / MusicXML)...")),
        E::separator(),
        E::item (6, uiText ("Audio...", "オーディオ...")),
        E::separator(),
        E::item (99, uiText ("Quit", "終了")),
    };
}

ToolbarMenu editMenu (MainComponent& editor)
{
    auto& song = editor.getProject();
    const int t = editor.getSelectedTrack();
    const int c = editor.getSelectedClip();
    const bool trackSelected = t >= 0 && t < (int) song.tracks.size();
    const bool clipSelected = trackSelected && c >= 0 && c < (int) song.tracks[(size_t) t].clips.size();
    auto* arrangement = editor.getTimeline() != nullptr ? &editor.getTimeline()->getArrangement() : nullptr;
    const bool canCopy = arrangement != nullptr && (clipSelected || ! arrangement->clipSelection.empty());
    const bool canPaste = arrangement != nullptr && trackSelected && arrangement->isClipClipboardFilled();

    return {
        E::item (1, uiText ("Undo", "元に戻す"), song.canUndo()).withShortcut ("Ctrl+Z"),
        E::item (2, uiText ("Redo", "やり直す"), song.canRedo()).withShortcut ("Ctrl+Shift+Z"),
        E::separator(),
        E::item (4, uiText ("Copy Clip", "クリップをコピー"), canCopy).withShortcut ("Ctrl+C"),
        E::item (5, uiText ("Paste Clip", "クリップを貼り付け"), canPaste).withShortcut ("Ctrl+V"),
        E::item (6, uiText ("Delete Clip", "クリップを削除"), canCopy).withShortcut ("Del"),
        E::separator(),
        E::item (3, uiText ("Quantize Selected Clip", "選択したクリップをクオンタイズ"), clipSelected).withShortcut ("Ctrl+Q"),
        E::separator(),
        E::item (7, uiText ("Add Track...", "トラックを追加...")),
        E::item (8, uiText ("Change Instrument", "音源を変更"), trackSelected),
        E::item (10, uiText ("Save as Instrument Preset", "音源プリセットとして保存"), trackSelected),
        E::item (9, uiText ("Delete Track", "トラックを削除"), trackSelected),
    };
}

int storedLanguageIndex()
{
    SettingsFile settings;
    const auto stored = settings.getValue ("ui.language", "Auto").trim();
    return stored.isNotEmpty() ? (int) parseUiLanguage (stored) : 0;
}

ToolbarMenu viewMenu (MainComponent& editor)
{
    const int shown = editor.getShownWorkspace();
    ToolbarMenu languages;
    const int current = storedLanguageIndex();
    for (int i = 0; i <= 10; ++i)
        languages.push_back (E::item (100 + i, uiLanguageDisplayName ((UiLanguage) i), true, i == current));

    return {
        E::submenu (uiText ("Workspace", "ワークスペース"), {
            E::item (11, uiText ("Timeline", "タイムライン"), true, shown == 0),
            E::item (14, uiText ("MIDI Editor", "MIDI エディター"), true, shown == 3),
            E::item (12, uiText ("Mixer", "ミキサー"), true, shown == 1),
            E::item (13, uiText ("Effects", "エフェクト"), true, shown == 2),
            // The road to the assistant's workspace, never ticked: the ticks name the editing workspaces.
            E::item (15, uiText ("AI Assistant", "AI アシスタント")),
        }),
        E::submenu (uiText ("Editor Panel", "エディターパネル"), {
            E::item (31, uiText ("MIDI Editor", "MIDI エディター")),
            E::item (32, uiText ("Mixer", "ミキサー")),
            E::item (33, uiText ("Effects", "エフェクト")),
        }),
        E::submenu (uiText ("Open in New Window", "新しいウィンドウで開く"), {
            E::item (21, uiText ("Mixer Window", "ミキサーウィンドウ")),
            E::item (22, uiText ("Effects Window", "エフェクトウィンドウ")),
            E::item (23, uiText ("MIDI Editor Window", "MIDI エディターウィンドウ")),
            E::item (24, uiText ("AI Assistant Window", "AI アシスタントウィンドウ")),
        }),
        E::submenu (uiText ("Detach Panel", "パネルを切り離す"), {
            E::item (25, uiText ("AI Assistant Panel", "AI アシスタントパネル"), true, editor.getAiPanelWindow() != nullptr),
            E::item (26, uiText ("Editor Panel", "エディターパネル"), true, editor.getEditorPanelWindow() != nullptr),
        }),
        E::separator(),
        E::submenu (uiText ("Language", "言語"), std::move (languages)),
        E::separator(),
        E::item (1, uiText ("Settings...", "設定...")),
        E::item (4, uiText ("Sheet Music (Score View)", "楽譜 (スコアビュー)")),
        E::item (3, uiText ("Vertical Piano Roll", "縦型ピアノロール")),
    };
}

ToolbarMenu helpMenu()
{
    return {
        E::item (1, uiText ("Keyboard Shortcuts", "キーボードショートカット")).withShortcut ("Ctrl+/"),
        E::separator(),
        E::item (3, uiText ("Check for Updates...", "アップデートを確認...")),
        E::item (4, uiText ("Changelog", "更新履歴")),
        E::separator(),
        E::item (2, uiText ("About Velmora", "Velmora について")),
    };
}

ToolbarMenu recordModeMenu (bool overdub)
{
    return {
        E::header (uiText ("Record Mode", "録音モード")),
        E::item (1, uiText ("Replace (overwrite existing notes)", "置き換え (既存のノートを上書き)"), true, ! overdub),
        E::item (2, uiText ("Overdub (layer on top of existing notes)", "オーバーダブ (既存のノートに重ねる)"), true, overdub),
    };
}

ToolbarMenu timeSignatureMenu (int numerator, int denominator)
{
    ToolbarMenu menu { E::header (uiText ("Time Signature", "拍子")) };
    const auto& choices = ToolbarComponent::timeSignatureChoices;
    for (size_t i = 0; i < choices.size(); ++i)
    {
        const auto [n, d] = choices[i];
        if (n == 5 && d == 8)
            menu.push_back (E::separator());
        menu.push_back (E::item ((int) i + 1, juce::String (n) + "/" + juce::String (d), true, n == numerator && d == denominator));
    }
    return menu;
}

juce::String aboutText()
{
    return juce::String ("Velmora") + "\n" + "1.1.1" + "-" + "alpha" + "\n\n"
         + uiText ("AI-assisted music production. Describe a vibe, get playable MIDI.", "AI がアシストする音楽制作。イメージを伝えれば、演奏できる MIDI が届きます。") + "\n\n"
         + uiText ("Alpha preview \xe2\x80\x94 not for production use.", "アルファ版プレビュー \xe2\x80\x94 本番の制作には使わないでください。");
}

juce::PopupMenu toPopupMenu (const ToolbarMenu& menu)
{
    juce::PopupMenu popup;
    for (const auto& e : menu)
    {
        switch (e.kind)
        {
            case E::Kind::item:
            {
                juce::PopupMenu::Item item (e.text);
                item.itemID = e.id;
                item.isEnabled = e.enabled;
                item.isTicked = e.ticked;
                item.shortcutKeyDescription = e.shortcut;
                popup.addItem (std::move (item));
                break;
            }
            case E::Kind::separator: popup.addSeparator(); break;
            case E::Kind::header:    popup.addSectionHeader (e.text); break;
            case E::Kind::submenu:   popup.addSubMenu (e.text, toPopupMenu (e.subMenu), e.enabled); break;
        }
    }
    return popup;
}
} // namespace ToolbarMenus
