/*
 * Builds a speech recording whose keyword times are known because the code places each piece
 * itself. Every sentence part is synthesised by an outside program, brought to 16 kHz and trimmed,
 * then laid out on a timeline that repeats until the track is long enough. The speech level is
 * measured on the pieces and sets the level of the chord bed mixed under them. The result is
 * written as a WAV file, and a failure on the way leaves a track that is not valid.
 */
#include "tests/support/SpokenTrack.h"

#include "tests/support/Fixtures.h"
#include "tests/support/Processes.h"

namespace zorvan::fixtures
{
namespace
{
constexpr double rate = 16000.0;

struct Sentence
{
    const char* before;
    const char* keyword;
    const char* after;
};

// Everyday words the US English model knows well, one keyword in the middle of each.
constexpr Sentence sentences[] = {
    {"the children played in the", "garden", "until it was dark"},
    {"please put the", "money", "on the kitchen table"},
    {"we drove the old", "truck", "down to the river"},
    {"she wrote a long", "letter", "to her mother"},
};

constexpr double leadIn = 1.0;      // silence before the first sentence
constexpr double pieceGap = 0.06;   // between the pieces of one sentence, as in quick speech
constexpr double sentenceGap = 1.5; // long enough for a voice detector to end an utterance
constexpr double tail = 1.0;

// Cuts both ends of the first channel back to the first and last sample that reach the threshold.
// Silent or empty audio gives an empty buffer, which callers take as failure.
juce::AudioBuffer<float> trimmed(const juce::AudioBuffer<float>& audio)
{
    const int length = audio.getNumSamples();
    const float peak = length > 0 ? audio.getMagnitude(0, 0, length) : 0.0f;
    if (peak <= 0.0f)
        return {};
    const float threshold = peak * 0.02f; // -34 dB under the peak: the ends of the sound, not its breath
    int first = 0, last = length - 1;
    while (first < last && std::abs(audio.getSample(0, first)) < threshold)
        ++first;
    while (last > first && std::abs(audio.getSample(0, last)) < threshold)
        --last;
    juce::AudioBuffer<float> out(1, last - first + 1);
    out.copyFrom(0, 0, audio, 0, first, out.getNumSamples());
    return out;
}
} // namespace

juce::AudioBuffer<float> speak(const juce::String& text, const juce::String& voice, const juce::File& scratchFolder)
{
    scratchFolder.createDirectory();
    const auto raw = scratchFolder.getNonexistentChildFile("speech", ".wav", false);
    const auto resampled = scratchFolder.getNonexistentChildFile("speech-16k", ".wav", false);
    const juce::StringArray command =
        voice == "espeak-ng" ? juce::StringArray{"espeak-ng", "-w", raw.getFullPathName(), text}
                             : juce::StringArray{"flite", "-voice", voice, "-t", text, "-o", raw.getFullPathName()};

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    const bool spoken = runProgram(command).exitCode == 0 && readAudio(raw, audio, sampleRate);
    // A rate less than 1 Hz off counts as right. A failed conversion empties the buffer, which the
    // channel check below turns into an empty result.
    if (spoken && std::abs(sampleRate - rate) >= 1.0)
    {
        // espeak-ng speaks at 22.05 kHz and some flite voices at 8 kHz.
        if (!convertWithFfmpeg(raw, resampled, {"-ar", "16000", "-ac", "1"}) ||
            !readAudio(resampled, audio, sampleRate))
            audio.setSize(0, 0);
    }
    raw.deleteFile();
    resampled.deleteFile();
    if (!spoken || audio.getNumChannels() < 1)
        return {};
    return trimmed(audio);
}

juce::AudioBuffer<float> chordBed(double seconds, double sampleRate, double rms)
{
    auto bed = chord({48, 55, 64}, seconds, sampleRate, 1, 1.0f);
    const double level = bed.getRMSLevel(0, 0, bed.getNumSamples());
    // A bed without sound has level 0 and is left as it is, which avoids a division by zero.
    if (level > 0.0)
        bed.applyGain((float)(rms / level));
    return bed;
}

SpokenTrack writeSpokenTrack(const juce::File& file, const SpokenTrackOptions& options)
{
    SpokenTrack track;
    // For talk.wav this is the folder talk-pieces beside it. It is deleted with all its contents,
    // so nothing else may be kept there.
    const auto scratch = file.getSiblingFile(file.getFileNameWithoutExtension() + "-pieces");

    // Each piece spoken once, then laid out as often as the track repeats.
    struct Piece
    {
        juce::AudioBuffer<float> audio;
        bool keyword;
        juce::String text;
    };
    std::vector<Piece> pieces;
    for (const auto& sentence : sentences)
        for (int part = 0; part < 3; ++part)
        {
            const char* text = part == 0 ? sentence.before : part == 1 ? sentence.keyword : sentence.after;
            auto audio = speak(text, options.voice, scratch);
            // One missing piece gives up the whole track; the one returned has no audio and no
            // file, so isValid() is false.
            if (audio.getNumSamples() == 0)
            {
                scratch.deleteRecursively();
                return track;
            }
            pieces.push_back({std::move(audio), part == 1, text});
        }
    scratch.deleteRecursively();

    struct Placed
    {
        // Points into `pieces`, which must not grow or move once the layout has begun.
        const Piece* piece;
        int at;
    };
    std::vector<Placed> placed;
    double seconds = leadIn;
    do
    {
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const auto& piece = pieces[i];
            const int at = (int)std::llround(seconds * rate);
            placed.push_back({&piece, at});
            const int length = piece.audio.getNumSamples();
            if (piece.keyword)
                track.keywords.push_back({piece.text, at / rate, (at + length - 1) / rate});
            track.words.addTokens(piece.text, " ", {});
            // Counted from the rounded sample position, so rounding errors do not add up. A piece
            // of 24000 samples at 16000 ends at 2.5 s, and the next one in its sentence starts at
            // 2.56 s, sample 40960. Every third piece closes a sentence and gets the long gap.
            seconds = (at + length) / rate + (i % 3 == 2 ? sentenceGap : pieceGap);
        }
    } while (seconds + tail - sentenceGap < options.minimumSeconds);
    // The last sentence's gap is replaced by the tail, as the loop's condition already reckons:
    // 11.5 s after the last gap makes a track of 11 s. With a minimum of 20 s the sentences would
    // go round again.
    seconds += tail - sentenceGap;

