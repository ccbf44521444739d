#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace QuorCommands
{
// One tool call: a tool name of the AI agent tools and its arguments object.
struct ControlCall
{
    juce::String tool;
    juce::var args;
};

// One answer option of a Quor control question: the label Quor sees and the calls it stands for.
struct Control
{
    juce::String label;
    std::vector<ControlCall> calls;
};

// Returns the candidate controls when called; may be empty.
using ControlProvider = std::function<std::vector<Control>()>;
} // namespace QuorCommands
