// The tests' record of opens (tests/open_record) as a suite judges a road in its own process: the
// opens of the calling thread while a JudgedOpens lives, and the record's lines since it was last
// taken. Without the preloaded record (a suite not labelled OPEN_RECORD) nothing is judged.
#pragma once

#include <string>
#include <vector>

namespace velmora::test
{
class JudgedOpens final
{
public:
    JudgedOpens();
    ~JudgedOpens();
    JudgedOpens (const JudgedOpens&) = delete;
    JudgedOpens& operator= (const JudgedOpens&) = delete;

    // True when the record is preloaded into this process.
    static bool recorded();
};

// The lines written to this process's record (by it and by the processes it started) since the
// last call, which are then gone from the record.
std::vector<std::string> takeOpenRecord();
} // namespace velmora::test
