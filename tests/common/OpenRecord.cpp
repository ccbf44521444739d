#include "OpenRecord.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <cstdio>
#include <unistd.h>

namespace velmora::test
{
namespace
{
using JudgeFn = void (*) (int);

JudgeFn judge()
{
    static const auto fn = reinterpret_cast<JudgeFn> (::dlsym (RTLD_DEFAULT, "velmoraOpenRecordJudge"));
    return fn;
}
} // namespace

JudgedOpens::JudgedOpens()
{
    if (auto* fn = judge())
        fn (1);
}

JudgedOpens::~JudgedOpens()
{
    if (auto* fn = judge())
        fn (0);
}

bool JudgedOpens::recorded()
{
    return judge() != nullptr && std::getenv ("VELMORA_OPEN_RECORD") != nullptr;
}

std::vector<std::string> takeOpenRecord()
{
    std::vector<std::string> lines;
    const char* record = std::getenv ("VELMORA_OPEN_RECORD");
    if (record == nullptr)
        return lines;
    // Moved aside first: a process that writes meanwhile starts a new record.
    const auto taken = std::string (record) + ".taken";
    if (::rename (record, taken.c_str()) != 0)
        return lines;
    std::ifstream in (taken);
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    in.close();
    ::unlink (taken.c_str());
    return lines;
}
} // namespace velmora::test
