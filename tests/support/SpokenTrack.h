#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

// Spoken audio with known word times, for the tests of speech recognition (the word
// tool and the application's word detector). The speech comes from Debian's speech
// synthesisers (flite, or espeak-ng for comparison), run at test time.
namespace zorvan::fixtures
{
struct SpokenKeyword
{
    juce::String word;  // lower case, as a recogniser spells it
    double start = 0.0; // seconds from the start of the track: first and last audible sample
    double end = 0.0;
};

struct SpokenTrackOptions
{
    juce::String voice = "rms";     // a flite voice (rms, kal16, awb, slt) or "espeak-ng"
    double bedBelowSpeechDb = 20.0; // chord bed level under the speech's level; negative: no bed
    double minimumSeconds = 0.0;    // the four sentences again and again until the track is this long
};

struct SpokenTrack
{
    juce::File file;                // 16 kHz mono 16-bit WAV
    juce::AudioBuffer<float> audio; // the same, one channel
    double sampleRate = 16000.0;
    std::vector<SpokenKeyword> keywords; // one per sentence, in time order
    juce::StringArray words;             // every word spoken, in order, lower case
    double speechRms = 0.0;              // level of the speech where it sounds

    bool isValid() const { return audio.getNumSamples() > 0 && file.existsAsFile(); }
};

// Four sentences, each joined from separately spoken pieces (before, keyword, after)
// trimmed of silence, at known offsets with pauses between the sentences, over a chord
// bed, written to `file`. Keyword times are exact to the sample. An invalid track when
// the synthesiser is missing or fails.
SpokenTrack writeSpokenTrack(const juce::File& file, const SpokenTrackOptions& options = {});

// One text spoken whole with the given voice, trimmed of silence: 16 kHz mono. Empty on
// failure. Scratch files go beside `scratchFolder`'s contents and are removed.
juce::AudioBuffer<float> speak(const juce::String& text, const juce::String& voice, const juce::File& scratchFolder);

// A soft chord (C3, G3, E4) at the given RMS level, mono.
juce::AudioBuffer<float> chordBed(double seconds, double sampleRate, double rms);
} // namespace zorvan::fixtures
