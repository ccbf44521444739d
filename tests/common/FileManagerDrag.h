// A file manager's side of a drag through the X server (the drag-and-drop protocol, XDND).
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <string>
#include <thread>

namespace velmora::test
{
// On an X connection of its own ($DISPLAY) it owns the drag selection with the files as
// text/uri-list, sends XdndEnter, XdndPosition (twice, as a moving pointer does) and, once the
// target has answered, XdndDrop to the target window at a point of the screen, and answers the
// target's request for the data. Runs on a thread of its own, so that the target (perhaps this
// process's message loop) can answer meanwhile; gives up after 30 s.
class FileManagerDrag
{
public:
    FileManagerDrag (unsigned long targetWindow, juce::Point<int> screenPoint, const juce::StringArray& paths);
    ~FileManagerDrag();

    std::atomic<bool> finished { false }, dataSent { false }, accepted { false };
    // Why the drag did not finish; empty when it did (read once finished).
    std::string failure;

private:
    void run (unsigned long target, juce::Point<int> at, const std::string& data);

    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace velmora::test
