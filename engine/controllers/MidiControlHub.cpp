/*
 * Opens the MIDI inputs, guards the binding map and carries values from the input threads to the
 * message thread. deliver sorts each value: it drops unwanted releases, posts positions and button
 * values one by one, and offers relative steps to onRelative before summing them per action. The
 * first step after a flush posts one flushRelative, which hands out the sums gathered so far.
 * Calls to the message thread go through post, which ties them to the hub's lifetime.
 */
#include "engine/controllers/MidiControlHub.h"

#include "engine/controllers/MidiActions.h"

#include <algorithm>

namespace zorvan
{
namespace
{
void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// An existing mapping that no longer reads would be overwritten by the next learn:
// keep it aside for the user, replacing an older copy.
void keepUnreadableCopy(const juce::File& file)
{
    const auto copy = file.getSiblingFile("midi-mapping-unreadable.xml");
    if (file.copyFileTo(copy))
        log("midi: kept the unreadable mapping as " + copy.getFullPathName() + ", starting with no bindings");
    else
        log("midi: could not keep a copy of the unreadable mapping at " + copy.getFullPathName() +
            ", starting with no bindings");
}
} // namespace

MidiControlHub::MidiControlHub()
    : clock([] { return juce::Time::getMillisecondCounter(); }), map(std::make_unique<MidiMap>())
{
    // Room set aside now spares the input threads from growing these vectors in normal use.
    hidDeliveries.reserve(64);
    pendingRelative.reserve(16);

    const auto file = MidiMap::getDefaultFile();
    // A missing file is an ordinary first start; just a file that exists but fails to load is
    // copied.
    if (!map->load(file) && file.existsAsFile())
        keepUnreadableCopy(file);
}

MidiControlHub::~MidiControlHub()
{
    // Cleared first, so calls already queued on the message thread do nothing. The inputs are then
    // closed while the members their callbacks use still exist.
    alive->store(false);
    closeDevices();
}

void MidiControlHub::setClock(Clock newClock)
{
    // Calling an empty std::function throws, so an empty clock falls back to the default.
    clock = newClock ? std::move(newClock) : Clock([] { return juce::Time::getMillisecondCounter(); });
}

void MidiControlHub::post(std::function<void(MidiControlHub&)> call)
{
    // The lambda shares ownership of the flag, which therefore outlives the hub and can be tested
    // before the raw pointer is used.
    juce::MessageManager::callAsync(
        [flag = alive, hub = this, call = std::move(call)]
        {
            if (flag->load())
                call(*hub);
        });
}

// ---- devices ---------------------------------------------------------------------

int MidiControlHub::openAllDevices()
{
    closeDevices();

    juce::StringArray names;
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        auto input = juce::MidiInput::openDevice(device.identifier, this);
        if (input == nullptr)
        {
            log("midi: could not open " + device.name);
            continue;
        }
        input->start();
        names.add(input->getName());
        inputs.push_back(std::move(input));
    }

    const int count = (int)inputs.size();
    log("midi: " + juce::String(count) + " input(s) open" +
        (count > 0 ? " - " + names.joinIntoString(", ") : juce::String()));
    messageCount.store(0);
    return count;
}

void MidiControlHub::closeDevices()
{
    // All inputs are stopped before the first one is destroyed.
    for (auto& input : inputs)
        input->stop();
    while (!inputs.empty())
        inputs.pop_back();
}

juce::StringArray MidiControlHub::getAvailableDeviceNames()
{
    juce::StringArray names;
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        names.add(device.name);
    return names;
}

juce::StringArray MidiControlHub::getOpenDeviceNames() const
{
    juce::StringArray names;
    for (const auto& input : inputs)
        names.add(input->getName());
    return names;
}

bool MidiControlHub::deviceListChanged() const
{
    const auto available = juce::MidiInput::getAvailableDevices();
    if ((size_t)available.size() != inputs.size())
        return true;
    // With equal counts a device may still have been swapped for another, so identifiers are
    // compared too.
    for (const auto& device : available)
    {
        const bool open = std::any_of(inputs.begin(), inputs.end(),
                                      [&](const auto& input) { return input->getIdentifier() == device.identifier; });
        if (!open)
            return true;
    }
    return false;
}

