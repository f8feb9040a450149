#include "tests/support/Fixtures.h"

#include "engine/formats/AudioFormats.h"
#include "tests/support/Processes.h"

namespace zorvan::fixtures
{
double midiToHz(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

juce::AudioBuffer<float> tone(double frequencyHz, double seconds, double sampleRate, int channels, float amplitude)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(channels, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto value = amplitude * (float)std::sin(juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate);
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
    audio.clear();
    const double beatSeconds = 60.0 / bpm;
    const int clickFrames = (int)(0.02 * sampleRate);
    for (int beat = 0;; ++beat)
    {
        const auto start = (int)std::llround((firstBeatSeconds + beat * beatSeconds) * sampleRate);
        if (start >= frames)
            break;
        for (int i = 0; i < clickFrames && start + i < frames; ++i)
        {
            // A 1 kHz burst with a fast exponential decay: sharp onset, no DC.
            const double t = i / sampleRate;
            const auto value = amplitude * (float)(std::exp(-t * 250.0) * std::sin(juce::MathConstants<double>::twoPi * 1000.0 * t));
            for (int c = 0; c < channels; ++c)
                audio.setSample(c, start + i, value);
        }
    }
    return audio;
}

juce::AudioBuffer<float> chord(const std::vector<int>& midiNotes, double seconds, double sampleRate, int channels,
                               float amplitude)
{
    const int frames = (int)std::llround(seconds * sampleRate);
    juce::AudioBuffer<float> audio(channels, frames);
    audio.clear();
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
            const auto value = 0.2f * (float)std::sin(juce::MathConstants<double>::twoPi * frequencies[stem] * i / sampleRate);
            audio.setSample(2 * stem, i, value);
            audio.setSample(2 * stem + 1, i, value);
        }
    return audio;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

bool convertWithFfmpeg(const juce::File& source, const juce::File& target, const juce::StringArray& extraOutputArguments)
{
    target.getParentDirectory().createDirectory();
    juce::StringArray arguments{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", "-i",
                                source.getFullPathName()};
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
    out.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return reader->read(&out, 0, (int)reader->lengthInSamples, 0, true, true);
}
} // namespace zorvan::fixtures