    const int length = (int)std::llround(seconds * rate);
    juce::AudioBuffer<float> speech(1, length);
    speech.clear();
    double energy = 0.0;
    int64_t sounding = 0;
    for (const auto& p : placed)
    {
        const auto& audio = p.piece->audio;
        speech.copyFrom(0, p.at, audio, 0, 0, audio.getNumSamples());
        for (int i = 0; i < audio.getNumSamples(); ++i)
            energy += (double)audio.getSample(0, i) * audio.getSample(0, i);
        sounding += audio.getNumSamples();
    }
    // Divided by the samples of the pieces alone, so the pauses do not lower the level; the bed is
    // not mixed in yet.
    track.speechRms = std::sqrt(energy / (double)std::max<int64_t>(1, sounding));

    if (options.bedBelowSpeechDb >= 0.0)
    {
        // Decibels to an amplitude factor: 20 dB below is 0.1, so speech at 0.1 RMS gets a bed at
        // 0.01.
        const auto bed = chordBed(seconds, rate, track.speechRms * std::pow(10.0, -options.bedBelowSpeechDb / 20.0));
        speech.addFrom(0, 0, bed, 0, 0, std::min(length, bed.getNumSamples()));
    }
    const float peak = speech.getMagnitude(0, 0, length);
    // Keeps the mix below full scale so that the 16-bit file does not clip. The speech level is
    // scaled by the same factor and still describes the audio as written: a peak of 1.98 halves
    // both.
    if (peak > 0.99f)
    {
        speech.applyGain(0.99f / peak);
        track.speechRms *= 0.99 / peak;
    }

    track.audio = std::move(speech);
    track.sampleRate = rate;
    track.file = file;
    // Clearing the file makes isValid() false, although the audio stays in the track.
    if (!writeWav(file, track.audio, rate))
        track.file = juce::File();
    return track;
}
} // namespace zorvan::fixtures
