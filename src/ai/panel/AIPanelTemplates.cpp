#include "ai/panel/AIPanelComponent.h"
#include "core/JsonReader.h"

#include "ai/panel/AIPanelLookAndFeel.h"
#include "ai/panel/AIPanelParts.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "score/ui/ScoreViewComponent.h"
#include "platform/RegularFileOpen.h"
#include "ui/Theme.h"

namespace
{
constexpr juce::int64 maxPromptTemplatesBytes = 1 << 20;
}

std::vector<PromptTemplate> builtinPromptTemplates()
{
    auto t = [] (const char* id, const char* category, const char* label, const char* labelJa, const char* prompt)
    {
        return PromptTemplate { category, label, juce::String (juce::CharPointer_UTF8 (labelJa)), prompt, id };
    };
    return {
        t ("explore-ideas", "learn", "Explore song ideas", "曲のアイデアを探す",
           "Help me find an idea for my next song. Suggest a few different directions and what would make each one interesting."),
        t ("review-song", "learn", "Review this song", "この曲を講評",
           "What works well in this song, and what would make it better? Explain your suggestions before changing anything."),
        t ("pop", "genre", "Pop", "ポップ", "Write a pop song with a melody I will want to hum after hearing it."),
        t ("rock", "genre", "Rock", "ロック", "Write a rock song that feels exhilarating to play, with a memorable identity of its own."),
        t ("electronic", "genre", "Electronic", "エレクトロニック", "Write an electronic track whose groove makes me want to keep listening."),
        t ("relaxed", "genre", "Relaxed", "リラックス", "Write a comforting piece I can settle into at the end of the day."),
        t ("orchestral", "genre", "Orchestral", "オーケストラ",
           "Write a rich orchestral piece with expressive interplay between the instruments. Give each instrumental part its own track."),
        t ("cinematic", "genre", "Cinematic", "シネマティック",
           "Write a cinematic piece with vivid atmosphere and an emotionally compelling build. Use complementary instruments on separate tracks."),
        t ("classical", "genre", "Classical", "クラシック",
           "Write a classical piece with expressive melodies, thoughtful harmony and a satisfying musical development. Choose an ensemble that suits the piece."),
        t ("rpg-field", "usecase", "RPG field music", "RPGのフィールド曲",
           "Write field music for a fantasy RPG that captures the excitement of setting out into an unknown world. Make it enjoyable to return to while exploring."),
        t ("add-instruments", "edit", "Add instruments and tracks", "楽器とトラックを追加",
           "Keep the current tracks and notes unchanged. Add complementary instrumental parts on new tracks alongside the current song. Match its harmony, rhythm and length."),
        t ("multi-instrument-arrangement", "edit", "Arrange for multiple instruments", "複数の楽器で編曲",
           "Make the current song richer by adding several complementary instruments on separate new tracks, even if it currently has only one track. Keep the original tracks and notes unchanged. Add accompaniment and countermelodies alongside the song with varied entrances and dynamics, keeping its length."),
        t ("improve-arrangement", "edit", "Improve arrangement", "アレンジを改善",
           "Bring out what makes this song appealing through its arrangement. Keep its character and explain what you changed."),
        t ("balance-mix", "edit", "Balance the mix", "ミックスのバランスを整える",
           "Adjust the track levels so the important parts of this song come through naturally. Explain what you changed."),
    };
}

std::vector<PromptTemplate> parsePromptTemplates (const juce::String& jsonText)
{
    std::vector<PromptTemplate> usable;
    const auto parsed = JsonReader::parse (jsonText).value;
    const auto* array = parsed.getArray();
    if (array == nullptr)
        return usable;
    for (const auto& element : *array)
    {
        if (! element.isObject())
            continue;
        PromptTemplate t;
        t.category = element.getProperty ("category", {}).toString().trim();
        t.label = element.getProperty ("label", {}).toString().trim();
        t.labelJa = element.getProperty ("label_ja", {}).toString().trim();
        t.prompt = element.getProperty ("prompt", {}).toString();
        t.id = element.getProperty ("id", {}).toString().trim();
        if (t.id.isEmpty())
        {
            const auto lower = t.label.toLowerCase();
            for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
                t.id += juce::CharacterFunctions::isLetterOrDigit (*p) ? *p : (juce::juce_wchar) '-';
        }
        if (t.labelJa.isEmpty())
            t.labelJa = t.label;
        if (t.category.isEmpty())
            t.category = "genre";
        if (t.label.isNotEmpty() && t.prompt.isNotEmpty())
            usable.push_back (t);
    }
    return usable;
}

