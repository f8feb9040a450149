#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>

// Musical key of a track: a 12-bin chromagram summed over the middle of the track,
// correlated with the Krumhansl-Kessler major and minor profiles in all twelve
// rotations. The best correlation gives the key, its margin over the second best the
// confidence.
//
// A worker thread asked to stop (a JUCE thread's exit flag) cuts the reading short; the
// result is then partial and the caller throws it away.
// Threading: holds no state; detect builds and frees its own buffers, so any thread
// may call it on its own instance (worker threads in practice). Never used on the
// audio thread.
namespace zorvan
{
class KeyDetector
{
public:
    struct Result
    {
        int key = -1; // tonic pitch class 0 = C .. 11 = B; -1 when no key was found
        bool minor = false;
        float confidence = 0.0f;

        // Any thread. "C#m", "A"; empty without a key.
        juce::String name() const;
        // Any thread. "8A" for A minor, "1B" for B major; empty without a key.
        juce::String camelot() const;
        // Any thread. "Am (8A)"; "--" without a key.
        juce::String describe() const;
    };

    static constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static constexpr int kCamelotMajor[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
    static constexpr int kCamelotMinor[12] = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};

    // Worker threads. Reads the middle of the track and classifies its chromagram.
    Result detect(juce::AudioFormatReader& reader);

    // Any thread. Summed magnitude per pitch class (0 = C) of mono samples between
    // 55 and 2100 Hz; all zeros for null samples, fewer than 4096 samples or no rate.
    static std::array<double, 12> chromagramOf(const float* samples, int count, double sampleRate);

    // Any thread. The key whose profile correlates best with the chromagram.
    static Result classify(const std::array<double, 12>& chroma);
};
} // namespace zorvan
