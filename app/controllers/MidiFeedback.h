#pragma once

#include "app/controllers/MidiOutputs.h"

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zorvan
{
// Lights the buttons, colours the pads and drives the level meters of one connected DJ
// controller through its MIDI output. The first output whose name belongs to a
// supported controller is chosen: the DDJ-SR2 and the Mixtrack Pro FX have tables of
// their own, every other factory model gets a table from its profile's note bindings.
// Twenty times a second each light asks `state` for its action (on above 0.5) and a
// note-on goes out only when a light's value changed.
//
// Timing after every (re)open, in 50 ms ticks:
//
//   tick   0    4    6    7    8   12  ...
//          HB   HB   poll lights HB  HB       HB = heartbeat (DDJ-SR2 and Serato
//                         meters              profiles); lights and meters from tick 7
//
// Threading: message thread only (construction, refreshDevice, the timer, destruction);
// the hooks are called on it.
class MidiFeedback : public juce::Timer
{
public:
    struct Light
    {
        juce::String action;
        int channel = 1;
        int note = 0;
        int last = -1; // the value last sent; -1 when nothing was sent since the table was built
        bool isPad = false;
    };

    MidiFeedback(std::function<float(const juce::String&)> state, std::function<void(int, float&, float&)> levels);
    // The same over another MIDI output layer (tests give a fake one).
    MidiFeedback(std::function<float(const juce::String&)> state, std::function<void(int, float&, float&)> levels,
                 std::unique_ptr<MidiOutputs> outputs);
    // Darkens every lit light and meter; an open output is then left open until the
    // process ends.
    ~MidiFeedback() override;

    // Chooses, opens or closes the output and builds the light table. One enumeration
    // and nothing else when nothing changed, so the owner may call it from its poll.
    void refreshDevice();

    // The ARGB colour a pad action shows, 0 for none. Empty: pads show plain on.
    std::function<unsigned(const juce::String&)> padColour;

    // The pad velocity that shows an ARGB colour on the DDJ-SR2 family.
    static int sr2PadColour(unsigned argb);
    // The colour such a pad shows for an ARGB colour, as ARGB: opaque white for a colour
    // of little saturation, else its hue at saturation 0.85 and full brightness.
    static juce::uint32 sr2PadRgb(unsigned argb);

    // One tick: heartbeat and keep-alive, then (from the seventh tick after an open) the
    // changed lights and meters. The timer calls it 20 times a second; tests call it
    // directly after stopTimer().
    void timerCallback() override;

    // What was chosen and built, for tests and diagnostics.
    const juce::String& getKind() const { return kind; }
    const std::vector<Light>& getLights() const { return lights; }
    bool isOutputOpen() const { return output != nullptr; }
    int getMeterCount() const { return meterController >= 0 ? meterCount : 0; }
    bool sendsHeartbeat() const { return heartbeat; }
    bool sendsKeepAlive() const { return keepAlive; }
    bool showsPadColours() const { return padColours; }

private:
    void buildSr2Table();
    void buildMixtrackTable();
    void buildProfileTable(const juce::String& model);
    void setMeters(int controller, int fullScale, int count, int bonus);
    void sendMixtrackHandshake();
    void sendMeters();
    void darkenAll();

    void send(const juce::MidiMessage& message);

    std::function<float(const juce::String&)> state;
    std::function<void(int, float&, float&)> levels;

    std::unique_ptr<MidiOutputs> outputs;
    std::unique_ptr<MidiOutputs::Port> output;
    juce::String outputIdentifier;

    std::vector<Light> lights;
    int ticks = 0;
    juce::String kind; // "sr2", "mtpfx", "profile" or empty
    juce::String model;

    bool heartbeat = false;
    bool keepAlive = false;
    bool padColours = false;
    int onValue = 127;
    int offValue = 0;

    std::array<int, 4> lastMeters{-1, -1, -1, -1};
    int meterController = -1; // -1: no meters
    int meterFullScale = 127;
    int meterCount = 0;
    int clipBonus = 0;
};
} // namespace zorvan
