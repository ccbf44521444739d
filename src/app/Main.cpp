#include "QuenfieldApp.h"

START_JUCE_APPLICATION (QuenfieldApp)