juce::File findPromptTemplatesFile()
{
    return findPromptTemplatesFile (appDataDirectory(),
                                    juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

juce::File findPromptTemplatesFile (const juce::File& appDataFolder, const juce::File& executableFolder)
{
    for (const auto& folder : { appDataFolder, executableFolder })
    {
        // Whatever else stands there is found, so that its read names what it is.
        const auto file = folder.getChildFile ("templates.json");
        if (file.exists() && ! velmora::platform::isFolder (file))
            return file;
    }
    return {};
}

bool templateSelectsCompose (const PromptTemplate& t)
{
    if (t.category == "genre" || t.category == "usecase")
        return true;
    return t.prompt.trimStart().startsWithIgnoreCase ("Compose");
}

void AIPanelComponent::loadTemplates()
{
    loadPromptTemplates();
    rebuildTemplateButtons();
}

std::vector<PromptTemplate> readPromptTemplates (const juce::File& file)
{
    if (file == juce::File())
        return builtinPromptTemplates();
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, bytes, size, maxPromptTemplatesBytes); refusal.isNotEmpty())
    {
        juce::Logger::writeToLog ("AI templates not read from " + file.getFullPathName() + ": " + refusal);
        return builtinPromptTemplates();
    }
    auto usable = parsePromptTemplates (juce::MemoryInputStream (bytes.getData(), size, false).readEntireStreamAsString());
    if (usable.empty())
        return builtinPromptTemplates();
    juce::Logger::writeToLog ("AI templates overridden from " + file.getFullPathName());
    return usable;
}

void AIPanelComponent::loadPromptTemplates()
{
    // Read while the panel is built, before the window shows: a pipe or a device there is refused
    // unread, and the file is bounded far above any list of prompts.
    promptTemplates = readPromptTemplates (findPromptTemplatesFile());

    // The panel layout reads the categories from templateList.
    templateList.clear();
    for (const auto& t : promptTemplates)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", t.id);
        object->setProperty ("category", t.category);
        object->setProperty ("label", t.label);
        object->setProperty ("label_ja", t.labelJa);
        object->setProperty ("prompt", t.prompt);
        templateList.add (juce::var (object));
    }
}

void AIPanelComponent::rebuildTemplateButtons()
{
    if (templatesContent == nullptr)
        return;

    showScoreButton.setButtonText (uiText ("Show score", "楽譜を表示"));
    showScoreButton.setComponentID ("scoreView");
    showScoreButton.getProperties().set ("aiButtonStyle", "secondary");
    showScoreButton.setLookAndFeel (&aiPanelLookAndFeel());
    showScoreButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1c));
    showScoreButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f2f3));
    showScoreButton.setTooltip ({});
    showScoreButton.onClick = [this]
    {
        if (auto* score = owner.showScoreWindow())
            score->refreshFromSong();
    };
    templatesContent->addAndMakeVisible (showScoreButton);

    for (auto* b : templateButtons)
        b->setLookAndFeel (nullptr);
    templateButtons.clear();
    templateHeaders.clear();

    juce::String previous;
    for (const auto& t : promptTemplates)
    {
        if (t.category != previous)
        {
            previous = t.category;
            juce::String text = t.category;
            if (t.category == "score")        text = uiText ("Sheet music", "楽譜");
            else if (t.category == "genre")   text = uiText ("Genres", "ジャンル");
            else if (t.category == "usecase") text = uiText ("For your project", "用途別");
            else if (t.category == "learn")   text = uiText ("Learn & analyze", "学ぶ・分析する");
            else if (t.category == "edit")    text = uiText ("Edit current song", "今の曲を編集");
            auto* label = templateHeaders.add (new juce::Label ({}, text));
            label->setFont (localizedUiFont (12.5f, juce::Font::bold));
            label->setColour (juce::Label::textColourId, juce::Colour (0xffdbdbdf));
            templatesContent->addAndMakeVisible (label);
        }

        auto* button = templateButtons.add (new juce::TextButton (uiText (t.label.toRawUTF8(), t.labelJa.toRawUTF8())));
        button->getProperties().set ("aiButtonStyle", "secondary");
        button->setLookAndFeel (&aiPanelLookAndFeel());
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1c));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f2f3));
        button->onClick = [this, prompt = t.prompt, selectCompose = templateSelectsCompose (t)]
        {
            applyPromptTemplate (prompt, selectCompose);
        };
        templatesContent->addAndMakeVisible (button);
    }
}

void AIPanelComponent::applyPromptTemplate (const juce::String& prompt, bool selectCompose)
{
    modeBox.setSelectedId (selectCompose ? 1 : 3, juce::sendNotificationSync);
    if (activePage != 0)
    {
        activePage = 0;
        resized();
        repaint();
    }
    setPromptText (prompt);
}

void AIPanelComponent::layoutTemplateButtons (int width)
{
    if (templatesContent == nullptr)
        return;
    int y = 0, label = 0, button = 0;
    juce::String previous;
    for (const auto& t : promptTemplates)
    {
        if (t.category != previous)
        {
            previous = t.category;
            if (label < templateHeaders.size())
            {
                const int top = y <= 0 ? y : y + 8;
                templateHeaders[label++]->setBounds (2, top, width - 4, 20);
                y = top + 24;
            }
        }
        if (button < templateButtons.size())
        {
            templateButtons[button++]->setBounds (0, y, width, 36);
            y += 40;
        }
    }
    showScoreButton.setBounds (0, y + 8, width, 36);
    templatesContent->setSize (width, y + 52);
}
