// How well zorvan-words hears each speech synthesiser's voice over a chord bed at several
// levels: keyword hits (a region within 0.1 s of the truth plus padding on both edges),
// the keyword edges' time error, and the share of all spoken words heard. Prints one
// table; bench/words-voices.sh runs it.
#include "bench/words/ToolRunMeasure.h"
#include "tests/support/Processes.h"
#include "tests/support/SpokenTrack.h"
#include "tests/support/WordToolOutput.h"

#include <cstdio>

using namespace zorvan;

int main(int argc, char** argv)
{
    // The tool's regions are expected to reach 0.12 s beyond the word on both sides; tolerance is
    // the error still allowed on an edge once that padding is taken off.
    constexpr double padding = 0.12, tolerance = 0.1;
    juce::StringArray voices{"rms", "kal16", "awb", "slt", "espeak-ng"};
    // Arguments replace the whole list of voices. A name other than espeak-ng is treated as a
    // flite voice.
    if (argc > 1)
        voices = juce::StringArray(argv + 1, argc - 1);
    // A negative value stands for no bed; the others are printed as levels below the speech, so
    // 20.0 reads "-20 dB".
    const double beds[] = {-1.0, 30.0, 20.0, 10.0};

    // A folder name not yet in use, so the recursive delete at the end removes just this run's
    // files.
    const auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-words-voices", "");
    folder.createDirectory();
    std::printf("%-10s %-8s %9s %11s %11s %8s %12s\n", "voice", "bed", "keywords", "mean err s", "max err s", "words",
                "unreliable");
    for (const auto& voice : voices)
    {
        const bool flite = voice != "espeak-ng";
        if (fixtures::findOnPath(flite ? "flite" : "espeak-ng").isEmpty())
        {
            std::printf("%-10s (not installed)\n", voice.toRawUTF8());
            continue;
        }
        for (const double bed : beds)
        {
            // The WAV is named after the voice alone, so the next bed level overwrites it.
            const auto track = fixtures::writeSpokenTrack(folder.getChildFile(voice + ".wav"), {voice, bed, 0.0});
            const auto bedName = bed < 0.0 ? juce::String("none") : "-" + juce::String((int)bed) + " dB";
            if (!track.isValid())
            {
                std::printf("%-10s %-8s (could not speak)\n", voice.toRawUTF8(), bedName.toRawUTF8());
                continue;
            }
            const auto list = folder.getChildFile("keywords.txt");
            juce::StringArray keys;
            for (const auto& keyword : track.keywords)
                keys.add(keyword.word);
            list.replaceWithText(keys.joinIntoString("\n"));

            const auto run =
                bench::measureRun({bench::wordTool().getFullPathName(), bench::speechModel().getFullPathName(),
                                   track.file.getFullPathName(), "--list", list.getFullPathName(), "--words"},
                                  true);
            const auto output = fixtures::parseWordToolOutput(run.output);
            int hits = 0, found = 0;
            double errorSum = 0.0, errorMax = 0.0;
            for (const auto& keyword : track.keywords)
            {
                // A keyword without a region counts as a miss through the total, but adds nothing
                // to the error figures.
                const auto* region = output.regionWith(keyword.word);
                if (region == nullptr)
                    continue;
                // The padding is undone before comparing. For a word at 5.00-5.40 s and a region
                // of 4.90-5.55 s, the start is off by |4.90 + 0.12 - 5.00| = 0.02 and the end by
                // |5.55 - 0.12 - 5.40| = 0.03: a hit, with a mean error of 0.025.
                const double startError = std::abs(region->start + padding - keyword.start);
                const double endError = std::abs(region->end - padding - keyword.end);
                ++found;
                errorSum += (startError + endError) / 2.0;
                // Errors are gathered for regions outside the tolerance as well, so the maximum
                // can exceed 0.1 s.
                errorMax = std::max({errorMax, startError, endError});
                if (startError <= tolerance && endError <= tolerance)
                    ++hits;
            }
            // With no keyword found, both error columns show 0.000, so they have to be read
            // together with the hit count.
            std::printf("%-10s %-8s %7d/%zu %11.3f %11.3f %7.0f%% %12s\n", voice.toRawUTF8(), bedName.toRawUTF8(), hits,
                        track.keywords.size(), found > 0 ? errorSum / found : 0.0, errorMax,
                        100.0 * fixtures::shareHeard(track.words, output.heardWords()),
                        output.unreliable.isNotEmpty() ? "yes" : "no");
            // Pushes the row out at once, so progress shows even when the output is piped.
            std::fflush(stdout);
        }
    }
    folder.deleteRecursively();
    return 0;
}
