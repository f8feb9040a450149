#pragma once

#include <jack/jack.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace zorvan::testkit
{
// A JACK client with one input port per channel that records a fixed number of frames
// of whatever is connected to it, so a test can hear what a program sends to its JACK
// device. The server is the one JACK_DEFAULT_SERVER names.
//
// Threading: the owner's thread for everything but the process callback, which runs on
// JACK's thread and only copies into the buffer sized up front.
class JackRecorder
{
public:
    JackRecorder() = default;
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    // Registers the client and its ports and activates it; false (with the reason in
    // lastError) when the server will not take it.
    bool open(const juce::String& clientName, int channels, int capacityFrames);

    // Full names of the server's output ports whose names match the regular expression.
    juce::StringArray outputPorts(const juce::String& pattern) const;

    // Connects sources[i] to this recorder's port i.
    bool connect(const juce::StringArray& sources);

    // Starts filling the buffer from the next cycle; waits up to timeoutMs for it to fill.
    bool record(int timeoutMs);

    double sampleRate() const;
    const juce::AudioBuffer<float>& recording() const { return frames; }
    juce::String lastError;

private:
    static int processCallback(jack_nframes_t count, void* self);
    void process(jack_nframes_t count);

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
    juce::AudioBuffer<float> frames;
    std::atomic<bool> armed{false};
    std::atomic<int> written{0};
};
} // namespace zorvan::testkit
