/*
 * Feeds float blocks to one LAME handle and appends the MP3 bytes it releases to the caller's
 * memory block. A block whose rate suits LAME goes straight to encodeFrames(); at other rates it
 * first joins the pending samples and runs through the interpolators, and input they have not used
 * yet waits for the next call. prepare() has to succeed first, because encode() and flush() return
 * without doing anything while the handle is null.
 */
#include "engine/broadcast/Mp3Encoder.h"

#include "engine/foundation/LogNumbers.h"
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zorvan
{
namespace
{
// Discards LAME's own messages; prepare() and encodeFrames() log failures from the return codes
// instead.
void silentReport(const char*, va_list) {}

bool layerThreeCarries(int rate)
{
    return rate == 32000 || rate == 44100 || rate == 48000;
}
} // namespace

Mp3Encoder::Mp3Encoder() = default;

Mp3Encoder::~Mp3Encoder()
{
    closeLame();
}

void Mp3Encoder::closeLame()
{
    if (lame != nullptr)
        lame_close(lame);
    // Clearing the pointer lets reset() and the destructor both close without freeing twice, and
    // makes isOpen() false.
    lame = nullptr;
}

void Mp3Encoder::reset()
{
    closeLame();
    for (int channel = 0; channel < 2; ++channel)
    {
        pending[channel].clear();
        resampled[channel].clear();
        // The interpolators remember the last input samples, which would otherwise bleed into the
        // next stream.
        resamplers[channel].reset();
    }
    mp3Buffer.clear();
}

bool Mp3Encoder::prepare(double sampleRate, int numChannels, int kbps)
{
    reset();
    // Limits the count to 1 or 2, so the two-element arrays are never indexed past their end.
    channelCount = numChannels < 2 ? 1 : 2;
    bitrate = kbps;
    // Zero, negative and NaN rates all fail this test and fall back to 48000.
    inputSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;

    const auto rounded = (int)std::lround(inputSampleRate);
    resampling = !layerThreeCarries(rounded);
    outputSampleRate = resampling ? 48000.0 : inputSampleRate;

    auto* handle = lame_init();
    if (handle == nullptr)
    {
        juce::Logger::writeToLog("mp3: lame_init failed");
        return false;
    }

    lame_set_errorf(handle, silentReport);
    lame_set_debugf(handle, silentReport);
    lame_set_msgf(handle, silentReport);
    lame_set_in_samplerate(handle, (int)outputSampleRate);
    lame_set_out_samplerate(handle, (int)outputSampleRate);
    lame_set_num_channels(handle, channelCount);
    lame_set_mode(handle, channelCount == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(handle, vbr_off);
    lame_set_brate(handle, bitrate);
    lame_set_quality(handle, 2);
    // The tag frame is completed at the start of a file once its length is known, which a live
    // stream cannot do.
    lame_set_bWriteVbrTag(handle, 0);

    // The settings above take effect in this call. On failure the local handle is closed while the
    // member is still null, so the encoder stays closed.
    if (lame_init_params(handle) < 0)
    {
        juce::Logger::writeToLog("mp3: LAME will not take " + juce::String(kbps) + " kbps at " +
                                 shortNumber((int)outputSampleRate) + " Hz");
        lame_close(handle);
        return false;
    }

    bitrate = lame_get_brate(handle);
    lame = handle;

    auto line = "mp3: LAME " + juce::String(get_lame_short_version()) + ", " + juce::String(bitrate) + " kbps CBR, " +
                shortNumber(outputSampleRate) + " Hz, " + (channelCount == 1 ? "mono" : "joint stereo");
    if (resampling)
        line << " (resampled from " << shortNumber(inputSampleRate) << " Hz)";
    juce::Logger::writeToLog(line);
    return true;
}

void Mp3Encoder::encode(const float* const* channels, int numChannels, int numSamples, juce::MemoryBlock& out)
{
    if (numChannels <= 0 || numSamples <= 0 || channels == nullptr || !isOpen())
        return;

    const float* left = channels[0];
    // Mono input serves as both sides, so channels[1] is not read when the caller has just one
    // channel.
    const float* right = numChannels >= 2 ? channels[1] : channels[0];

    if (!resampling)
    {
        encodeFrames(left, right, numSamples, out);
        return;
    }

    const int produced = resamplePending(left, right, numSamples);
    if (produced <= 0)
        return;
    const float* resampledRight = channelCount == 2 ? resampled[1].data() : resampled[0].data();
    encodeFrames(resampled[0].data(), resampledRight, produced, out);
}

// Fills resampled and returns its length per channel, or 0 when too little input is pending. At
// 22050 Hz the ratio is 0.459375, so 100 pending samples give floor(217.69) = 217 outputs.
int Mp3Encoder::resamplePending(const float* left, const float* right, int numSamples)
{
    const double speedRatio = inputSampleRate / outputSampleRate;
    const float* inputs[2] = {left, right};
    for (int channel = 0; channel < channelCount; ++channel)
        pending[channel].insert(pending[channel].end(), inputs[channel], inputs[channel] + numSamples);

    const int available = (int)pending[0].size();
    const int outputCount = (int)std::floor(available / speedRatio);
    if (outputCount <= 0)
        return 0;

    int consumed = 0;
    for (int channel = 0; channel < channelCount; ++channel)
    {
        resampled[channel].resize((size_t)outputCount);
        consumed = resamplers[channel].process(speedRatio, pending[channel].data(), resampled[channel].data(),
                                               outputCount, available, 0);
    }

    // Both channels run with the same ratio, counts and history length, so one consumed value fits
    // both and their pending buffers stay equally long. The clamp keeps the erase inside them.
    consumed = std::clamp(consumed, 0, available);
    for (int channel = 0; channel < channelCount; ++channel)
        pending[channel].erase(pending[channel].begin(), pending[channel].begin() + consumed);
    return outputCount;
}

void Mp3Encoder::encodeFrames(const float* left, const float* right, int numSamples, juce::MemoryBlock& out)
{
    // LAME's documented worst case for one call.
    const size_t needed = (size_t)numSamples + (size_t)(numSamples / 4) + 7200;
    // The buffer only grows: 1152 samples need 1152 + 288 + 7200 = 8640 bytes, and smaller blocks
    // then reuse them.
    if (mp3Buffer.size() < needed)
        mp3Buffer.resize(needed, 0);

    const int result =
        lame_encode_buffer_ieee_float(lame, left, right, numSamples, mp3Buffer.data(), (int)mp3Buffer.size());
    // Zero is normal and means LAME is holding the samples for a later frame.
    if (result > 0)
        out.append(mp3Buffer.data(), (size_t)result);
    else if (result < 0)
        juce::Logger::writeToLog("mp3: LAME refused a block (" + juce::String(result) + ")");
}

void Mp3Encoder::flush(juce::MemoryBlock& out)
{
    if (!isOpen())
        return;
    // A flush may come before any block was encoded, when the buffer is still empty.
    if (mp3Buffer.size() < 7200)
        mp3Buffer.resize(7200, 0);
    const int result = lame_encode_flush(lame, mp3Buffer.data(), (int)mp3Buffer.size());
    if (result > 0)
        out.append(mp3Buffer.data(), (size_t)result);
}
} // namespace zorvan
