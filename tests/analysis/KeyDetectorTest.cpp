/*
 * Tests key detection from the inside out: ready-made chromagrams go to the classifier, single
 * tones to the chromagram step, and whole tracks to detect(). Pitch classes run from 0 for C to 11
 * for B, and -1 stands for no key. The tracks are synthesised and mostly served from memory by a
 * BufferReader, whose record of reads also shows which part of a track is looked at. The last test
 * takes the same path through a real WAV file.
 */
#include "engine/analysis/KeyDetector.h"
#include "tests/analysis/BufferReader.h"
#include "tests/support/TestSupport.h"

namespace zorvan
{
namespace
{
using testkit::BufferReader;

std::array<double, 12> chromaOf(std::initializer_list<int> pitchClasses)
{
    std::array<double, 12> chroma{};
    for (const int pc : pitchClasses)
        chroma[(size_t)pc] = 1.0;
    return chroma;
}

TEST(KeyDetector, ClassifiesChromagrams)
{
    struct Case
    {
        const char* name;
        std::array<double, 12> chroma;
        int key;
        bool minor;
        float confidence;
        const char* describe;
    };
    std::array<double, 12> flat{};
    flat.fill(1.0);
    // A flat chromagram favours no key, yet C major comes back with confidence 0; an empty one
    // gives -1. Confidence 0 alone therefore does not mean that there is no key.
    const Case cases[] = {
        {"A C E", chromaOf({9, 0, 4}), 9, true, 1.0f, "Am (8A)"},
        {"C E G", chromaOf({0, 4, 7}), 0, false, 0.29f, "C (8B)"},
        {"all equal", flat, 0, false, 0.0f, "C (8B)"},
        {"nothing", std::array<double, 12>{}, -1, false, 0.0f, "--"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = KeyDetector::classify(c.chroma);
        EXPECT_EQ(result.key, c.key);
        EXPECT_EQ(result.minor, c.minor);
        EXPECT_NEAR(result.confidence, c.confidence, 0.01f);
        EXPECT_EQ(result.describe(), c.describe);
    }
}

TEST(KeyDetector, NamesAndCamelotCodes)
{
    struct Case
    {
        int key;
        bool minor;
        const char* name;
        const char* camelot;
    };
    // Relative keys share a Camelot number, with A for minor and B for major: C#m is 12A and E is
    // 12B. A fifth up adds one and wraps after 12, so B follows E with 1B.
    const Case cases[] = {
        {11, false, "B", "1B"}, {8, true, "G#m", "1A"},  {9, true, "Am", "8A"},
        {0, false, "C", "8B"},  {1, true, "C#m", "12A"}, {4, false, "E", "12B"},
        {6, false, "F#", "2B"}, {3, true, "D#m", "2A"},  {-1, false, "", ""},
    };
    for (const auto& c : cases)
    {
        KeyDetector::Result result;
        result.key = c.key;
        result.minor = c.minor;
        EXPECT_EQ(result.name(), c.name);
        EXPECT_EQ(result.camelot(), c.camelot);
    }
}

TEST(KeyDetector, ChromagramPutsATonesEnergyOnItsPitchClass)
{
    struct Case
    {
        int midiNote;
        int pitchClass;
    };
    // The class is the note number modulo 12, so 94 gives 10. In standard tuning note 43 is about
    // 98 Hz, where semitones lie under 6 Hz apart but bins 10.8 Hz.
    const Case cases[] = {{69, 9}, {60, 0}, {43, 7}, {94, 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.midiNote);
        const auto audio = fixtures::tone(fixtures::midiToHz(c.midiNote), 1.0, 44100.0, 1);
        const auto chroma = KeyDetector::chromagramOf(audio.getReadPointer(0), audio.getNumSamples(), 44100.0);
        const auto strongest = std::max_element(chroma.begin(), chroma.end()) - chroma.begin();
        EXPECT_EQ(strongest, c.pitchClass);
        // Magnitudes (not energies) of a Hann-windowed tone leak into the neighbouring
        // semitones, most of all at low notes where a bin spans about two semitones.
        EXPECT_GT(chroma[(size_t)c.pitchClass], 0.4 * std::accumulate(chroma.begin(), chroma.end(), 0.0));
    }
}

TEST(KeyDetector, ChromagramIgnoresWhatItCannotUse)
{
    const auto tone = fixtures::tone(440.0, 1.0, 44100.0, 1);
    const auto low = fixtures::tone(40.0, 1.0, 44100.0, 1);
    const auto high = fixtures::tone(3000.0, 1.0, 44100.0, 1);
    const std::array<double, 12> zeros{};
    EXPECT_EQ(KeyDetector::chromagramOf(nullptr, 44100, 44100.0), zeros);
    // 4095 and 4096 samples lie on either side of one analysis frame: with one sample less,
    // nothing is analysed.
    EXPECT_EQ(KeyDetector::chromagramOf(tone.getReadPointer(0), 4095, 44100.0), zeros);
    EXPECT_EQ(KeyDetector::chromagramOf(tone.getReadPointer(0), 44100, 0.0), zeros);
    EXPECT_NE(KeyDetector::chromagramOf(tone.getReadPointer(0), 4096, 44100.0), zeros);
    // Outside 55..2100 Hz only window leakage reaches the band edges.
    const auto lowChroma = KeyDetector::chromagramOf(low.getReadPointer(0), 44100, 44100.0);
    const auto toneChroma = KeyDetector::chromagramOf(tone.getReadPointer(0), 44100, 44100.0);
    const auto sum = [](const std::array<double, 12>& c) { return std::accumulate(c.begin(), c.end(), 0.0); };
    EXPECT_LT(sum(lowChroma), 0.05 * sum(toneChroma));
    EXPECT_LT(sum(KeyDetector::chromagramOf(high.getReadPointer(0), 44100, 44100.0)), 0.05 * sum(toneChroma));
}

// Four chords of two seconds each, repeated, as MIDI notes around middle C.
juce::AudioBuffer<float> progression(const std::vector<std::vector<int>>& chords, double seconds, double rate)
{
    const double chordSeconds = 2.0;
    const int total = (int)(seconds * rate);
    juce::AudioBuffer<float> audio(2, total);
    audio.clear();
    // Chords follow each other without gaps, 88200 samples apiece at 44.1 kHz; 40 s hold 20 of
    // them, five rounds of a four-chord progression.
    for (int start = 0, index = 0; start < total; start += (int)(chordSeconds * rate), ++index)
    {
        const auto piece = fixtures::chord(chords[(size_t)index % chords.size()], chordSeconds, rate, 2, 0.6f);
        const int count = std::min(piece.getNumSamples(), total - start);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom(c, start, piece, c, 0, count);
    }
    return audio;
}

TEST(KeyDetector, DetectsTheKeyOfChordProgressionsAndScales)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> chords;
        const char* describe;
    };
    // I, IV and V together contain all seven notes of a major key. The minor cases use a major V,
    // whose raised seventh (G#, note 68, in A minor) is foreign to the relative major and helps to
    // separate the two. E flat is expected as D# because names use sharps.
    const Case cases[] = {
        {"C major I-IV-V-I", {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67}}, "C (8B)"},
        {"A minor i-iv-V-i", {{57, 60, 64}, {62, 65, 69}, {64, 68, 71}, {57, 60, 64}}, "Am (8A)"},
        {"D major I-IV-V-I", {{62, 66, 69}, {67, 71, 74}, {69, 73, 76}, {62, 66, 69}}, "D (10B)"},
        {"F# minor i-iv-V-i", {{54, 57, 61}, {59, 62, 66}, {61, 65, 68}, {54, 57, 61}}, "F#m (11A)"},
        // Scales over a tonic drone.
        // (Below about 200 Hz a 4096-point bin spans more than a semitone, so an E flat
        // at 155.6 Hz falls between the bins of D and E: the drone sits higher.)
        {"E flat major scale",
         {{63, 75}, {63, 77}, {63, 79}, {63, 80}, {63, 82}, {63, 84}, {63, 86}, {63, 87}},
         "D# (5B)"},
        {"G harmonic minor scale",
         {{43, 55}, {43, 57}, {43, 58}, {43, 60}, {43, 62}, {43, 63}, {43, 66}, {43, 67}},
         "Gm (6A)"},
    };
    // One detector serves all the tracks, so anything left over from an earlier track could show
    // in a later result.
    KeyDetector detector;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BufferReader reader(progression(c.chords, 40.0, 44100.0), 44100.0);
        const auto result = detector.detect(reader);
        EXPECT_EQ(result.describe(), c.describe);
        EXPECT_GT(result.confidence, 0.0f);
    }
}

