#include "app/controllers/MidiOutputs.h"

#include <vector>

namespace zorvan
{
namespace
{
class SystemPort : public MidiOutputs::Port
{
public:
    explicit SystemPort(std::unique_ptr<juce::MidiOutput> openOutput) : output(std::move(openOutput)) {}

    juce::String getName() const override { return output->getName(); }
    void sendNow(const juce::MidiMessage& message) override { output->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class SystemOutputs : public MidiOutputs
{
public:
    juce::Array<juce::MidiDeviceInfo> list() override { return juce::MidiOutput::getAvailableDevices(); }

    std::unique_ptr<Port> open(const juce::String& identifier) override
    {
        auto output = juce::MidiOutput::openDevice(identifier);
        if (output == nullptr)
            return nullptr;
        return std::make_unique<SystemPort>(std::move(output));
    }

    void keepOpen(std::unique_ptr<Port> port) override
    {
        // Never destroyed: nothing of the MIDI system runs at static destruction, and the
        // ports stay reachable from here for the leak checker.
        static auto* kept = new std::vector<std::unique_ptr<Port>>();
        kept->push_back(std::move(port));
    }
};
} // namespace

std::unique_ptr<MidiOutputs> MidiOutputs::createSystem()
{
    return std::make_unique<SystemOutputs>();
}
} // namespace zorvan
