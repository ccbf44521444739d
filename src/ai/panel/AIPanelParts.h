#pragma once

// The AI panel's children and records in one include, for the panel's sources and its tests.

#include "ai/panel/AssistantWelcomeContent.h"
#include "ai/panel/ChatSessionList.h"
#include "ai/panel/TrackTabListModel.h"
#include "ai/panel/conversation/MusicCandidate.h"
#include "settings/InstrumentBrowserComponent.h" // the panel's page 4

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;
class ChatSessionStore;