TEST(KeyDetector, ReadsOnlyTheMiddleOfTheTrack)
{
    // 60 s at 44.1 kHz: skip 7.5 s (an eighth), read 262144-sample blocks up to the one
    // that crosses 52.5 s.
    BufferReader reader(fixtures::chord({57, 60, 64}, 1.0, 44100.0, 1), 44100.0, 60 * 44100);
    KeyDetector detector;
    const auto result = detector.detect(reader);
    EXPECT_EQ(result.describe(), "Am (8A)");
    // The first read starts at 2646000 / 8 = 330750 and the wanted part ends at 2315250. Those
    // 1984500 samples are 7.57 blocks, hence eight reads, back to back; the last starts at 2165758
    // and runs past the end mark to 2427902.
    ASSERT_EQ(reader.reads.size(), 8u);
    for (size_t i = 0; i < reader.reads.size(); ++i)
    {
        EXPECT_EQ(reader.reads[i].first, 330750 + (juce::int64)i * 262144);
        EXPECT_EQ(reader.reads[i].second, 262144);
    }
    EXPECT_LT(reader.reads.back().first, 2315250);
    EXPECT_GE(reader.reads.back().first + reader.reads.back().second, 2315250);
}

TEST(KeyDetector, SilenceShortAndEmptyTracksHaveNoKey)
{
    juce::AudioBuffer<float> silence(2, 44100 * 20);
    silence.clear();
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };
    // 0.1 s is 4410 samples, more than a 4096-sample frame, but skipping an eighth (551) leaves
    // only 3859. The array is not const because its buffers are moved into their readers.
    Case cases[] = {
        {"silence", silence, 44100.0},
        {"shorter than one frame after the skip", fixtures::chord({60, 64, 67}, 0.1, 44100.0), 44100.0},
        {"empty", juce::AudioBuffer<float>(2, 0), 44100.0},
        {"no sample rate", fixtures::chord({60, 64, 67}, 2.0, 44100.0), 0.0},
    };
    KeyDetector detector;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BufferReader reader(std::move(c.audio), c.rate);
        const auto result = detector.detect(reader);
        EXPECT_EQ(result.key, -1);
        EXPECT_EQ(result.confidence, 0.0f);
        EXPECT_EQ(result.describe(), "--");
        EXPECT_EQ(result.camelot(), "");
    }
}

TEST(KeyDetector, ReadsAWavFile)
{
    testkit::TempFolder folder;
    const auto file = folder.file("a-minor.wav");
    ASSERT_TRUE(fixtures::writeWav(file, fixtures::chord({57, 60, 64}, 12.0, 48000.0, 1), 48000.0));
    juce::WavAudioFormat wav;
    // The WAV format deletes the stream if opening fails, and otherwise the reader owns it, hence
    // release(). Declared after folder, the reader closes the file before the folder object is
    // destroyed.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    KeyDetector detector;
    EXPECT_EQ(detector.detect(*reader).describe(), "Am (8A)");
}
} // namespace
} // namespace zorvan
