#pragma once

#include "account/AuthManager.h"
#include "platform/ChildProcess.h"

#include "LogCapture.h"
#include "TestAppData.h"

#include "MessagePump.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace velmora::test::auth
{
inline juce::File scriptDir() { return juce::File (VELMORA_ACCOUNT_AUTH_TEST_DIR); }

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The python3 account service stand-in (auth_server.py) on 127.0.0.1.
class AuthServer final
{
public:
    explicit AuthServer (const juce::File& folderToUse) : folder (folderToUse)
    {
        folder.createDirectory();
        juce::String error;
        process.start ({ "/usr/bin/python3", scriptDir().getChildFile ("auth_server.py").getFullPathName(), folder.getFullPathName() },
                       {}, error);
        const auto portFile = folder.getChildFile ("port");
        for (int i = 0; i < 500 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (20);
        port = portFile.loadFileAsString().getIntValue();
    }

    bool isRunning() const { return port > 0; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    // Sets the answer of one path (replacing the scenario's entry for it).
    void answer (const juce::String& path, int status, const juce::String& body,
                 const juce::String& type = "application/json", int delayMs = 0,
                 const juce::String& location = {})
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("status", status);
        entry->setProperty ("body", body);
        entry->setProperty ("type", type);
        entry->setProperty ("delayMs", delayMs);
        if (location.isNotEmpty())
        {
            auto* headers = new juce::DynamicObject();
            headers->setProperty ("Location", location);
            entry->setProperty ("headers", juce::var (headers));
        }
        scenario->setProperty (path, juce::var (entry));
        const auto file = folder.getChildFile ("scenario.json");
        const auto temp = folder.getChildFile ("scenario.json.tmp");
        temp.replaceWithText (juce::JSON::toString (juce::var (scenario.get())));
        temp.moveFileTo (file);
    }

    // Requests received so far: each a path and the Authorization header.
    juce::Array<juce::var> requests() const
    {
        juce::Array<juce::var> list;
        for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("requests.log").loadFileAsString()))
            if (line.isNotEmpty())
                list.add (juce::JSON::parse (line));
        return list;
    }

    int requestCount (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : requests())
            n += r["path"].toString() == path ? 1 : 0;
        return n;
    }

private:
    juce::File folder;
    velmora::platform::ChildProcess process;
    juce::DynamicObject::Ptr scenario { new juce::DynamicObject() };
    int port = 0;
};

// Fresh app data, home and secret-key folders for each test.
class AuthTest : public AppDataTest
{
protected:
    AuthTest()
        : home (appData().getChildFile ("home")),
          dataHome (appData().getChildFile ("data-home")),
          homeEnv ("HOME", (home.createDirectory(), home.getFullPathName().toRawUTF8())),
          dataHomeEnv ("XDG_DATA_HOME", (dataHome.createDirectory(), dataHome.getFullPathName().toRawUTF8()))
    {
        juce::MessageManager::getInstance();
    }

    juce::File authFile() const { return appData().getChildFile ("Velmora.auth"); }

    void writeAuthValue (const juce::String& key, const juce::String& value) const
    {
        juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
        file.setValue (key, value);
        file.saveIfNeeded();
    }

    juce::String readAuthValue (const juce::String& key) const
    {
        juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
        return file.getValue (key);
    }

    const juce::File home, dataHome;
    ScopedEnv homeEnv, dataHomeEnv;
};

struct CountingListener final : AuthManager::Listener
{
    void authStateChanged() override { ++calls; }
    int calls = 0;
};
} // namespace velmora::test::auth
