#include "ai/panel/AIPanelComponent.h"

#include "core/Localisation.h"

namespace
{
// A gear of the panel's icon set, stroke-drawn in a 24 x 24 box.
constexpr const char* gearIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
    "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<circle cx=\"12\" cy=\"12\" r=\"3\"/>"
    "<circle cx=\"12\" cy=\"12\" r=\"7\"/>"
    "<path d=\"M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1l2.1-2.1M17 7l2.1-2.1\"/>"
    "</svg>";
} // namespace

int AIPanelComponent::computePromptEditorHeight() const
{
    const int textHeight = promptEditor.getTextHeight();
    if (textHeight <= 0 || promptEditor.getWidth() <= 0)
        return 64;
    const auto border = promptEditor.getBorder();
    return juce::jlimit (64, 280, textHeight + border.getTop() + border.getBottom());
}

void AIPanelComponent::updatePromptEditorHeight()
{
    const int wanted = computePromptEditorHeight();
    if (wanted == promptEditorHeight)
        return;
    promptEditorHeight = wanted;
    juce::WeakReference<juce::Component> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* panel = panelFromWeakReference (weak))
            panel->relayoutComposer();
    });
}

int AIPanelComponent::getEffectiveAgentAccess() const
{
    if (generating.load())
        return requestAgentAccess;
    const int mode = modeBox.getSelectedId();
    if (mode == 2 || mode == 5)
        return 0;
    return configuredAgentAccess;
}

void AIPanelComponent::updateAgentAccessButton()
{
    const int level = getEffectiveAgentAccess();
    const auto label = level == 2 ? uiText ("Full access", "フルアクセス")
                     : level == 0 ? uiText ("Inspect", "閲覧のみ")
                                  : uiText ("DAW access", "DAW操作");
    const auto name = uiText ("AI access: ", "AIアクセス: ") + label;
    accessButton.setButtonText ({});
    accessButton.setName (name);
    accessButton.setTitle (name);

    const juce::String iconText (gearIconSvg);
    const juce::Colour colour (0xffe4e4e7);
    if (accessButton.getIcon() == nullptr || accessIconText != iconText || accessIconColour != colour)
    {
        std::unique_ptr<juce::Drawable> icon;
        if (auto xml = juce::parseXML (iconText.replace ("currentColor", "#000000")))
            icon = juce::Drawable::createFromSVG (*xml);
        if (icon != nullptr)
        {
            icon->replaceColour (juce::Colour (0xff000000), colour);
            accessButton.setIcon (std::move (icon));
            accessIconText = iconText;
            accessIconColour = colour;
        }
    }

    accessButton.setTooltip (name + "\n"
                             + uiText ("Shared with AI settings. Full access enables files, commands and web for Codex / Claude / Cursor and switches to Auto for tool use. Choosing Analyze/Chat later limits that mode to inspection. Changes apply to the next request.",
                                       "AI設定と共有されます。フルアクセスでは Codex / Claude / Cursor がファイル・コマンド・Webを使えるようになり、ツール利用のため自動モードに切り替わります。後で分析/チャットを選ぶとそのモードは閲覧のみになります。変更は次のリクエストから適用されます。"));
}
