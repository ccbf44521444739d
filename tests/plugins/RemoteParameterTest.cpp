#include "ZeroSharedBlock.h"
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "plugins/IsolatedPlayHead.h"
#include "plugins/IsolatedSharedBlock.h"
#include "plugins/PluginParameterText.h"
#include "plugins/RemoteParameter.h"

#include <cmath>
#include <cstring>
#include <thread>

using namespace IsolatedPlugin;

using velmora::test::zeroBlock;

namespace
{
juce::var metadata (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : values)
        object->setProperty (key, value);
    return juce::var (object);
}

// Runs fn on a thread that is not the message thread.
template <typename Fn>
void offMessageThread (Fn&& fn)
{
    std::thread t (std::forward<Fn> (fn));
    t.join();
}

struct CountingConverters
{
    int textCalls = 0, valueCalls = 0;
    RemoteParameter::ValueToText toText()
    {
        return [this] (int index, float value) { ++textCalls; return "worker " + juce::String (index) + ":" + juce::String (value, 2); };
    }
    RemoteParameter::TextToValue toValue (float answer)
    {
        return [this, answer] (int, const juce::String&) { ++valueCalls; return answer; };
    }
};
} // namespace

TEST (RemoteParameter, ValuesGoThroughTheBlockWithoutWaiting)
{
    auto block = zeroBlock();
    RemoteParameter p (block.get(), 3, metadata ({ { "name", "Cutoff" } }), nullptr, nullptr);

    storeWorkerValue (*block, 3, 0.5f);
    p.setValue (0.7f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f); // the worker's value until it applies the new one
    EXPECT_FLOAT_EQ (loadHostValue (*block, 3), 0.7f);
    EXPECT_TRUE (peekChangedFlag (*block, 3));

    p.setValue (1.5f);
    EXPECT_EQ (loadHostValue (*block, 3), 1.0f);
    p.setValue (-0.2f);
    EXPECT_EQ (loadHostValue (*block, 3), 0.0f);

    // The worker applies and publishes.
    ASSERT_TRUE (takeChangedFlag (*block, 3));
    storeWorkerValue (*block, 3, loadHostValue (*block, 3));
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_FALSE (peekChangedFlag (*block, 4)); // neighbours untouched
}

TEST (RemoteParameter, DescriptionComesFromMetadata)
{
    auto block = zeroBlock();
    RemoteParameter p (block.get(), 0,
                       metadata ({ { "name", "Resonance Amount" }, { "label", "dB" }, { "id", "res" }, { "default", 0.25 },
                                   { "steps", 5 }, { "discrete", true }, { "boolean", false }, { "automatable", false },
                                   { "category", (int) juce::AudioProcessorParameter::outputGain }, { "readOnly", true } }),
                       nullptr, nullptr);
    EXPECT_EQ (p.getName (9), "Resonance");
    EXPECT_EQ (p.getLabel(), "dB");
    EXPECT_EQ (p.getParameterID(), "res");
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.25f);
    EXPECT_EQ (p.getNumSteps(), 5);
    EXPECT_TRUE (p.isDiscrete());
    EXPECT_FALSE (p.isBoolean());
    EXPECT_FALSE (p.isAutomatable());
    EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::outputGain);
    EXPECT_TRUE (isHostReadOnly (p));
    EXPECT_FALSE (isCapturablePluginParameter (p)) << "a gain the worker marked read-only";

    RemoteParameter plain (block.get(), 1, metadata ({}), nullptr, nullptr);
    EXPECT_FALSE (isHostReadOnly (plain));
    EXPECT_TRUE (isCapturablePluginParameter (plain));
    EXPECT_TRUE (plain.isAutomatable());
}

