/*
 * Synthesises the audio that tests feed to the application, and moves audio to and from files.
 * Each generator turns seconds into a rounded frame count, fills a buffer and returns it; the
 * randomness comes from generators with given seeds, so equal arguments give equal samples. The
 * drum loop is built in layers: a noise or silent bed first, then hits mixed on top. The file
 * helpers report failure through their bool result instead of failing the test themselves, so
 * callers have to check it.
 */
#include "tests/support/Fixtures.h"

#include "engine/formats/AudioFormats.h"
#include "tests/support/Processes.h"

namespace zorvan::fixtures
{
double midiToHz(int midiNote)
{
    // Note 69 is the 440 Hz reference and twelve semitones double the frequency: note 57 gives 440
    // * 2^-1 = 220 Hz.
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

juce::AudioBuffer<float> tone(double frequencyHz, double seconds, double sampleRate, int channels, float amplitude)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(channels, frames);
    for (int i = 0; i < frames; ++i)
    {
        // The phase is computed from the frame index rather than summed up, so rounding errors do
        // not build up over a long tone.
        const auto value =
            amplitude * (float)std::sin(juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            audio.setSample(c, i, value);
    }
    return audio;
}

juce::AudioBuffer<float> clickTrack(double bpm, double seconds, double sampleRate, double firstBeatSeconds,
                                    int channels, float amplitude)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(channels, frames);
    // JUCE leaves the samples of a new buffer undefined, and the loop below writes only the
    // clicks, so the gaps between them must be zeroed here.
    audio.clear();
    const double beatSeconds = 60.0 / bpm;
    // 20 ms, or 882 frames at 44100 Hz. By then the envelope has fallen to exp(-5), below 1 % of
    // its start, so the cut is not heard as a second click.
    const int clickFrames = (int)(0.02 * sampleRate);
    // The loop has no bound of its own: it ends at the first click that would start at or after
    // the end, which needs a positive bpm.
    for (int beat = 0;; ++beat)
    {
        // Each start is rounded from the exact beat time, so errors do not add up. At 120 bpm and
        // 44100 Hz, beat 3 starts at 1.5 s, frame 66150.
        const auto start = (int)std::llround((firstBeatSeconds + beat * beatSeconds) * sampleRate);
        if (start >= frames)
            break;
        for (int i = 0; i < clickFrames && start + i < frames; ++i)
        {
            // A 1 kHz burst with a fast exponential decay: sharp onset, no DC.
            const double t = i / sampleRate;
            const auto value =
                amplitude * (float)(std::exp(-t * 250.0) * std::sin(juce::MathConstants<double>::twoPi * 1000.0 * t));
            for (int c = 0; c < channels; ++c)
                audio.setSample(c, start + i, value);
        }
    }
    return audio;
}

namespace
{
// Adds a drum hit at startFrame. The kick is a falling sine sweep, the snare a tone
// plus noise, the hat differentiated (bright) noise with a short decay.
enum class DrumHit
{
    kick,
    snare,
    hat
};

void addDrumHit(juce::AudioBuffer<float>& audio, DrumHit hit, int startFrame, double sampleRate, juce::Random& random)
{
    const double decaySeconds = hit == DrumHit::kick ? 0.25 : hit == DrumHit::snare ? 0.15 : 0.03;
    // Four decay times, where the envelope is down to exp(-4), about 2 %: a kick runs for 1 s, a
    // snare for 0.6 s and a hat for 0.12 s.
    const int length = (int)(decaySeconds * 4.0 * sampleRate);
    double phase = 0.0;
    float previousNoise = 0.0f;
    for (int i = 0; i < length && startFrame + i < audio.getNumSamples(); ++i)
    {
        // A hit that starts before the buffer loses its first frames. They draw no random numbers
        // and do not advance the kick's phase.
        if (startFrame + i < 0)
            continue;
        const double t = i / sampleRate;
        const double envelope = std::exp(-t / decaySeconds);
        // Drawn for the kick too, which does not use it, so the order and length of all earlier
        // hits decide the noise a later hit gets.
        const float white = random.nextFloat() * 2.0f - 1.0f;
        double value = 0.0;
        switch (hit)
        {
        case DrumHit::kick:
            // The frequency falls from 120 Hz towards 50 Hz, so the phase is summed frame by
            // frame; multiplying the current frequency by t would give a different sweep.
            phase += juce::MathConstants<double>::twoPi * (50.0 + 70.0 * std::exp(-t / 0.04)) / sampleRate;
            value = 0.9 * std::sin(phase);
            break;
        case DrumHit::snare:
            value = 0.25 * std::sin(juce::MathConstants<double>::twoPi * 180.0 * t) + 0.45 * white;
            break;
        case DrumHit::hat:
            // The difference between neighbouring noise samples weakens low frequencies, which
            // leaves the bright part.
            value = 0.3 * (white - previousNoise);
            break;
        }
        previousNoise = white;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.addSample(c, startFrame + i, (float)(value * envelope));
    }
}
} // namespace

juce::AudioBuffer<float> drumPattern(double bpm, double seconds, double sampleRate, double swing, float noiseAmplitude,
                                     double firstBeatSeconds, int channels)
{
    // noise() fills its whole buffer, while the plain buffer starts undefined and is cleared
    // below. The bed's seed is separate from that of the hits, so turning the noise on leaves the
    // hits' own samples as they were.
    auto audio = noiseAmplitude > 0.0f ? noise(seconds, sampleRate, channels, noiseAmplitude, 7)
                                       : juce::AudioBuffer<float>(channels, (int)std::llround(seconds * sampleRate));
    if (noiseAmplitude <= 0.0f)
        audio.clear();
    juce::Random random(11);
    const double beatSeconds = 60.0 / bpm;
    for (int beat = 0;; ++beat)
    {
        const double beatTime = firstBeatSeconds + beat * beatSeconds;
        if (beatTime * sampleRate >= audio.getNumSamples())
            break;
        const auto at = [&](double time) { return (int)std::llround(time * sampleRate); };
        addDrumHit(audio, beat % 2 == 0 ? DrumHit::kick : DrumHit::snare, at(beatTime), sampleRate, random);
        addDrumHit(audio, DrumHit::hat, at(beatTime), sampleRate, random);
        // With swing 0 the hat falls halfway between beats. At 120 bpm a swing of 0.2 moves it
        // from 0.25 s to 0.5 * 0.5 * 1.2 = 0.3 s after the beat. A hit past the end adds nothing.
        addDrumHit(audio, DrumHit::hat, at(beatTime + beatSeconds * 0.5 * (1.0 + swing)), sampleRate, random);
    }
    return audio;
}

juce::AudioBuffer<float> chord(const std::vector<int>& midiNotes, double seconds, double sampleRate, int channels,
                               float amplitude)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(channels, frames);
    audio.clear();
    // Sharing the amplitude keeps the sum within it even when all peaks meet: three notes at 0.6
    // get 0.2 each. An empty list gives silence instead of a division by zero.
    const float each = midiNotes.empty() ? 0.0f : amplitude / (float)midiNotes.size();
    for (const int note : midiNotes)
    {
        const double hz = midiToHz(note);
        for (int i = 0; i < frames; ++i)
        {
            const auto value = each * (float)std::sin(juce::MathConstants<double>::twoPi * hz * i / sampleRate);
            for (int c = 0; c < channels; ++c)
                audio.addSample(c, i, value);
        }
    }
    return audio;
}

