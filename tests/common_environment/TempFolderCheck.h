#pragma once

#include <string>

namespace velmora::test
{
// Every test program (each suite, the fuzz replay) runs with a temporary folder of its own: when
// the process starts, TMPDIR is set to a fresh folder below the one it was given, which the
// processes a test starts inherit. When the process exits, what is left in that folder is listed
// on standard error, the folder is removed and the exit status becomes 1: a test that leaves a
// file in the temporary folder fails, and leaves nothing behind. A process started by a test (a
// re-started suite, a death test's child) shares its parent's folder and checks nothing itself.

// Names what the folder holds now, that it did not hold before, as left by `after` (named in the
// list at exit). Nothing in a process without a folder of its own.
void noteTempFolderEntries (const std::string& after);

// TMPDIR as the process was given it (the system's folder when it was unset).
const std::string& givenTempFolder();
} // namespace velmora::test
