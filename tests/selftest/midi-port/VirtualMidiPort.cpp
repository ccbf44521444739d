// Opens a virtual MIDI output port (other programs see it as an input) under the name given as the
// first argument, prints "ready" once it exists and keeps it open until standard input closes or
// 120 s have passed. Exits 1 when the port cannot be made.
#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdio>
#include <poll.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <port name>\n", argv[0]);
        return 1;
    }
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto port = juce::MidiOutput::createNewDevice (juce::String::fromUTF8 (argv[1]));
    if (port == nullptr)
    {
        std::fprintf (stderr, "no virtual MIDI port\n");
        return 1;
    }
    std::printf ("ready\n");
    std::fflush (stdout);

    pollfd input { STDIN_FILENO, POLLIN, 0 };
    char byte;
    while (poll (&input, 1, 120000) > 0 && read (STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}
