// Builds the tempo-comparison set and runs our beat detector on it.
//
//   bench_tempo_set <folder>
//
// Writes 30-second WAV files (44.1 kHz, stereo, 16-bit) into the folder: click tracks
// and synthetic drum loops from the test fixtures, and loops sequenced from real drum
// samples of Debian's hydrogen-drumkits at known tempi, with swing, timing and velocity
// variation and background noise. For each file it prints one tab-separated line:
//   file name, true tempo, our tempo
// bench/compare-tempo-with-aubio.sh runs aubio on the same files and scores both.
#include "engine/analysis/BeatDetector.h"
#include "engine/formats/AudioFormats.h"
#include "tests/support/Fixtures.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double trackSeconds = 30.0;
// An absolute path; where the folder is absent every kit is skipped, and the click and synthetic
// files are still made.
const juce::File kitsFolder("/usr/share/hydrogen/data/drumkits");

// File names are looked up inside `folder`, itself a child of `kitsFolder`. A kit is used only
// when all three samples load.
struct Kit
{
    const char* folder;
    const char* kick;
    const char* snare;
    const char* hat;
};

const Kit kits[] = {
    {"HardElectro1", "PowR_BD_1.flac", "PowR_SN_1.flac", "Hard_CHH_01.flac"},
    {"Millo-Drums_v.1", "bd1.flac", "snare1.flac", "closehihat3.flac"},
    {"VariBreaks", "VP Kick 1.flac", "VP Snare 1.flac", "VP Hat 1 Cl.flac"},
    {"ElectricEmpireKit", "EE_Kick_Hard_1.flac", "EE_Snare_1.flac", "EE_Hat_Cl_Dirty.flac"},
    {"The Black Pearl 1.0", "PearlKick-Hard.wav", "PearlSnare-Hard.wav", "SabianHatClosed-Med.wav"},
    {"ColomboAcousticDrumkit", "bassdrum-4mics-br-stereo-normal3.flac", "snare-opaque-normal-mic-normal_shot2.flac",
     "hihat-closed-1.flac"},
};

// Patterns over one bar of sixteen sixteenth notes: which steps each drum plays.
struct Pattern
{
    const char* name;
    const char* kick;
    const char* snare;
    const char* hat;
};

// Each lane needs sixteen characters, because `sequence` indexes it with step % 16; an x is a hit
// and any other character a rest. Four steps make a beat, so the house kick falls on steps 0, 4, 8
// and 12, once per beat.
const Pattern patterns[] = {
    {"house", "x...x...x...x...", "....x.......x...", "..x...x...x...x."},
    {"rock", "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."},
    {"break", "x.........x.....", "....x..x.x..x...", "x.xxx.x.x.xxx.x."},
};

// A sample as a stereo buffer at our rate (linear interpolation when the file's rate differs).
juce::AudioBuffer<float> loadSample(juce::AudioFormatManager& formats, const juce::File& file)
{
    juce::AudioBuffer<float> raw;
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // The empty buffer tells `main` that the sample is missing, and it then skips the kit.
    if (reader == nullptr)
        return raw;
    raw.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&raw, 0, raw.getNumSamples(), 0, true, true);
    // Source samples per output sample: a 48 kHz file gives about 1.088, so output sample 100 is
    // read at 108.84, a blend of 16% of sample 108 and 84% of sample 109.
    const double ratio = reader->sampleRate / sampleRate;
    const int length = (int)(raw.getNumSamples() / ratio);
    juce::AudioBuffer<float> out(2, length);
    for (int c = 0; c < 2; ++c)
    {
        // A mono file feeds both sides from its one channel; channels past the second are dropped.
        const float* in = raw.getReadPointer(std::min(c, raw.getNumChannels() - 1));
        for (int i = 0; i < length; ++i)
        {
            const double at = i * ratio;
            const int k = (int)at;
            const double frac = at - k;
            // Past the last source sample the blend runs towards silence instead of reading beyond
            // the buffer.
            const float next = k + 1 < raw.getNumSamples() ? in[k + 1] : 0.0f;
            out.setSample(c, i, (float)(in[k] * (1.0 - frac) + next * frac));
        }
    }
    return out;
}

// Mixes the hit over what the track already holds, so overlapping hits add up. A hit that runs
// past the end of the track is cut there, and a negative start adds nothing. Both buffers need two
// channels.
void addAt(juce::AudioBuffer<float>& track, const juce::AudioBuffer<float>& hit, int start, float gain)
{
    for (int c = 0; c < 2; ++c)
    {
        const int count = std::min(hit.getNumSamples(), track.getNumSamples() - start);
        if (start >= 0 && count > 0)
            track.addFrom(c, start, hit, c, 0, count, gain);
    }
}

