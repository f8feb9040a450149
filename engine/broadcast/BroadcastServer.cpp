/*
 * Carries the broadcast bus from the audio callback to network listeners through a ring of 16-bit
 * samples. write converts and queues; run drains the ring in bounded passes, sends the samples to
 * WAV clients and, when something needs MP3, passes them through feedEncoder to MP3 clients,
 * segments and destinations. start and stop bracket the thread: state is reset before running
 * becomes true, and torn down only after writes have drained and the thread has ended. Lost audio
 * is counted in write and logged by run.
 */
#include "engine/broadcast/BroadcastServer.h"

#include "engine/foundation/LogNumbers.h"
#include "engine/foundation/StopAndJoin.h"
#include <cmath>
#include <fcntl.h>
#include <sstream>
#include <thread>

namespace zorvan
{
namespace
{
} // namespace

// Buffers get their full size here, so write() and the loop's copies never have to grow them.
BroadcastServer::BroadcastServer()
    : juce::Thread("zorvan broadcast"), fifoBuffer((size_t)fifoSamples), passSamples((size_t)maxFramesPerPass * 2)
{
    for (auto& input : encoderInput)
        input.resize((size_t)maxFramesPerPass);
}

BroadcastServer::~BroadcastServer()
{
    // The thread uses the members, so it has to end before they are destroyed.
    stop();
}

bool BroadcastServer::start(double newSampleRate, int numChannels, int portNumber)
{
    stop();

    // Written as a negated comparison so that a NaN rate is rejected too.
    if (!(newSampleRate > 0.0) || numChannels < 1)
        return false;

    // Two conversion buffers: one or two channels.
    jassert(numChannels <= 2);
    sampleRate = newSampleRate;
    channelCount = juce::jlimit(1, 2, numChannels);
    port = portNumber;

    listener = std::make_unique<juce::StreamingSocket>();
    if (!juce::isPositiveAndBelow(portNumber, 65536) || !listener->createListener(portNumber))
    {
        juce::Logger::writeToLog("broadcast: cannot listen on port " + juce::String(portNumber));
        listener.reset();
        return false;
    }
    // With port 0 the system picks the port; the URLs need the real number.
    if (portNumber == 0)
        port = listener->getBoundPort();
    // Accepting must never block the loop, even for a connection the peer already reset.
    const int listenerHandle = listener->getRawSocketHandle();
    ::fcntl(listenerHandle, F_SETFL, ::fcntl(listenerHandle, F_GETFL, 0) | O_NONBLOCK);

    // A failed encoder does not fail the start: the WAV stream works without it, and HLS is turned
    // off below.
    if (!encoder.prepare(sampleRate, channelCount, bitrate))
        juce::Logger::writeToLog("broadcast: no MP3 encoder - PCM only");
    hlsActive = encoder.isOpen() && hlsEnabled;

    segments.clear();
    segmentBeingFilled.reset();
    segmentByteCount = 0;
    nextSequence = 0;
    // Resetting the FIFO is not thread-safe. Here running is still false and stop() has waited for
    // writes in flight, so neither side is using it.
    fifo.reset();
    droppedSamples.store(0);

    // Set after the format and FIFO are ready, because write() may use both as soon as it sees
    // true.
    running.store(true);
    startThread(juce::Thread::Priority::high);

    juce::Logger::writeToLog("broadcast: serving " + getStreamUrl() + " (" + shortNumber(sampleRate) + " Hz, " +
                             juce::String(channelCount) + " ch, 16-bit PCM)");
    if (encoder.isOpen())
        juce::Logger::writeToLog("broadcast: " + getMp3Url() + " at " + juce::String(encoder.getBitrate()) + " kbps");
    if (hlsActive)
        juce::Logger::writeToLog("broadcast: " + getHlsUrl() + " in " + juce::String((int)segmentSeconds) +
                                 " s segments");
    return true;
}

void BroadcastServer::stop()
{
    // Makes a repeated call, or one after a failed start, return without touching anything.
    if (!running.load() && listener == nullptr)
        return;

    running.store(false);
    // A write() that saw the server running may still be filling the FIFO; start()
    // resets it next, so let that write finish first.
    while (writesInFlight.load() != 0)
        std::this_thread::yield();

    // The flag is raised before the wake-up, so a loop woken from its wait sees it and leaves.
    signalThreadShouldExit();
    notify();
    zorvan::stopAndJoin(*this);

    // From here on the server thread has ended, so its sockets, encoder and segments can be
    // released on this thread.
    closeAllConnections();
    listener.reset();

    closeAllDestinations("stopped");

    encoder.reset();
    segments.clear();
    segmentBeingFilled.reset();
    segmentByteCount = 0;

    juce::Logger::writeToLog("broadcast: stopped");
}

juce::String BroadcastServer::getStreamUrl() const
{
    // Takes the first IPv4 address that is not loopback, so other devices can reach the URL;
    // without a network it falls back to loopback.
    for (const auto& address : juce::IPAddress::getAllAddresses(false))
    {
        const auto text = address.toString();
        if (!address.isNull() && text != "127.0.0.1")
            return "http://" + text + ":" + juce::String(port) + "/";
    }
    return "http://127.0.0.1:" + juce::String(port) + "/";
}

juce::int16 BroadcastServer::toSixteenBit(float sample) noexcept
{
    // A sample that is not a number must not reach a listener as noise or as undefined
    // conversion: it becomes silence.
    if (!std::isfinite(sample))
        return 0;
    if (sample < -1.0f)
        return -32767;
    // The cast truncates: 0.5 becomes 16383. Both ends are limited to 32767 in size, so the scale
    // is symmetric.
    return (juce::int16)(std::min(sample, 1.0f) * 32767.0f);
}

void BroadcastServer::write(const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0 || channels == nullptr || !running.load())
        return;

