#pragma once

#include "../editor/EditorTestSupport.h"

#include "core/SettingsFile.h"
#include "settings/DisplaySettingsPage.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsUi.h"

#include <sys/stat.h>

namespace velmora::test
{
// The first component of type T below root (depth first) whose ID is id (any ID when empty).
template <typename T>
T* findChild (juce::Component& root, const juce::String& id = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child))
            if (id.isEmpty() || child->getComponentID() == id)
                return typed;
        if (auto* found = findChild<T> (*child, id))
            return found;
    }
    return nullptr;
}

// The first label below root whose text is text.
inline juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getText() == text)
                return label;
        if (auto* found = findLabel (*child, text))
            return found;
    }
    return nullptr;
}

// A mouse event on component at pos, pressed at downPos (both in its coordinates).
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> pos, juce::Point<float> downPos)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, downPos, now, 1, pos != downPos);
}

class SettingsTest : public EditorTest
{
protected:
    SettingsTest() { makeEditor(); waitForIdle(); }

    static juce::File settingsPath() { return appDataDirectory().getChildFile ("Velmora.settings"); }

    static void store (const std::function<void (juce::PropertiesFile&)>& fn)
    {
        SettingsFile settings;
        fn (settings);
        settings.saveIfNeeded();
    }

    static juce::String stored (const char* key)
    {
        SettingsFile settings;
        return settings.containsKey (key) ? settings.getValue (key) : juce::String ("<absent>");
    }

    static int fileMode (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;
        return (int) (info.st_mode & 0777);
    }
};
} // namespace velmora::test
