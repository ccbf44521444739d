// First-run time of every kept fuzz finding (tests/data/fuzz-regressions/<target>/): each input is
// replayed by fuzz_replay in a fresh process, twice in a row, so that one process gives the input's
// first run (which also pays for the heap pages it touches first) and its second run, the warm
// baseline of the same run. Rounds alternate over all inputs, so that a drift in the machine's load
// falls on every input alike. Reported per input: first run min/median/max, the warm run's median
// and first/warm; the goal is a first run under 100 ms.
//
//   bench_fuzz_first_run [rounds (default 7)] [target...]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double goalMs = 100.0;

struct Input
{
    std::string target;
    std::filesystem::path file;
    std::vector<double> first, warm;
};

// The two times fuzz_replay prints for the input given twice ("<path>: 12.3 ms" on standard error);
// false when the replay failed or printed something else.
bool replayTwice (const Input& input, double& first, double& warm)
{
    const auto quoted = [] (const std::string& text) { return "'" + text + "'"; };
    const auto command = quoted (VELMORA_FUZZ_REPLAY) + " " + input.target + " " + quoted (input.file.string()) + " "
                         + quoted (input.file.string()) + " 2>&1 >/dev/null";
    auto* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::vector<double> times;
    char line[4096];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        const auto* colon = std::strrchr (line, ':');
        double ms = 0.0;
        if (colon != nullptr && std::sscanf (colon + 1, " %lf ms", &ms) == 1)
            times.push_back (ms);
    }
    const int status = pclose (pipe);
    if (status != 0 || times.size() != 2)
        return false;
    first = times[0];
    warm = times[1];
    return true;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 7;
    std::vector<std::string> only (argv + std::min (argc, 2), argv + argc);
    setenv ("VELMORA_NO_JACK", "1", 1);

    std::vector<Input> inputs;
    std::vector<std::filesystem::directory_entry> folders (std::filesystem::directory_iterator (VELMORA_FUZZ_REGRESSIONS), {});
    std::sort (folders.begin(), folders.end());
    for (const auto& folder : folders)
    {
        const auto target = folder.path().filename().string();
        if (! folder.is_directory() || (! only.empty() && std::find (only.begin(), only.end(), target) == only.end()))
            continue;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator (folder.path()))
            if (entry.is_regular_file())
                files.push_back (entry.path());
        std::sort (files.begin(), files.end());
        for (const auto& file : files)
            inputs.push_back ({ target, file, {}, {} });
    }

    for (int round = 0; round < rounds; ++round)
        for (auto& input : inputs)
        {
            double first = 0.0, warm = 0.0;
            if (! replayTwice (input, first, warm))
            {
                std::fprintf (stderr, "replay failed: %s %s\n", input.target.c_str(), input.file.c_str());
                return 1;
            }
            input.first.push_back (first);
            input.warm.push_back (warm);
        }

    std::printf ("First run of each kept fuzz finding in a fresh process, %d rounds (ms; goal < %.0f)\n", rounds, goalMs);
    std::printf ("%-26s %-46s %8s %8s %8s %8s %10s\n", "target", "input", "min", "median", "max", "warm", "first/warm");
    std::map<std::string, double> worstMedian;
    int overGoal = 0;
    for (const auto& input : inputs)
    {
        const auto [lowest, highest] = std::minmax_element (input.first.begin(), input.first.end());
        const double firstMedian = median (input.first), warmMedian = median (input.warm);
        // fuzz_replay prints tenths of a millisecond: below that the ratio says nothing.
        const auto ratio = warmMedian >= 0.1 ? std::to_string (firstMedian / warmMedian).substr (0, 5) : std::string ("-");
        std::printf ("%-26s %-46s %8.1f %8.1f %8.1f %8.1f %10s%s\n", input.target.c_str(), input.file.filename().c_str(), *lowest,
                     firstMedian, *highest, warmMedian, ratio.c_str(), firstMedian < goalMs ? "" : "  over the goal");
        worstMedian[input.target] = std::max (worstMedian[input.target], firstMedian);
        overGoal += firstMedian < goalMs ? 0 : 1;
    }
    std::printf ("\nSlowest median first run per target:\n");
    for (const auto& [target, ms] : worstMedian)
        std::printf ("  %-26s %8.1f ms (%.2f x the goal)\n", target.c_str(), ms, ms / goalMs);
    std::printf ("%d input(s) with a median first run at or over the goal\n", overGoal);
    return 0;
}
