// MIDI input: first sight, monitor, the controller tables, 14-bit pairs and matching.
#include "engine/controllers/MidiControlHub.h"

#include "engine/controllers/MidiMessages.h"

namespace zorvan
{
namespace
{
using namespace midiMessages;

// type × 65536 + channel × 256 + number: one int per control.
int signatureOf(const juce::MidiMessage& m)
{
    int type = 0;
    int number = 0;
    if (isController(m))
    {
        type = 1;
        number = m.getControllerNumber();
    }
    else if (isNote(m))
    {
        type = 2;
        number = m.getNoteNumber();
    }
    else if (isPitchWheel(m))
    {
        type = 3;
    }
    // Controller 7 on channel 2 gives 65536 + 512 + 7 = 66055. Note on and note off share one
    // signature, and so do all messages of type 0 on the same channel.
    return type * 65536 + juce::jlimit(0, 16, m.getChannel()) * 256 + number;
}

juce::String controlWords(const juce::MidiMessage& m)
{
    const juce::String ch = " ch " + juce::String(m.getChannel());
    if (isController(m))
        return "CC " + juce::String(m.getControllerNumber()) + ch + " val " + juce::String(m.getControllerValue());
    if (isNote(m))
        return "note " + juce::String(m.getNoteNumber()) + ch;
    if (isPitchWheel(m))
        return "pitchbend" + ch;
    return m.getDescription();
}
} // namespace

void MidiControlHub::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Dropped before anything is counted, so these steady messages do not refresh lastMessageMs or
    // reach the monitor.
    if (message.isActiveSense() || message.isMidiClock())
        return;

    const auto time = now();
    lastMessageMs.store(time);
    messageCount.fetch_add(1);

    noteFirstSight(message);

    if (monitorDue(time))
        postMonitor(message.getDescription());

    const bool controller = isController(message);
    const int channel = tableChannel(message);
    if (controller)
    {
        // Both tables are filled before learning and pairing, which look up when the coarse
        // controller last came. Only numbers 0 to 31 can be a coarse part, so only those keep
        // their value.
        const int number = message.getControllerNumber();
        if (number <= 127)
            controllerTimes[(size_t)channel - 1][(size_t)number] = time;
        if (number <= 31)
            coarse[(size_t)channel - 1][(size_t)number] = {message.getControllerValue(), time};
    }

    // An armed action consumes the message even when it teaches nothing, so moving a control to
    // learn it does not also trigger what it is bound to.
    if (const auto target = getLearnTarget(); target.isNotEmpty())
    {
        learnFromMessage(message, target, time);
        return;
    }

    // When takePair declines, the message goes on to ordinary matching as a controller in its own
    // right.
    if (controller && message.getControllerNumber() >= 32 && message.getControllerNumber() <= 63 &&
        takePair(message, time))
        return;

    Delivery delivery;
    {
        const juce::ScopedLock sl(mapLock);
        const auto* binding = map->find(message);
        if (binding == nullptr)
            return;
        // The binding pointer leads into the map's list, so what delivery needs is copied before
        // the lock is released.
        delivery = {binding->action, binding->kind, binding->valueFor(message)};
    }
    deliver(delivery.action, delivery.kind, delivery.value);
}

// Logs a control the first time it is seen, with the action it is bound to. Once the table is
// full, new controls are no longer logged.
void MidiControlHub::noteFirstSight(const juce::MidiMessage& message)
{
    const int signature = signatureOf(message);
    const int count = firstSightCount.load();
    if (count >= maxFirstSightSignatures)
        return;
    for (int i = 0; i < count; ++i)
        if (firstSight[(size_t)i] == signature)
            return;
    // The slot is filled before the count is raised, so slots below the count always hold a
    // signature.
    firstSight[(size_t)count] = signature;
    firstSightCount.store(count + 1);

    juce::String bound;
    {
        const juce::ScopedLock sl(mapLock);
        if (const auto* binding = map->find(message))
            bound = binding->action;
    }
    juce::Logger::writeToLog("midi control: " + controlWords(message).paddedRight(' ', 22) +
                             (bound.isNotEmpty() ? " -> " + bound : juce::String(" -> nothing bound")) + "   [" +
                             message.getDescription() + "]");
}

// A fine controller (32..63) that follows its coarse part (n - 32) closely enough is
// half of one 14-bit value: the window is 3 ms when the fine controller is itself bound
// as relative (an encoder that happens to use that number), else 50 ms.
bool MidiControlHub::takePair(const juce::MidiMessage& message, juce::uint32 time)
{
    // Returning true means the message is used up, even if nothing was delivered; false hands it
    // back for ordinary matching.
    const int channel = tableChannel(message);
    const int fineNumber = message.getControllerNumber();
    const int coarseNumber = fineNumber - 32;
    const int fine = message.getControllerValue();

    Delivery delivery;
    bool viaDispatch = false;
    {
        const juce::ScopedLock sl(mapLock);
        const auto* fineBinding = map->findController(channel, fineNumber);
        const juce::uint32 window = fineBinding != nullptr && fineBinding->kind == MidiBinding::relcc ? 3 : 50;

        const auto& entry = coarse[(size_t)channel - 1][(size_t)coarseNumber];
        // Time 0 means no coarse part has arrived on this number yet. The limit is inclusive: a
        // coarse part exactly 50 ms old still pairs.
        if (entry.timeMs == 0 || time - entry.timeMs > window)
            return false;

        const auto* binding = map->findController(channel, coarseNumber);
        if (binding == nullptr)
            return false;

        // The coarse part supplies the upper seven bits: coarse 64 and fine 5 give 64 * 128 + 5 =
        // 8197.
        const int value14 = entry.value * 128 + fine;
        if (binding->kind == MidiBinding::relcc)
        {
            if (binding->relativeMode != MidiBinding::pair14)
                return false;
            // The last position lives in the binding itself and is read and replaced under
            // mapLock. A negative one means there is no reference yet, so the first pair only sets
            // it and moves nothing.
            const int last = binding->lastValue;
            binding->lastValue = value14;
            if (last < 0)
                return true;
            // Takes the shorter way round the 16384 steps: from 16380 to 4 the plain difference is
            // -16376, which becomes +8 instead of a jump backwards.
            int d = value14 - last;
            if (d > 8192)
                d -= 16384;
            else if (d < -8192)
                d += 16384;
            if (d == 0)
                return true;
            // For a relative binding max is the scale of one step, not an upper limit.
            delivery = {binding->action, binding->kind, (binding->invert ? -(float)d : (float)d) * binding->max};
            viaDispatch = true;
        }
        else
        {
            // 16383 is 127 * 128 + 127, the largest pair, so a runs from 0 to 1 before it is
            // inverted and spread over min to max.
            float a = (float)value14 / 16383.0f;
            if (binding->invert)
                a = 1.0f - a;
            delivery = {binding->action, binding->kind, binding->min + (binding->max - binding->min) * a};
        }
    }

    // The full value of an absolute pair goes straight to the action, without the
    // release rule: a fader at its bottom must still send 0.
    if (viaDispatch)
        deliver(delivery.action, delivery.kind, delivery.value);
    else
        postAction(delivery.action, delivery.value);
    return true;
}
} // namespace zorvan
