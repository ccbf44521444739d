#include "plugins/Vst3ParameterFlags.h"
#include "plugins/HostedPlugin.h"

#include "platform/SharedLibraries.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstring>
#include <map>
#include <mutex>
#include <typeindex>

using namespace Steinberg;

namespace
{
using FlagsById = std::map<Vst::ParamID, int32>;

// The smallest host context a controller may be initialised with: a name, and no objects to make.
class MinimalHostContext final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const juce::String text ("Velmora");
        std::memset (name, 0, sizeof (Vst::String128));
        for (int i = 0; i < text.length(); ++i)
            name[i] = (Vst::TChar) text[i];
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the stack of the reading code; references are only counted for the plug-in's sake.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

FlagsById readFlags (Vst::IEditController& controller)
{
    FlagsById flags;
    const auto count = controller.getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) == kResultOk)
            flags[info.id] = info.flags;
    }
    return flags;
}


// Reads the flags through a controller of its own, made by the factory of the module the host
// already loaded (the module is only looked up, never loaded or initialised here). A controller that
// learns its parameters from its component (JUCE's does) is read while it is connected, as a host
// does, to a fresh component of the same class: the running instance is never connected to anything
// new, so nothing of the extra pair stays attached to it.
FlagsById readFlagsFromSeparateController (Vst::IComponent& component, const juce::String& moduleFileOrIdentifier,
                                           const juce::String& pluginName)
{
    TUID controllerId {};
    if (component.getControllerClassId (controllerId) != kResultTrue || ! FUID (controllerId).isValid())
        return {};

    const auto module = vst3ModuleFile (moduleFileOrIdentifier);
    if (! module.existsAsFile())
        return {};

    void* handle = ::dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return {};

    FlagsById flags;
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    auto getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory"));
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        ::dlclose (handle);
        return {};
    }

    MinimalHostContext host;
    void* madeController = nullptr;
    if (factory->createInstance (controllerId, Vst::IEditController::iid, &madeController) == kResultOk && madeController != nullptr)
    {
        auto* controller = static_cast<Vst::IEditController*> (madeController);
        if (controller->initialize (&host) == kResultOk)
        {
            flags = readFlags (*controller);
            if (flags.empty())
            {
                // The component class: the only audio-module class of the module, else the one
                // named like the plug-in.
                TUID componentId {};
                int candidates = 0;
                bool named = false;
                for (int32 i = 0; i < factory->countClasses(); ++i)
                {
                    PClassInfo info {};
                    if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
                        continue;
                    ++candidates;
                    if (candidates == 1 || (! named && juce::String (info.name) == pluginName))
                    {
                        std::memcpy (componentId, info.cid, sizeof (TUID));
                        named = juce::String (info.name) == pluginName;
                    }
                }

                void* madeComponent = nullptr;
                if ((candidates == 1 || named)
                    && factory->createInstance (componentId, Vst::IComponent::iid, &madeComponent) == kResultOk && madeComponent != nullptr)
                {
                    auto* fresh = static_cast<Vst::IComponent*> (madeComponent);
                    if (fresh->initialize (&host) == kResultOk)
                    {
                        auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
                        auto* componentPoint = queryFrom<Vst::IConnectionPoint> (fresh);
                        if (controllerPoint != nullptr && componentPoint != nullptr)
                        {
                            componentPoint->connect (controllerPoint);
                            controllerPoint->connect (componentPoint);
                            flags = readFlags (*controller);
                            componentPoint->disconnect (controllerPoint);
                            controllerPoint->disconnect (componentPoint);
                        }
                        if (controllerPoint != nullptr)
                            controllerPoint->release();
                        if (componentPoint != nullptr)
                            componentPoint->release();
                        controller->terminate();
                        fresh->terminate();
                        controller->release();
                        fresh->release();
                        factory->release();
                        ::dlclose (handle);
                        return flags;
                    }
                    fresh->release();
                }
            }
            controller->terminate();
        }
        controller->release();
    }
    factory->release();
    ::dlclose (handle);
    return flags;
}

struct Entry
{
    std::type_index type;
    juce::String id;
    int flags = 0;
};

std::mutex tableMutex;
std::map<const juce::AudioProcessorParameter*, Entry>& table()
{
    static std::map<const juce::AudioProcessorParameter*, Entry> entries;
    return entries;
}
} // namespace

juce::File vst3ModuleFile (const juce::String& fileOrIdentifier)
{
    const juce::File file (fileOrIdentifier);
    if (! file.isDirectory())
        return file;

    utsname machine {};
    if (::uname (&machine) != 0)
        return {};
    return file.getChildFile ("Contents")
        .getChildFile (juce::String (machine.machine) + "-linux")
        .getChildFile (file.getFileNameWithoutExtension() + ".so");
}

namespace
{
// The host's own hold on the component: no call into the plug-in.
Vst::IComponent* findVst3Component (const juce::AudioProcessor& processor)
{
    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } finder;
    HostedPlugin::visitExtensions (PluginIdentity (&processor), finder);
    return finder.component;
}
} // namespace

juce::File vst3ModuleOfInstance (const juce::AudioProcessor& processor)
{
    auto* component = findVst3Component (processor);
    if (component == nullptr)
        return {};

    // The component's table of virtual functions lies in the module that made it.
    const void* table = *reinterpret_cast<void* const*> (component);
    Dl_info info {};
    if (::dladdr (table, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (info.dli_fname));
}

bool keepVst3ModuleLoaded (const juce::AudioProcessor& processor)
{
    const auto module = vst3ModuleOfInstance (processor);
    return module != juce::File() && velmora::platform::keepLibraryLoaded (module);
}

void recordVst3ParameterFlags (juce::AudioProcessor& instance, const juce::String& moduleFileOrIdentifier)
{
    auto* component = findVst3Component (instance);
    if (component == nullptr)
        return;

    const auto& parameters = instance.getParameters();
    FlagsById flags;
    if (auto* ownController = queryFrom<Vst::IEditController> (component))
    {
        flags = readFlags (*ownController);
        ownController->release();
    }
    else
    {
        flags = readFlagsFromSeparateController (*component, moduleFileOrIdentifier, instance.getName());
    }

    const std::lock_guard<std::mutex> lock (tableMutex);
    for (const auto* parameter : parameters)
    {
        const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (parameter);
        if (hosted == nullptr)
            continue;

        table().erase (parameter);
        const auto id = hosted->getParameterID();
        const auto found = flags.find ((Vst::ParamID) id.getLargeIntValue());
        if (found != flags.end() && juce::String ((juce::uint32) found->first) == id)
            table().insert_or_assign (parameter, Entry { std::type_index (typeid (*parameter)), id, (int) found->second });
    }
}

std::optional<int> findVst3ParameterFlags (const juce::AudioProcessorParameter& parameter)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter);
    if (hosted == nullptr)
        return std::nullopt;

    const std::lock_guard<std::mutex> lock (tableMutex);
    const auto found = table().find (&parameter);
    if (found == table().end() || found->second.type != std::type_index (typeid (parameter))
        || found->second.id != hosted->getParameterID())
        return std::nullopt;
    return found->second.flags;
}