    // The count goes up before running is read again. stop() clears running first and then waits
    // for zero, so a write either sees false here or is waited for.
    writesInFlight.fetch_add(1);
    if (running.load())
    {
        const int frameSize = channelCount;
        // Rounded down to whole frames, or a partly stored frame would swap left and right from
        // then on. An empty FIFO has 1048575 free, which becomes 1048574 in stereo.
        const int freeSpace = fifo.getFreeSpace() / frameSize * frameSize;
        const int wanted = numSamples * frameSize;
        // When space runs out the start of the block is kept and its end is dropped and counted.
        if (wanted > freeSpace)
            droppedSamples.fetch_add(wanted - freeSpace);
        const int toWrite = std::min(wanted, freeSpace);

        if (toWrite > 0)
        {
            const auto scope = fifo.write(toWrite);
            const auto fill = [&](int start, int size, int offsetInWrite)
            {
                for (int i = 0; i < size; ++i)
                {
                    // Counts on across the wrap of the ring. If the first region holds 3 stereo
                    // samples, the second starts at index 3, which is frame 1, channel 1.
                    const int sampleIndex = offsetInWrite + i;
                    const int frame = sampleIndex / frameSize;
                    const int channel = sampleIndex % frameSize;
                    // A channel the caller lacks is taken from channel 0, so a mono source fills
                    // both sides.
                    const float* source =
                        (channel < numChannels && channels[channel] != nullptr) ? channels[channel] : channels[0];
                    fifoBuffer[(size_t)(start + i)] = source != nullptr ? toSixteenBit(source[frame]) : 0;
                }
            };
            fill(scope.startIndex1, scope.blockSize1, 0);
            fill(scope.startIndex2, scope.blockSize2, scope.blockSize1);
        }
    }
    writesInFlight.fetch_sub(1);
}

void BroadcastServer::run()
{
    bool backlog = false;
    while (!threadShouldExit())
    {
        // The 40 ms wait paces an idle loop; audio left over from a capped pass goes on at once.
        waitForActivity(backlog ? 0 : 40);
        acceptNewClients();
        readPendingRequests();
        flushAnswers();
        flushClients();

        // The empty block lets connections progress even while no audio arrives.
        if (anyDestinationBusy())
            serviceDestinations({});

        reportDroppedAudio();

        // The cap matches the size of passSamples and encoderInput; whatever remains sets backlog,
        // and the next pass skips its wait.
        const int framesAvailable = fifo.getNumReady() / channelCount;
        const int framesReady = std::min(framesAvailable, maxFramesPerPass);
        backlog = framesAvailable > framesReady;
        if (framesReady < 1)
        {
            wait(10);
            continue;
        }

        const int samples = framesReady * channelCount;
        const auto scope = fifo.read(samples);
        // The ready samples may wrap round the end of the ring, so two pieces are joined into one
        // run. The FIFO space is released when scope ends, after this pass has sent and encoded.
        std::copy_n(fifoBuffer.data() + scope.startIndex1, scope.blockSize1, passSamples.data());
        std::copy_n(fifoBuffer.data() + scope.startIndex2, scope.blockSize2, passSamples.data() + scope.blockSize1);

        // Host byte order is little-endian on every supported machine, as WAV wants.
        sendToClients(passSamples.data(), (size_t)samples * sizeof(juce::int16), wavClient);

        if (encoderNeeded())
            feedEncoder(passSamples.data(), framesReady);
    }
}

void BroadcastServer::reportDroppedAudio()
{
    // Reading and clearing in one step keeps drops that arrive meanwhile for the next report. The
    // count is in samples: 96000 in stereo at 48 kHz is 1.00 s.
    const int dropped = droppedSamples.exchange(0);
    if (dropped <= 0)
        return;
    const double seconds = dropped / (channelCount * sampleRate);
    juce::Logger::writeToLog("broadcast: DROPPED " + juce::String(seconds, 2) +
                             " s of audio - the network or the encoder fell behind");
}

bool BroadcastServer::encoderNeeded() const
{
    // HLS keeps the encoder running without listeners, since its segments must already exist when
    // a player asks.
    return mp3ListenerCount.load() > 0 || hlsActive || anyDestinationBusy();
}

void BroadcastServer::feedEncoder(const juce::int16* samples, int frames)
{
    if (frames <= 0 || !encoder.isOpen())
        return;

    // Splits the interleaved samples into one float buffer per channel; 16384 becomes 0.5. frames
    // must not exceed maxFramesPerPass, which run() ensures.
    for (int channel = 0; channel < channelCount; ++channel)
        for (int i = 0; i < frames; ++i)
            encoderInput[channel][(size_t)i] = samples[i * channelCount + channel] * (1.0f / 32768.0f);

    // The encoder is always given two inputs, so mono passes the same buffer twice.
    const float* inputs[2] = {encoderInput[0].data(),
                              channelCount > 1 ? encoderInput[1].data() : encoderInput[0].data()};
    encodedBlock.setSize(0);
    encoder.encode(inputs, 2, frames, encodedBlock);
    // No output from this call means there is nothing to pass on in this pass.
    if (encodedBlock.getSize() == 0)
        return;

    sendToClients(encodedBlock.getData(), encodedBlock.getSize(), mp3Client);
    appendToSegment(encodedBlock);
    serviceDestinations(encodedBlock);
}
} // namespace zorvan
