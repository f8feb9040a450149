// HID reports: change times, the monitor, matching every HID binding, and learning.
#include "engine/controllers/MidiControlHub.h"

#include "engine/controllers/MidiActions.h"

#include <algorithm>

namespace zorvan
{
namespace
{
// A neighbouring byte still counts as moving together with the one being learned while its last
// change is less than this many milliseconds old.
constexpr juce::uint32 pairWindowMs = 3000;

// A null mask means no byte is ignored. The index is not checked here, so a mask must hold an
// entry for every byte of the report.
bool isNoisy(const bool* noisy, int index)
{
    return noisy != nullptr && noisy[index];
}
} // namespace

// Works on the difference between two reports, so both buffers must hold length bytes. While an
// action is armed the report can only teach; otherwise it is matched against the bindings.
void MidiControlHub::handleHidReport(const juce::String& device, const std::uint8_t* previous,
                                     const std::uint8_t* current, int length, const bool* noisy)
{
    if (previous == nullptr || current == nullptr || length < 2)
        return;

    const auto time = now();
    lastMessageMs.store(time);
    messageCount.fetch_add(1);
    const int reportId = current[0];

    // The times describe one device only. Clearing them on a switch keeps a byte moved on one
    // device from pairing with a neighbour on another.
    if (device != hidChangeDevice)
    {
        hidChangeDevice = device;
        hidChangeTimes.fill(0);
    }

    // Byte 0, the report's first byte, is never a control.
    int firstChanged = -1;
    // Bytes beyond the time table are neither timed nor taken as the first change, yet bindings
    // still see them, because hidValueFor gets the full length.
    const int limit = std::min(length, (int)hidChangeTimes.size());
    for (int i = 1; i < limit; ++i)
        if (previous[i] != current[i] && !isNoisy(noisy, i))
        {
            hidChangeTimes[(size_t)i] = time;
            if (firstChanged < 0)
                firstChanged = i;
        }

    if (firstChanged > 0 && monitorDue(time))
        postMonitor(device + ": byte " + juce::String(firstChanged) + " " + juce::String(previous[firstChanged]) +
                    " -> " + juce::String(current[firstChanged]));

    const auto target = getLearnTarget();
    if (target.isNotEmpty())
    {
        if (firstChanged >= 0)
            learnFromHid(device, previous, current, length, noisy, firstChanged, target, time);
        // Leaves even when nothing changed, so no bound action runs while learning is armed.
        return;
    }

    // Unlike MIDI, every HID binding on this report is served, not only the first.
    hidDeliveries.clear();
    {
        // Values are worked out under the lock but delivered after its release, so deliver never
        // runs with mapLock held by this method.
        const juce::ScopedLock sl(mapLock);
        for (const auto& b : map->bindings)
        {
            float value = 0.0f;
            if (b.isHid() && b.hidReport == reportId && b.hidDevice == device &&
                b.hidValueFor(previous, current, length, value))
                hidDeliveries.push_back({b.action, b.kind, value});
        }
    }
    for (const auto& d : hidDeliveries)
        deliver(d.action, d.kind, d.value);
    hidDeliveries.clear();
}

// Absolute and relative actions learn a byte or a pair of bytes; every other action, including one
// without a row, learns a button bit. A plain return leaves the action armed for the next report.
void MidiControlHub::learnFromHid(const juce::String& device, const std::uint8_t* previous, const std::uint8_t* current,
                                  int length, const bool* noisy, int firstChanged, const juce::String& target,
                                  juce::uint32 time)
{
    const auto* row = midiActions::find(target);
    const int limit = std::min(length, (int)hidChangeTimes.size());
    const auto movedLately = [&](int i)
    {
        const auto t = hidChangeTimes[(size_t)i];
        // Zero means the byte has not changed since the table was cleared. The unsigned
        // subtraction stays right when the millisecond counter wraps.
        return t != 0 && time - t < pairWindowMs && !isNoisy(noisy, i);
    };

    MidiBinding b;
    b.action = target;
    b.hidDevice = device;
    b.hidReport = current[0];

    const int u = firstChanged;
    if (row != nullptr && (row->control == midiActions::absolute || row->control == midiActions::relative))
    {
        b.kind = row->control == midiActions::absolute ? MidiBinding::hidvalue : MidiBinding::hidrel;
        b.hidByte = u;
        // A neighbour that moved too makes a 16-bit pair (a stick's low and high byte).
        if (u + 1 < limit && u <= 254 && movedLately(u + 1))
        {
            b.hidWidth = 2;
            b.hidMax = 1023;
        }
        else if (u >= 2 && movedLately(u - 1))
        {
            // Here the lower byte moved in an earlier report: with u = 6 and byte 5 recent, the
            // pair starts at byte 5. Asking for u >= 2 keeps byte 0 out.
            b.hidByte = u - 1;
            b.hidWidth = 2;
            b.hidMax = 1023;
        }
    }
    else
    {
        // A button teaches by its press: the first bit that went from 0 to 1.
        b.kind = MidiBinding::hidbutton;
        int found = -1;
        for (int i = u; i < length && found < 0; ++i)
        {
            if (isNoisy(noisy, i))
                continue;
            // Keeps the bits that are set now and were clear before: 0x01 followed by 0x05 gives
            // 0x04, so bit 2 is learned. If several bits rise at once, the lowest wins.
            const int rising = ~previous[i] & current[i] & 0xff;
            if (rising != 0)
            {
                found = i;
                b.hidByte = i;
                for (int bit = 0; bit < 8; ++bit)
                    if ((rising >> bit) & 1)
                    {
                        b.hidBit = bit;
                        break;
                    }
            }
        }
        if (found < 0)
            return; // a release: learning goes on
    }

    // Guided mapping refuses a control that already serves another action, and adding refuses one
    // that already serves this action. The bit matters only against another button; any other kind
    // on the same byte counts as the same control.
    if (guidedMapping.load() || learnAdds.load())
    {
        const juce::ScopedLock sl(mapLock);
        for (const auto& other : map->bindings)
        {
            if (!other.isHid() || other.hidDevice != b.hidDevice || other.hidReport != b.hidReport ||
                other.hidByte != b.hidByte || (other.kind == MidiBinding::hidbutton && other.hidBit != b.hidBit))
                continue;
            if ((guidedMapping.load() && other.action != target) || (learnAdds.load() && other.action == target))
                return;
        }
    }

    // Fails when the armed action was changed or already taken in the meantime; the binding is
    // then dropped.
    if (takeLearnTarget(target))
        completeLearn(b);
}
} // namespace zorvan
