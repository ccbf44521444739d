#pragma once

#include "LogCapture.h"
#include <JuceHeader.h>

#include <mutex>

namespace velmora::test
{
using ScopedLogCapture = LogCapture;
} // namespace velmora::test
