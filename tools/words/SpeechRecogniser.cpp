#include "tools/words/SpeechRecogniser.h"

namespace zorvan::speech
{
void silenceLibraryLog()
{
    pocketsphinxBackEnd::silenceLog();
}

std::unique_ptr<Recogniser> Recogniser::open(const juce::File& model)
{
    // A pocketsphinx model is a folder; a single model file (such as a whisper model)
    // has no back end in this build.
    if (model.isDirectory())
        return pocketsphinxBackEnd::open(model);
    return nullptr;
}
} // namespace zorvan::speech
