#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zorvan
{
// Produces the ZVTC1 control signal (see TimecodeFormat.h), writes it to a WAV file a
// user can burn or press, and checks such a file by decoding it back.
//
// Threading: all static; render() allocates its output vectors and is meant for
// worker or message threads, never the audio thread. The file operations block.
class TimecodeGenerator
{
public:
    // Fills left and right with numSamples of the signal, starting in carrier cycle
    // startCycle (cycles before 0 are unframed, at half amplitude) at *phase (0 when
    // phase is null). Stores the final phase back and returns the cycle after the block.
    static std::int64_t render(std::vector<float>& left, std::vector<float>& right, int numSamples, double sampleRate,
                               std::int64_t startCycle, double* phase, double speed, float gain);

    // Writes `minutes` of the signal as a 16-bit stereo WAV file. False, with a log
    // line, when the length is beyond what a 20-bit frame index can address or the file
    // cannot be written.
    static bool writeControlSignal(const juce::File& file, double minutes, double sampleRate, float gain);

    // Decodes about 1.5 s at 5, 25, 50, 75 and 95 % of the file and checks the position
    // read at each against the time it was read at. Logs a table; true when every point
    // that fits in the file read back within one block.
    static bool verifyControlSignal(const juce::File& file);

    // "zorvan-control-signal.wav" in the second ZorvanDeck folder.
    static juce::File getDefaultControlSignalFile();
};
} // namespace zorvan
