#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The speech recogniser as zorvan-words sees it: open a model, run it over 16 kHz mono
// samples, read back one-word segments with their times. Each recognition library is
// one back end behind this interface, so the tool itself never names a library.
//
// Threading: one thread owns a recogniser; the progress function is called on that
// thread, from inside run().
namespace zorvan::speech
{
// Turns the recognition libraries' own diagnostic output off (they write to standard
// error by default, which would bury the tool's failure lines).
void silenceLibraryLog();

struct Token
{
    std::string text; // UTF-8, as the library gives it
    int64_t t0 = 0;   // hundredths of a second from the start of the audio
    int64_t t1 = 0;
    float probability = 0.0f;
};

struct Segment
{
    std::string text; // UTF-8, as the library gives it (possibly with spaces around)
    int64_t t0 = 0;   // hundredths of a second from the start of the audio
    int64_t t1 = 0;
    std::vector<Token> tokens;
};

struct RunParams
{
    int threads = 1;
    bool printProgress = false;
    bool printRealtime = false;
    bool noContext = true;
    bool noTimestamps = false;
    bool tokenTimestamps = true;
    int maxLen = 1; // longest segment in words; 1 gives one word per segment
    bool splitOnWord = true;
    std::string initialPrompt;   // text that primes the recogniser, when it can use one
    std::string language = "en"; // a language code, or "auto" to detect it
    bool detectLanguage = false; // detect only, without transcribing

    // Called with the progress in whole percent (0..100) while run() works.
    std::function<void(int percent)> progress;
};

class Recogniser
{
public:
    // Opens a model: a pocketsphinx model folder (an acoustic-model subfolder holding
    // "mdef", a "*.lm.bin" language model and a "*.dict" dictionary). Null when no back
    // end of this build can load it.
    static std::unique_ptr<Recogniser> open(const juce::File& model);

    virtual ~Recogniser() = default;

    // True when the model transcribes more than one language.
    virtual bool isMultilingual() const = 0;

    // Recognises the whole signal (16000 samples per second, mono). 0 on success.
    virtual int run(const std::vector<float>& samples16k, const RunParams& params) = 0;

    // The segments of the last run, in time order.
    virtual const std::vector<Segment>& segments() const = 0;

    // The language the last run transcribed, as a code.
    virtual std::string language() const = 0;
};

// The back ends. open() asks each in turn; a new library is one more entry here.
namespace pocketsphinxBackEnd
{
void silenceLog();
std::unique_ptr<Recogniser> open(const juce::File& modelFolder); // null when it cannot load it
} // namespace pocketsphinxBackEnd
} // namespace zorvan::speech
