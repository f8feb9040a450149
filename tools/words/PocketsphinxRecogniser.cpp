#include "tools/words/SpeechRecogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <cmath>

// The pocketsphinx back end: one decoder over Debian's model layout.
//
// The signal is fed in short blocks as one stream. An utterance ends where the
// decoder's voice detector reports the end of speech, or after 30 s at most, since
// the search holds the whole utterance; the stream is started once, so frame numbers
// (100 per second) count from the start of the audio across utterances. pocketsphinx
// gives one word per segment, which is what the tool wants anyway. It decodes on one
// thread, so the thread count is accepted and unused, and
// it takes no prompt.
namespace zorvan::speech
{
namespace
{
constexpr int framesPerSecond = 100; // pocketsphinx's default frame rate; a frame is 1/100 s
constexpr size_t blockSamples = 1024;
constexpr size_t longestUtteranceSamples = 30 * 16000;
constexpr size_t calibrationSamples = 30 * 16000;

struct ModelParts
{
    juce::File acousticModel; // the folder holding "mdef"
    juce::File languageModel; // "*.lm.bin"; "*-phone.lm.bin" is the phonetic one, not for words
    juce::File dictionary;    // "*.dict"

    bool complete() const
    {
        return acousticModel != juce::File() && languageModel != juce::File() && dictionary != juce::File();
    }
};

ModelParts findParts(const juce::File& folder)
{
    ModelParts parts;
    auto children = folder.findChildFiles(juce::File::findFilesAndDirectories, false);
    children.sort(); // the same choice on every run when a folder holds several of a kind
    for (const auto& child : children)
    {
        const auto name = child.getFileName();
        if (child.isDirectory())
        {
            if (parts.acousticModel == juce::File() && child.getChildFile("mdef").existsAsFile())
                parts.acousticModel = child;
        }
        else if (name.endsWith(".lm.bin") && !name.endsWith("-phone.lm.bin"))
        {
            if (parts.languageModel == juce::File())
                parts.languageModel = child;
        }
        else if (name.endsWith(".dict") && parts.dictionary == juce::File())
        {
            parts.dictionary = child;
        }
    }
    return parts;
}

// Silence, noise and sentence marks ("<s>", "</s>", "<sil>", "[NOISE]", "[SPEECH]")
// are not words.
bool isFiller(const std::string& word)
{
    if (word.size() < 2)
        return false;
    const char first = word.front(), last = word.back();
    return (first == '<' && last == '>') || (first == '[' && last == ']') ||
           (word.rfind("++", 0) == 0 && word.size() > 4 && word.compare(word.size() - 2, 2, "++") == 0);
}

// "read(2)" is the second pronunciation of "read".
std::string withoutVariant(std::string word)
{
    if (word.size() > 3 && word.back() == ')')
    {
        const auto open = word.rfind('(');
        if (open != std::string::npos && open > 0 && open + 2 < word.size() &&
            std::all_of(word.begin() + (long)open + 1, word.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
            word.erase(open);
    }
    return word;
}

class PocketsphinxRecogniser final : public Recogniser
{
public:
    explicit PocketsphinxRecogniser(ps_decoder_t* d) : decoder(d) {}
    ~PocketsphinxRecogniser() override { ps_free(decoder); }

    bool isMultilingual() const override { return false; }
    const std::vector<Segment>& segments() const override { return found; }
    std::string language() const override { return "en"; }

    int run(const std::vector<float>& samples16k, const RunParams& params) override
    {
        found.clear();
        if (!calibrate(samples16k))
            return -1;
        if (ps_start_stream(decoder) < 0 || ps_start_utt(decoder) < 0)
            return -1;

        int16 block[blockSamples];
        const size_t total = samples16k.size();
        size_t inUtterance = 0;
        bool heardSpeech = false;
        int reported = 0;
        for (size_t position = 0; position < total;)
        {
            const size_t count = std::min(blockSamples, total - position);
            toPcm(samples16k.data() + position, count, block);
            if (ps_process_raw(decoder, block, count, FALSE, FALSE) < 0)
                return -1;
            position += count;
            inUtterance += count;

            const bool inSpeech = ps_get_in_speech(decoder) != 0;
            heardSpeech = heardSpeech || inSpeech;
            if ((heardSpeech && !inSpeech) || inUtterance >= longestUtteranceSamples)
            {
                if (!endUtterance() || ps_start_utt(decoder) < 0)
                    return -1;
                inUtterance = 0;
                heardSpeech = false;
            }

            // Every whole percent of the samples fed, each once, even when a block of a
            // short signal passes several.
            const int percent = (int)(position * 100 / total);
            for (; reported < percent; ++reported)
                if (params.progress)
                    params.progress(reported + 1);
        }
        return endUtterance() ? 0 : -1;
    }

private:
    static void toPcm(const float* samples, size_t count, int16* pcm)
    {
        for (size_t i = 0; i < count; ++i)
            pcm[i] = (int16)std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    }

    // The decoder normalises each frame by a running mean of the cepstra, which starts
    // from the model's stock value and only drifts toward the track's own as speech goes
    // by; a first sentence over music, heard through the stock mean, comes out garbled.
    // So the front end alone (feature extraction, no search: cheap) first measures the
    // mean over the sounding frames of the track's opening, and decoding starts from it.
    bool calibrate(const std::vector<float>& samples16k)
    {
        fe_t* frontEnd = ps_get_fe(decoder);
        feat_t* features = ps_get_feat(decoder);
        const int width = fe_get_output_size(frontEnd);
        if (width <= 0 || width != feat_cepsize(features))
            return true; // a model this does not fit: decode as it is
        fe_start_stream(frontEnd);
        if (fe_start_utt(frontEnd) < 0)
            return false;

        constexpr int capacity = 64;
        std::vector<mfcc_t> storage((size_t)capacity * (size_t)width);
        std::vector<mfcc_t*> rows((size_t)capacity);
        for (size_t r = 0; r < rows.size(); ++r)
            rows[r] = storage.data() + r * (size_t)width;
        std::vector<double> sum((size_t)width, 0.0);
        int64_t counted = 0;
        auto add = [&](int32 frames)
        {
            for (int32 f = 0; f < frames; ++f, ++counted)
                for (int k = 0; k < width; ++k)
                    sum[(size_t)k] += rows[(size_t)f][k];
        };

        int16 block[blockSamples];
        const size_t length = std::min(samples16k.size(), calibrationSamples);
        for (size_t position = 0; position < length; position += blockSamples)
        {
            const size_t count = std::min(blockSamples, length - position);
            toPcm(samples16k.data() + position, count, block);
            const int16* remaining = block;
            size_t left = count;
            while (left > 0)
            {
                const size_t before = left;
                int32 frames = capacity, first = 0;
                if (fe_process_frames(frontEnd, &remaining, &left, rows.data(), &frames, &first) < 0)
                    return false;
                add(frames);
                if (frames == 0 && left == before)
                    break;
            }
        }
        int32 frames = 0;
        if (fe_end_utt(frontEnd, rows[0], &frames) < 0)
            return false;
        add(frames);

        if (counted > 0) // a silent opening leaves the stock mean
        {
            std::vector<mfcc_t> mean((size_t)width);
            for (size_t k = 0; k < mean.size(); ++k)
                mean[k] = (mfcc_t)(sum[k] / (double)counted);
            cmn_live_set(features->cmn_struct, mean.data());
        }
        return true;
    }

    bool endUtterance()
    {
        if (ps_end_utt(decoder) < 0)
            return false;
        logmath_t* logMath = ps_get_logmath(decoder);
        for (ps_seg_t* segment = ps_seg_iter(decoder); segment != nullptr; segment = ps_seg_next(segment))
        {
            const char* word = ps_seg_word(segment);
            if (word == nullptr || isFiller(word))
                continue;
            int firstFrame = 0, lastFrame = 0;
            ps_seg_frames(segment, &firstFrame, &lastFrame);
            int32 acoustic = 0, language = 0, backoff = 0;
            const int32 logProbability = ps_seg_prob(segment, &acoustic, &language, &backoff);

            static_assert(framesPerSecond == 100, "segment times are in hundredths of a second");
            Token token;
            token.text = withoutVariant(word);
            token.t0 = firstFrame;
            token.t1 = (int64_t)lastFrame + 1;
            token.probability = (float)logmath_exp(logMath, logProbability);

            Segment one;
            one.text = token.text;
            one.t0 = token.t0;
            one.t1 = token.t1;
            one.tokens.push_back(std::move(token));
            found.push_back(std::move(one));
        }
        return true;
    }

    ps_decoder_t* decoder;
    std::vector<Segment> found;
};
} // namespace

namespace pocketsphinxBackEnd
{
void silenceLog()
{
    err_set_logfp(nullptr);
}

std::unique_ptr<Recogniser> open(const juce::File& modelFolder)
{
    const auto parts = findParts(modelFolder);
    if (!parts.complete())
        return nullptr;

    const auto hmm = parts.acousticModel.getFullPathName().toStdString();
    const auto lm = parts.languageModel.getFullPathName().toStdString();
    const auto dict = parts.dictionary.getFullPathName().toStdString();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-bestpath", "yes", nullptr);
    if (config == nullptr)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder keeps its own reference
    if (decoder == nullptr)
        return nullptr;
    return std::make_unique<PocketsphinxRecogniser>(decoder);
}
} // namespace pocketsphinxBackEnd
} // namespace zorvan::speech