// ---- the map ---------------------------------------------------------------------

MidiMap MidiControlHub::getMap() const
{
    const juce::ScopedLock sl(mapLock);
    // The copy is made under the lock because input threads may be writing lastValue or hidMax.
    return *map;
}

void MidiControlHub::setMap(MidiMap next)
{
    auto fresh = std::make_unique<MidiMap>(std::move(next));
    {
        const juce::ScopedLock sl(mapLock);
        std::swap(map, fresh);
    }
    // The old map is freed here, outside the lock.
}

// ---- delivery --------------------------------------------------------------------

void MidiControlHub::dispatch(const MidiBinding& binding, float value)
{
    deliver(binding.action, binding.kind, value);
}

void MidiControlHub::deliver(const juce::String& action, MidiBinding::Kind kind, float value)
{
    const auto* row = midiActions::find(action);
    const bool button = kind == MidiBinding::note || kind == MidiBinding::hidbutton;
    const bool relative = kind == MidiBinding::relcc || kind == MidiBinding::hidrel;

    // Release rule: a button's release (and any zero of a trigger action) is not
    // delivered, except to held actions, which need both edges.
    const bool triggerAction = row != nullptr && row->control == midiActions::trigger;
    // A controller at 0 is dropped for a trigger action but delivered for an absolute one.
    // Relative kinds skip this test, as their zero steps end below.
    if ((button || (triggerAction && !relative)) && value == 0.0f)
    {
        // The same rule as MidiBinding::actionIsHeld, using the row already found.
        const bool heldAction = row != nullptr ? row->control == midiActions::held : action.endsWith(".touch");
        if (!heldAction)
            return;
    }

    if (!relative)
    {
        postAction(action, value);
        return;
    }

    if (value == 0.0f)
        return;
    if (onRelative && onRelative(action, value))
        return;
    {
        const juce::ScopedLock sl(relativeLock);
        // One entry per action: steps 1, 1 and -1 before a flush become a single call with 1.
        auto pending = std::find_if(pendingRelative.begin(), pendingRelative.end(),
                                    [&](const auto& entry) { return entry.first == action; });
        if (pending != pendingRelative.end())
            pending->second += value;
        else
            pendingRelative.emplace_back(action, value);
    }
    // The step is stored before the flag is tested, and flushRelative clears the flag under the
    // lock that guards the sums. A step too late for one flush therefore finds the flag clear and
    // posts another.
    if (!flushPending.exchange(true))
        post([](MidiControlHub& hub) { hub.flushRelative(); });
}

void MidiControlHub::postAction(const juce::String& action, float value)
{
    post(
        [action, value](MidiControlHub& hub)
        {
            if (hub.onAction)
                hub.onAction(action, value);
        });
}

void MidiControlHub::flushRelative()
{
    std::vector<std::pair<juce::String, float>> taken;
    {
        const juce::ScopedLock sl(relativeLock);
        // Copied rather than moved, so clear() leaves the reserved capacity for the input threads.
        taken = pendingRelative;
        pendingRelative.clear();
        flushPending.store(false);
    }
    // Runs outside the lock, so a slow onAction does not hold up the input threads.
    for (const auto& [action, step] : taken)
        if (onAction)
            onAction(action, step);
}

bool MidiControlHub::monitorDue(juce::uint32 time)
{
    // Unsigned subtraction survives the counter's wrap: from 4294967290 to 34 is 40 ms, so the
    // line may go out.
    if (!onMonitor || !monitorEnabled.load() || time - lastMonitorMs.load() < 40)
        return false;
    lastMonitorMs.store(time);
    return true;
}

void MidiControlHub::postMonitor(const juce::String& line)
{
    post(
        [line](MidiControlHub& hub)
        {
            if (hub.onMonitor)
                hub.onMonitor(line);
        });
}
} // namespace zorvan
