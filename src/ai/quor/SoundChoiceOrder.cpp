#include "ai/quor/SoundChoiceOrder.h"

bool SoundChoicePromptMentionOrder::mentioned (int index) const
{
    const auto name = choices[(size_t) index].soundName();
    return name.isNotEmpty() && prompt.containsIgnoreCase (name);
}

bool SoundChoicePromptMentionOrder::operator() (int i, int j) const
{
    const bool mi = mentioned (i), mj = mentioned (j);
    if (mi != mj)
        return mi;
    return choices[(size_t) i].label.compareIgnoreCase (choices[(size_t) j].label) < 0;
}