juce::AudioBuffer<float> noise(double seconds, double sampleRate, int channels, float amplitude, int seed)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(channels, frames);
    juce::Random random(seed);
    // Channels are filled one after another from a single generator, so they differ from each
    // other, and the first channel does not depend on how many follow.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample(c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}

juce::AudioBuffer<float> eightChannelStems(double seconds, double sampleRate)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(8, frames);
    const double frequencies[4] = {100.0, 200.0, 400.0, 800.0};
    for (int stem = 0; stem < 4; ++stem)
        for (int i = 0; i < frames; ++i)
        {
            const auto value =
                0.2f * (float)std::sin(juce::MathConstants<double>::twoPi * frequencies[stem] * i / sampleRate);
            // Both channels of a pair get the same samples: stem 2 puts 400 Hz on channels 4 and
            // 5.
            audio.setSample(2 * stem, i, value);
            audio.setSample(2 * stem + 1, i, value);
        }
    return audio;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created. On failure the unique_ptr still
    // owns the stream and frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

bool convertWithFfmpeg(const juce::File& source, const juce::File& target,
                       const juce::StringArray& extraOutputArguments)
{
    target.getParentDirectory().createDirectory();
    juce::StringArray arguments{"ffmpeg", "-nostdin", "-hide_banner", "-v",
                                "error",  "-y",       "-i",           source.getFullPathName()};
    // ffmpeg applies options to the file that follows them, so these must stand between the input
    // and the target to act on the output.
    arguments.addArray(extraOutputArguments);
    arguments.add(target.getFullPathName());
    const auto result = runProgram(arguments, 120000);
    return result.exitCode == 0 && target.existsAsFile();
}

bool readAudio(const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return false;
    // Both outputs are set only once a reader exists; for a file that cannot be opened they keep
    // their old values. The length is cast to int, so the file must have fewer than 2^31 frames.
    out.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return reader->read(&out, 0, (int)reader->lengthInSamples, 0, true, true);
}
} // namespace zorvan::fixtures
