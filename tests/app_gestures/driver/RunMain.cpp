// velmora_gesture_run: the random-gesture run for as long as asked (scripts/gesture-run.sh runs it on
// a display of its own).
//
//   velmora_gesture_run [--seed N] [--seconds S] [--every-window] [--windows "name,name"]
//                       [--song FILE] [--work FOLDER] [--executable FILE] [--language NAME]
//                       [--setting NAME=VALUE]...
//
// --language sets the program's interface language (a column of the translation table, English
// unless named); the roads' windows are expected under their titles in it. --setting stores a
// further setting before each start (shortcut.save.keyCode=13 replays a run whose user bound Save
// to Return).
//
// The work folder (made when missing) must be empty: the run keeps its app data, the program's
// output and crash records there.
#include "GestureRun.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

int main (int argc, char** argv)
{
    velmora::gestures::RunOptions options;
    options.executable = VELMORA_EXECUTABLE;
    options.song = VELMORA_GESTURE_SONG;
    options.seconds = 300;
    options.print = [] (const std::string& line) { std::cout << line << std::endl; };
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string
        {
            if (i + 1 >= argc)
            {
                std::cerr << a << " needs a value\n";
                std::exit (2);
            }
            return argv[++i];
        };
        if (a == "--seed")
            options.seed = std::stoull (next());
        else if (a == "--seconds")
            options.seconds = std::stod (next());
        else if (a == "--every-window")
            options.everyWindowOnce = true;
        else if (a == "--song")
            options.song = next();
        else if (a == "--work")
            options.workFolder = next();
        else if (a == "--executable")
            options.executable = next();
        else if (a == "--language")
            options.language = next();
        else if (a == "--setting")
        {
            const auto setting = next();
            const auto equals = setting.find ('=');
            if (equals == std::string::npos || equals == 0)
            {
                std::cerr << "--setting takes NAME=VALUE\n";
                return 2;
            }
            options.settings.emplace_back (setting.substr (0, equals), setting.substr (equals + 1));
        }
        else if (a == "--windows")
        {
            std::stringstream names (next());
            std::string name;
            while (std::getline (names, name, ','))
                options.windows.push_back (name);
        }
        else if (a == "--list")
        {
            for (const auto& name : velmora::gestures::windowNames())
                std::cout << name << "\n";
            return 0;
        }
        else
        {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    if (options.workFolder.empty())
    {
        std::cerr << "--work names the run's folder\n";
        return 2;
    }
    std::cout << "seed " << options.seed << ", " << options.seconds << " s" << std::endl;
    const auto result = velmora::gestures::run (options);
    std::cout << velmora::gestures::summary (result);
    if (! result.passed)
    {
        std::cout << "FAILED: " << result.failure << std::endl;
        return 1;
    }
    std::cout << "PASSED" << std::endl;
    return 0;
}
