#include "bench/soak/ActionPicker.h"
#include "bench/soak/SoakRun.h"

#include <iostream>

// zorvan-soak: a long unattended run of zorvan-deck under random use. Run it through
// scripts/run-isolated, which gives it a private HOME, X display and JACK server:
//
//   scripts/run-isolated --xvfb --jack -- build/bin/zorvan-soak --minutes 30 --seed 7
//
// Options: --minutes M (default 2), --seed N (default 52), --program PATH (another
// build's zorvan-deck, e.g. build-asan/bin/zorvan-deck), --work DIR (where the stage,
// the action log, the program's output and the sanitizer reports go; default ~/soak),
// --tracks N (default 200), --replay ACTION-LOG (play a run's actions again).
// Exit code 0 when every check passed.
//
//   zorvan-soak --lines SCREEN-MAP
//
// prints which lines of the table of actions take which controls of a saved screen map
// (a run leaves its last one in the work folder), to check a new line before a run.
namespace
{
int listLines(const juce::File& mapFile)
{
    zorvan::soak::Screen screen;
    if (!zorvan::soak::Screen::parse(mapFile.loadFileAsString(), screen))
    {
        std::cerr << "zorvan-soak: " << mapFile.getFullPathName() << " is no screen map\n";
        return 2;
    }
    const zorvan::soak::ActionPicker picker(zorvan::soak::soakActions());
    for (const auto& [line, controls] : picker.candidates(screen))
    {
        std::cout << line->name << " (weight " << line->weight << "):\n";
        for (const auto* control : controls)
            std::cout << "    " << control->path << "  \"" << control->title << "\"\n";
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && juce::String(argv[1]) == "--lines")
        return listLines(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));

    zorvan::soak::SoakOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        const juce::String value = i + 1 < argc ? juce::String(argv[i + 1]) : juce::String();
        if (argument == "--minutes")
            options.minutes = value.getDoubleValue();
        else if (argument == "--seed")
            options.seed = (juce::uint32)value.getLargeIntValue();
        else if (argument == "--program")
            options.program = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (argument == "--work")
            options.work = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (argument == "--tracks")
            options.trackCount = value.getIntValue();
        else if (argument == "--replay")
            options.replay = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else
        {
            std::cerr << "zorvan-soak: unknown argument " << argument << "\n";
            return 2;
        }
        ++i;
    }
    const auto report = zorvan::soak::runSoak(options);
    report.print(std::cout);
    return report.passed() ? 0 : 1;
}
