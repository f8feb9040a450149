#pragma once

#include "engine/controllers/MidiMap.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zorvan
{
// Turns controller input into action values. Opens every MIDI input, finds the binding
// of each message in its map, maps the value and hands the action to the message
// thread; learns new bindings from the next control the user moves, keeps 14-bit
// controller pairs together, sums relative moves, writes first-sight lines and an
// optional monitor of the traffic, and takes HID reports from the HID hub.
//
//   MIDI input thread ─► handleIncomingMidiMessage ─┐          ┌─► onRelative (same thread)
//   HID input thread  ─► handleHidReport ───────────┴► dispatch ┼─► pending sums ─► flushRelative ─► onAction
//                                                              └─► posted (action, value) ──────────► onAction
//                           learning ─► completeLearn ─► posted ─► onConfirmMove? ─► applyLearn ─► save, onLearned
//
// The map sits behind a short lock (mapLock): the input threads hold it only while they
// match a message and compute its values, and write the mutable fields of the bindings
// (lastValue, hidMax) under it. Nothing else happens inside it: no hook, no log line,
// no JUCE MIDI call. The owner changes the bindings only through setMap() and
// clearMap(), which build the new map outside the lock and swap it in.
//
// Threading:
//   - handleIncomingMidiMessage: the MIDI input thread. JUCE calls it from its one MIDI
//     thread while it holds its ALSA client lock, so it never opens or closes a device
//     and never waits on the message thread; everything for the message thread is
//     posted with copies.
//   - handleHidReport: the HID input thread.
//   - dispatch, completeLearn: either input thread (or the message thread).
//   - every hook but onRelative runs on the message thread; onRelative on the input
//     thread. Set the hooks and the clock before any input can arrive.
//   - everything else: the message thread.
//   - Posted calls carry a shared alive flag and are dropped once the hub is gone.
class MidiControlHub : public juce::MidiInputCallback
{
public:
    MidiControlHub();
    ~MidiControlHub() override;

    // Every value of a bound control (trigger releases dropped), and the sums of
    // relative moves that onRelative did not take.
    std::function<void(const juce::String& action, float value)> onAction;
    // Offered every relative step first, on the input thread; true means consumed.
    std::function<bool(const juce::String& action, float step)> onRelative;
    // After a learned binding was added and the map saved.
    std::function<void(const juce::String& action, const juce::String& control)> onLearned;
    // When a learned control already drives another action: ask the user, then call
    // answer(true) to move it or answer(false) to keep it, now or later (message thread).
    std::function<void(const MidiBinding& binding, const juce::String& currentAction, std::function<void(bool)> answer)>
        onConfirmMove;
    // Monitor lines (at most one per 40 ms) while monitorEnabled is set.
    std::function<void(const juce::String& line)> onMonitor;

    std::atomic<int> messageCount{0}; // MIDI and HID, since the last openAllDevices
    std::atomic<bool> monitorEnabled{false};
    std::atomic<juce::uint32> lastMessageMs{0};
    std::atomic<bool> guidedMapping{false}; // a guided mapping never takes a control from another action
    std::atomic<bool> learnAdds{false};     // the add flag of the last startLearning
    std::atomic<juce::uint32> lastMonitorMs{0};

    // Closes the open inputs, opens every available one and starts it; logs
    // "midi: N input(s) open - names". Returns how many are open.
    int openAllDevices();
    void closeDevices();
    static juce::StringArray getAvailableDeviceNames();
    juce::StringArray getOpenDeviceNames() const;
    // True when the available inputs are not the open ones (one enumeration); the owner
    // polls it and calls openAllDevices.
    bool deviceListChanged() const;

    // Arms learning for an action (empty: stops). With add false the learned control
    // replaces the action's other bindings; with add true it joins them.
    void startLearning(const juce::String& action, bool add);
    juce::String getLearnTarget() const;

    // A copy of the bindings (the map is loaded from the default file at construction).
    MidiMap getMap() const;
    // Replaces or clears the bindings; the input threads see the old map or the new one,
    // never one in the middle of a change.
    void setMap(MidiMap next);
    void clearMap() { setMap(MidiMap()); }

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    // One HID input report and the previous one with the same first byte, both `length`
    // bytes; noisy flags (one per byte, or null) mark bytes that change all the time.
    void handleHidReport(const juce::String& device, const std::uint8_t* previous, const std::uint8_t* current,
                         int length, const bool* noisy);

    // Delivers one value of a binding: the release rule of its class, relative steps to
    // onRelative or the pending sums, everything else posted to onAction.
    void dispatch(const MidiBinding& binding, float value);
    // Message thread: delivers the summed relative steps, one call per action.
    void flushRelative();
    // Hands a learned binding to the message thread for confirmation.
    void completeLearn(const MidiBinding& binding);
    // Message thread: adds the learned binding, saves the map, tells onLearned.
    void applyLearn(const MidiBinding& binding);

    // The millisecond clock behind every window (14-bit pairs, learning, the monitor
    // throttle); juce::Time::getMillisecondCounter unless replaced. Set before input.
    using Clock = std::function<juce::uint32()>;
    void setClock(Clock clock);

    static constexpr int maxFirstSightSignatures = 512;

private:
    struct Delivery
    {
        juce::String action;
        MidiBinding::Kind kind = MidiBinding::note;
        float value = 0.0f;
    };

    struct CoarseEntry
    {
        int value = 0;
        juce::uint32 timeMs = 0;
    };

    juce::uint32 now() const { return clock(); }
    void post(std::function<void(MidiControlHub&)> call);
    void deliver(const juce::String& action, MidiBinding::Kind kind, float value);
    void postAction(const juce::String& action, float value);
    // True (and the throttle moved on) when a monitor line may go out now.
    bool monitorDue(juce::uint32 time);
    void postMonitor(const juce::String& line);
    void noteFirstSight(const juce::MidiMessage& message);
    bool takePair(const juce::MidiMessage& message, juce::uint32 time);
    void learnFromMessage(const juce::MidiMessage& message, const juce::String& target, juce::uint32 time);
    void learnFromHid(const juce::String& device, const std::uint8_t* previous, const std::uint8_t* current, int length,
                      const bool* noisy, int firstChanged, const juce::String& target, juce::uint32 time);
    bool takeLearnTarget(const juce::String& target);
    void confirmOrApply(const MidiBinding& binding);

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    Clock clock;

    // HID thread only: when each report byte last changed, and whose bytes they are.
    std::array<juce::uint32, 256> hidChangeTimes{};
    juce::String hidChangeDevice;
    std::vector<Delivery> hidDeliveries;

    std::vector<std::unique_ptr<juce::MidiInput>> inputs;

    juce::CriticalSection mapLock;
    std::unique_ptr<MidiMap> map;

    juce::CriticalSection learnLock;
    juce::String learnTarget;

    juce::CriticalSection relativeLock;
    std::vector<std::pair<juce::String, float>> pendingRelative;
    std::atomic<bool> flushPending{false};

    // MIDI thread only (the count is read elsewhere).
    std::array<int, maxFirstSightSignatures> firstSight{};
    std::atomic<int> firstSightCount{0};

    // MIDI thread only: per channel 1..16, the last coarse controller value (0..31) and
    // when it came, and when each controller last came.
    std::array<std::array<CoarseEntry, 32>, 16> coarse{};
    std::array<std::array<juce::uint32, 128>, 16> controllerTimes{};
};
} // namespace zorvan
