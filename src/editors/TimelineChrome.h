#pragma once

// The timeline's bands above the clip area.
#include "editors/RulerComponent.h"
#include "editors/TimelineTabBarComponent.h"
#include "editors/ToolStripComponent.h"
