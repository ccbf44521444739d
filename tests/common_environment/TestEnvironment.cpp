// Set before any test runs, in every suite: the programs and workers a test starts inherit it.
#include <cstdlib>

namespace
{
// A missing local file as the update feed: the update check of a started program fails at once and
// reaches no network address. A caller that names a feed keeps it.
const int updateFeedSet = ::setenv ("VELMORA_UPDATE_FEED", VELMORA_TEST_UPDATE_FEED, 0);
} // namespace