TEST (RemoteParameter, TextOffTheMessageThreadComesFromChoices)
{
    auto block = zeroBlock();
    CountingConverters worker;
    juce::Array<juce::var> offOn { "Off", "On" };
    RemoteParameter choice (block.get(), 0, metadata ({ { "choices", offOn } }), worker.toText(), worker.toValue (0.9f));
    RemoteParameter numeric (block.get(), 1, metadata ({}), worker.toText(), worker.toValue (0.9f));
    juce::Array<juce::var> three { "Low", "Mid", "High" };
    RemoteParameter triple (block.get(), 2, metadata ({ { "choices", three } }), worker.toText(), worker.toValue (0.9f));

    offMessageThread ([&] {
        EXPECT_EQ (choice.getText (0.5f, 32), "Off"); // a half goes to the even neighbour
        EXPECT_EQ (choice.getText (0.75f, 32), "On");
        EXPECT_EQ (choice.getText (7.0f, 32), "On");
        EXPECT_EQ (choice.getText (-3.0f, 32), "Off");
        EXPECT_FLOAT_EQ (choice.getValueForText ("On"), 1.0f);
        EXPECT_FLOAT_EQ (choice.getValueForText ("Off"), 0.0f);
        EXPECT_EQ (triple.getText (0.25f, 32), "Low"); // 0.5 rounds to 0
        EXPECT_EQ (triple.getText (0.75f, 32), "High"); // 1.5 rounds to 2
        EXPECT_FLOAT_EQ (triple.getValueForText ("Mid"), 0.5f);

        EXPECT_EQ (numeric.getText (0.25f, 32), "0.2500");
        EXPECT_EQ (numeric.getText (0.25f, 3), "0.2");
        EXPECT_FLOAT_EQ (numeric.getValueForText ("1.7"), 1.0f);
        EXPECT_FLOAT_EQ (numeric.getValueForText ("0.3"), 0.3f);
    });
    EXPECT_EQ (worker.textCalls, 0);
    EXPECT_EQ (worker.valueCalls, 0);
}

TEST (RemoteParameter, TextOnTheMessageThreadAsksTheWorker)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());

    auto block = zeroBlock();
    CountingConverters worker;
    RemoteParameter p (block.get(), 4, metadata ({}), worker.toText(), worker.toValue (0.9f));
    EXPECT_EQ (p.getText (0.5f, 32), "worker 4:0.50");
    EXPECT_EQ (p.getText (0.5f, 6), "worker");
    EXPECT_FLOAT_EQ (p.getValueForText ("anything"), 0.9f);

    // A failed proxy answers not-a-number (and an empty text).
    RemoteParameter failed (block.get(), 4, metadata ({}), [] (int, float) { return juce::String(); },
                            [] (int, const juce::String&) { return std::nanf (""); });
    EXPECT_TRUE (std::isnan (failed.getValueForText ("0.5")));
    EXPECT_TRUE (failed.getText (0.5f, 32).isEmpty());
}

TEST (WorkerPlayHead, PositionFromTheBlockWithDefaults)
{
    auto block = zeroBlock();
    PlayHead head (block.get());

    writeHostPosition (*block, {});
    EXPECT_FALSE (head.getPosition().hasValue());
    EXPECT_EQ (block->bpm, 120.0);
    EXPECT_EQ (block->timeSignatureNumerator, 4);

    juce::AudioPlayHead::PositionInfo host;
    host.setPpqPosition (8.5);
    host.setTimeInSamples (96000);
    host.setIsPlaying (true);
    writeHostPosition (*block, host);
    auto position = head.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*position->getPpqPosition(), 8.5);
    EXPECT_EQ (*position->getTimeInSamples(), 96000);
    EXPECT_EQ (*position->getTimeInSeconds(), 0.0);
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsLooping());
    EXPECT_FALSE (position->getBarCount().hasValue());
    EXPECT_FALSE (position->getHostTimeNs().hasValue());

    host.setBpm (96.0);
    host.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    host.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
    host.setIsLooping (true);
    writeHostPosition (*block, host);
    position = head.getPosition();
    EXPECT_EQ (*position->getBpm(), 96.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 7);
    EXPECT_EQ (position->getLoopPoints()->ppqEnd, 12.0);
    EXPECT_TRUE (position->getIsLooping());
}