juce::AudioBuffer<float> sequence(const juce::AudioBuffer<float>* drums[3], const Pattern& pattern, double bpm,
                                  double swing, float noiseLevel, int seed)
{
    auto track = zorvan::fixtures::noise(trackSeconds, sampleRate, 2, noiseLevel, seed);
    // One generator supplies timing and loudness in step order, so the same seed and arguments
    // repeat the same loop. Adding or moving a draw changes everything after it.
    juce::Random random(seed);
    // A quarter of a beat, 60 / bpm / 4 seconds: 0.125 s at 120 BPM. A swing of 0.33 then delays
    // the odd steps by about 41 ms.
    const double sixteenth = 15.0 / bpm;
    const char* lanes[3] = {pattern.kick, pattern.snare, pattern.hat};
    for (int step = 0;; ++step)
    {
        // Swing delays every second sixteenth by a fraction of a sixteenth.
        double time = 0.05 + step * sixteenth + (step % 2 == 1 ? swing * sixteenth : 0.0);
        time += (random.nextFloat() - 0.5f) * 0.004; // +-2 ms of human timing
        if (time >= trackSeconds)
            break;
        // All lanes of a step share its jittered time, so kick and hat stay together; each hit
        // draws its own gain between 0.5 and 0.8.
        for (int lane = 0; lane < 3; ++lane)
            if (lanes[lane][step % 16] == 'x')
                addAt(track, *drums[lane], (int)(time * sampleRate), 0.5f + 0.3f * random.nextFloat());
    }
    // Halves drums and noise alike, so their balance stays: a noise level of 0.03 ends at 0.015.
    track.applyGain(0.5f);
    return track;
}

// Reads the file back from disk instead of using the buffer, so our detector gets the same 16-bit
// audio as another program given that file. If it cannot be opened, the line is still printed,
// with the tempo of a default result.
void detectAndPrint(const juce::File& file, double bpm)
{
    juce::AudioFormatManager formats;
    zorvan::registerAudioFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    zorvan::BeatDetector detector;
    const auto result = reader != nullptr ? detector.detect(*reader, 0.0) : zorvan::BeatDetector::Result{};
    std::printf("%s\t%.3f\t%.3f\n", file.getFileName().toRawUTF8(), bpm, result.bpm);
    // Sends each line out as soon as its file is done, even when the output is a pipe.
    std::fflush(stdout);
}

// `bpm` is the tempo printed as true, which may differ from the one in the name. A file that
// cannot be written gets no line.
void write(const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio, double bpm)
{
    const auto file = folder.getChildFile(name + ".wav");
    if (zorvan::fixtures::writeWav(file, audio, sampleRate))
        detectAndPrint(file, bpm);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: bench_tempo_set <folder>\n");
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    juce::Logger::setCurrentLogger(nullptr);

    const double clickTempi[] = {60.0, 75.0, 90.0, 100.0, 120.0, 124.0, 128.0, 140.0, 150.0, 174.0, 240.0};
    // Above 200 BPM half the click rate counts as the true tempo: clicks-240.0 is listed with 120,
    // while 174 stays as it is.
    for (const double bpm : clickTempi)
        write(folder, "clicks-" + juce::String(bpm, 1), zorvan::fixtures::clickTrack(bpm, trackSeconds, sampleRate),
              bpm > 200.0 ? bpm / 2.0 : bpm);

    const double synthTempi[] = {70.0, 85.0, 95.5, 110.0, 122.0, 126.0, 128.0, 133.3, 140.0, 160.0, 174.0};
    for (const double bpm : synthTempi)
        write(folder, "synth-" + juce::String(bpm, 1),
              zorvan::fixtures::drumPattern(bpm, trackSeconds, sampleRate, 0.15, 0.03f, 0.2), bpm);

    juce::AudioFormatManager formats;
    zorvan::registerAudioFormats(formats);
    const double kitTempi[] = {72.0,  88.0,  96.0,  104.5, 115.0, 120.0, 124.0,
                               126.0, 128.0, 130.0, 138.0, 145.0, 170.0, 174.0};
    // Runs on across kits and picks pattern, swing and noise for each file. A skipped kit does not
    // advance it, so the kits after it can get other patterns, and with them other file names.
    int seed = 1;
    for (const auto& kit : kits)
    {
        const auto kitFolder = kitsFolder.getChildFile(kit.folder);
        const auto kick = loadSample(formats, kitFolder.getChildFile(kit.kick));
        const auto snare = loadSample(formats, kitFolder.getChildFile(kit.snare));
        const auto hat = loadSample(formats, kitFolder.getChildFile(kit.hat));
        if (kick.getNumSamples() == 0 || snare.getNumSamples() == 0 || hat.getNumSamples() == 0)
        {
            std::fprintf(stderr, "skipping kit %s: a sample is missing\n", kit.folder);
            continue;
        }
        const juce::AudioBuffer<float>* drums[3] = {&kick, &snare, &hat};
        for (const double bpm : kitTempi)
        {
            // Pattern and swing both follow seed % 3: house comes with 0.33, rock with none, break
            // with 0.15. Noise follows seed % 4, from 0.01 to 0.07. Seed 1, the first usable kit
            // at 72 BPM, gives rock, no swing and noise 0.03.
            const auto& pattern = patterns[(size_t)seed % std::size(patterns)];
            const double swing = (seed % 3 == 0) ? 0.33 : (seed % 3 == 1 ? 0.0 : 0.15);
            const float noiseLevel = 0.01f + 0.02f * (float)(seed % 4);
            const auto name = juce::String("kit-") + juce::String(kit.folder).replaceCharacter(' ', '_') + "-" +
                              pattern.name + "-" + juce::String(bpm, 1);
            write(folder, name, sequence(drums, pattern, bpm, swing, noiseLevel, seed), bpm);
            ++seed;
        }
    }
    return 0;
}
