#pragma once

#include "engine/broadcast/BroadcastServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zorvan
{
// The editor of the outbound broadcast stations and the place where they go on air, one
// by one or all together. One row per station slot, at least five: ON (part of GO LIVE),
// protocol or platform preset, name, server, port, mount (application path for RTMP),
// user, TLS, the password button and the station's own GO LIVE. Every edit is written to
// the settings at once (BroadcastServer::writeDestinationsToSettings) and the owner is
// told; the settings file is read again on every refresh(). The passwords and stream
// keys never pass through the panel: it only asks whether one is stored and asks the
// owner to prompt for it. A 4 Hz timer asks the owner which stations are live.
//
// Message thread only.
class BroadcastPanel : public juce::Component, private juce::Timer
{
public:
    using Destination = BroadcastServer::Destination;

    // One station slot. Its index is its element of `destinations` and its settings
    // slot (index + 1).
    class Row : public juce::Component
    {
    public:
        Row(BroadcastPanel& owner, int index);

        // Shows the row's destination; nothing for an index beyond the list.
        void pull();
        // Takes the edits into the destination, writes the settings and tells the owner.
        void push();
        // The protocol menu, shown asynchronously on the protocol button.
        void showProtocolMenu();
        // What the menu's result does (0: dismissed; 1 Icecast; 2 Shoutcast v1; 100 + i
        // the preset i of BroadcastServer::kRtmpPresets); called when the menu closes.
        void applyProtocolChoice(int result);
        // The captions over protocol, name, server, port, mount and user, by the type.
        juce::StringArray captions() const;

        void paint(juce::Graphics& g) override;
        void resized() override;

        BroadcastPanel& panel;
        const int index;
        juce::TextButton onButton, protocolButton{"ICECAST"};
        juce::Label nameField, serverField, portField, mountField, userField;
        juce::TextButton tlsButton{"TLS"}, passwordButton{"Password"}, goLiveButton{"GO LIVE"};

    private:
        const Destination* destination() const;
        void makeEditable(juce::Label& field, const char* tooltip);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Row)
    };

    BroadcastPanel();
    ~BroadcastPanel() override;

    // Hooks, each asked only when set; i is a row index.
    std::function<bool(int)> isStationLive;
    std::function<juce::String(int)> stationStatus;
    std::function<void(int, bool)> setStationLive;
    std::function<juce::String()> goLive;
    std::function<juce::String()> stopLive;
    std::function<void(int)> editStationPassword;
    std::function<bool(int)> hasStationPassword;
    std::function<void(float)> streamLevelChanged;
    std::function<void(const std::vector<Destination>&)> destinationsChanged;

    std::vector<Destination> destinations;
    std::vector<std::unique_ptr<Row>> rows; // only ever grows

    juce::TextButton addStationButton{"+ ADD STATION"};
    juce::TextButton goLiveButton{"GO LIVE  (everything enabled)"};
    juce::TextButton offAirButton{"OFF AIR"};
    juce::Label levelLabel;
    juce::Slider levelSlider;

    // Reads the stations from the settings again and shows them.
    void refresh();
    // At least five rows, one per destination; sizes the panel to 980 x (62 rows + 96).
    void rebuildRows();
    // The slider's value, without telling streamLevelChanged.
    void setStreamLevel(float dB);
    // Writes `destinations` to the settings and tells destinationsChanged.
    void applyAndNotify();

    // How many rows isStationLive reports live.
    int liveCount() const;

    // The settings reader stops after three unused slots in a row (past the fifth), so a
    // station typed into a row beyond such a run would be stored where nothing reads it
    // and dropped by the next write. Such a station moves up into the first unused row;
    // returns the row it is in now.
    int keepReachable(int index);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int rowHeight = 62;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BroadcastPanel)
};
} // namespace zorvan
