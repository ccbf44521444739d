#pragma once

#include "plugins/IsolatedSharedBlock.h"

#include <cstring>
#include <memory>

namespace velmora::test
{
// A zeroed exchange block. The block is 5 MB: keep it off the stack.
inline std::unique_ptr<IsolatedPlugin::IsolatedSharedBlock> zeroBlock()
{
    auto block = std::make_unique<IsolatedPlugin::IsolatedSharedBlock>();
    std::memset (block.get(), 0, sizeof (IsolatedPlugin::IsolatedSharedBlock));
    return block;
}
} // namespace velmora::test
