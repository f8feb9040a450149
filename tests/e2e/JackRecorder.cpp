/*
 * Captures live audio from a JACK graph into a buffer sized before the client goes live. The order
 * is open, which registers the ports and activates the client, then connect, which wires sources
 * onto those ports, then record, which arms the process callback and polls until the buffer is
 * full. The two threads meet in two atomics: armed gates the copying, and written is both the
 * callback's append position and the poller's progress count.
 */
#include "tests/e2e/JackRecorder.h"

#include <algorithm>

namespace zorvan::testkit
{
JackRecorder::~JackRecorder()
{
    // Null when open was not called or got no client. A client whose ports or activation failed is
    // still held and is closed here.
    if (client == nullptr)
        return;
    jack_deactivate(client);
    jack_client_close(client);
}

bool JackRecorder::open(const juce::String& clientName, int channels, int capacityFrames)
{
    frames.setSize(channels, capacityFrames);
    frames.clear();
    jack_status_t status{};
    // JackNoStartServer makes an absent server an error here instead of launching one.
    client = jack_client_open(clientName.toRawUTF8(), JackNoStartServer, &status);
    if (client == nullptr)
    {
        lastError = "no JACK server (status " + juce::String((int)status) + ")";
        return false;
    }
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto name = "in_" + juce::String(channel + 1);
        auto* port = jack_port_register(client, name.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (port == nullptr)
        {
            lastError = "could not register " + name;
            return false;
        }
        ports.push_back(port);
    }
    // The callback is set and the port list complete before activation, because process walks
    // ports without a lock.
    jack_set_process_callback(client, processCallback, this);
    if (jack_activate(client) != 0)
    {
        lastError = "could not activate the client";
        return false;
    }
    return true;
}

juce::StringArray JackRecorder::outputPorts(const juce::String& pattern) const
{
    juce::StringArray names;
    if (client == nullptr)
        return names;
    if (const char** found = jack_get_ports(client, pattern.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (const char** name = found; *name != nullptr; ++name)
            names.add(*name);
        // The array belongs to the caller and is released with JACK's own function; it is null
        // when nothing matches.
        jack_free(found);
    }
    return names;
}

bool JackRecorder::connect(const juce::StringArray& sources)
{
    if (client == nullptr || sources.size() > (int)ports.size())
        return false;
    for (int i = 0; i < sources.size(); ++i)
        if (jack_connect(client, sources[i].toRawUTF8(), jack_port_name(ports[(size_t)i])) != 0)
        {
            lastError = "could not connect " + sources[i];
            return false;
        }
    return true;
}

bool JackRecorder::record(int timeoutMs)
{
    written.store(0);
    armed.store(true);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (written.load() < frames.getNumSamples())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            lastError = "only " + juce::String(written.load()) + " frames arrived";
            return false;
        }
        juce::Thread::sleep(20);
    }
    return true;
}

double JackRecorder::sampleRate() const
{
    return client != nullptr ? (double)jack_get_sample_rate(client) : 0.0;
}

int JackRecorder::processCallback(jack_nframes_t count, void* self)
{
    static_cast<JackRecorder*>(self)->process(count);
    return 0;
}

void JackRecorder::process(jack_nframes_t count)
{
    if (!armed.load())
        return;
    const int start = written.load();
    // The last cycle is cut to fit: with 144000 frames of room and blocks of 512, 281 cycles fill
    // 143872 and the next gives only 128.
    const int take = std::min((int)count, frames.getNumSamples() - start);
    if (take <= 0)
        return;
    for (size_t channel = 0; channel < ports.size(); ++channel)
    {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(ports[channel], count));
        frames.copyFrom((int)channel, start, samples, take);
    }
    // Stored after every channel is copied, so a count seen by record covers samples that are
    // already in the buffer.
    written.store(start + take);
}
} // namespace zorvan::testkit
