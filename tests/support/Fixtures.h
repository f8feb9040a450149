#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Small, deterministic audio fixtures generated at test time. Nothing large is
// committed: every test builds what it needs into its own temporary folder.
namespace zorvan::fixtures
{
// A sine tone (same on every channel).
juce::AudioBuffer<float> tone(double frequencyHz, double seconds, double sampleRate, int channels = 2,
                              float amplitude = 0.5f);

// Short decaying clicks on every beat, starting at firstBeatSeconds (silence before).
juce::AudioBuffer<float> clickTrack(double bpm, double seconds, double sampleRate, double firstBeatSeconds = 0.0,
                                    int channels = 2, float amplitude = 0.8f);

// A synthetic drum loop: kick on beats 1 and 3, snare on 2 and 4, a closed hi-hat on
// every eighth note (the off-beat eighths delayed by `swing` times an eighth note),
// starting at firstBeatSeconds (silence before), over deterministic white noise of
// noiseAmplitude.
juce::AudioBuffer<float> drumPattern(double bpm, double seconds, double sampleRate, double swing = 0.0,
                                     float noiseAmplitude = 0.0f, double firstBeatSeconds = 0.0, int channels = 2);

// Equal-amplitude sines at the given MIDI notes.
juce::AudioBuffer<float> chord(const std::vector<int>& midiNotes, double seconds, double sampleRate, int channels = 2,
                               float amplitude = 0.6f);

// Deterministic white noise (fixed seed).
juce::AudioBuffer<float> noise(double seconds, double sampleRate, int channels = 2, float amplitude = 0.3f,
                               int seed = 1);

// An eight-channel stem layout: channel pair s carries a tone of its own frequency
// (drums 100 Hz, bass 200 Hz, other 400 Hz, vocals 800 Hz by default).
juce::AudioBuffer<float> eightChannelStems(double seconds, double sampleRate);

double midiToHz(int midiNote);

// Writes a buffer as PCM WAV. True on success.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 16);

// Converts a file with the system ffmpeg (e.g. to MP3, FLAC or WMA, picked by the
// target's extension), passing any extra output arguments. True when ffmpeg exits 0
// and the target exists.
bool convertWithFfmpeg(const juce::File& source, const juce::File& target,
                       const juce::StringArray& extraOutputArguments = {});

// Reads a whole audio file through the application's format registry.
bool readAudio(const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate);
} // namespace zorvan::fixtures
