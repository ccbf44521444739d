#include <JuceHeader.h>

// Placeholder entry until the application object lands.
int main (int argc, char* argv[])
{
    juce::ignoreUnused (argc, argv);
    return 0;
}
