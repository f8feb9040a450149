// Learning: the next control the user moves is bound to the armed action.
#include "engine/controllers/MidiControlHub.h"

#include "engine/controllers/MidiActions.h"
#include "engine/controllers/MidiMessages.h"

namespace zorvan
{
namespace
{
void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}
} // namespace

// The add flag is stored before the action is armed, so whoever sees the new target also finds its
// flag set. An empty action disarms learning.
void MidiControlHub::startLearning(const juce::String& action, bool add)
{
    learnAdds.store(add);
    {
        const juce::ScopedLock sl(learnLock);
        learnTarget = action;
    }
    if (action.isNotEmpty())
        log("midi: learning " + action);
}

juce::String MidiControlHub::getLearnTarget() const
{
    const juce::ScopedLock sl(learnLock);
    return learnTarget;
}

// Comparing and clearing under one lock lets only one caller win: if two controls move at nearly
// the same time, the second finds the target gone and gets false.
bool MidiControlHub::takeLearnTarget(const juce::String& target)
{
    const juce::ScopedLock sl(learnLock);
    if (learnTarget != target)
        return false;
    learnTarget.clear();
    return true;
}

// Every early return before takeLearnTarget leaves the action armed, so an unsuitable message just
// waits for the next one.
void MidiControlHub::learnFromMessage(const juce::MidiMessage& message, const juce::String& target, juce::uint32 time)
{
    using namespace midiMessages;
    const auto* row = midiActions::find(target);
    const bool relative = row != nullptr && row->control == midiActions::relative;
    // An action without a row is still treated as held when its name ends in ".touch", and then
    // only a note-on can teach it.
    const bool held = row != nullptr ? row->control == midiActions::held : target.endsWith(".touch");
    const bool noteOn = isNoteOn(message);
    const bool controller = isController(message);

    // Only a press, a controller or a pitch bend teaches: a release, SysEx, aftertouch
    // or a program change would bind a control the user did not mean.
    if (!noteOn && !controller && !isPitchWheel(message))
        return;
    if (relative && !controller)
        return;
    if (held && !noteOn)
        return;

    // Guided mapping will not take a control from another action, and adding will not bind the
    // same control to the same action twice. Only the first match in the map is looked at.
    if (guidedMapping.load() || learnAdds.load())
    {
        const juce::ScopedLock sl(mapLock);
        if (const auto* bound = map->find(message))
        {
            if (guidedMapping.load() && bound->action != target)
                return;
            if (learnAdds.load() && bound->action == target)
                return;
        }
    }

    if (!takeLearnTarget(target))
        return;

    auto binding = MidiBinding::fromMessage(message);
    binding.action = target;
    if (controller && !relative)
    {
        // The fine part of a 14-bit pair teaches its coarse controller.
        const int number = message.getControllerNumber();
        if (number >= 32 && number <= 63)
        {
            // Controller 39 arriving within 2999 ms of controller 7 on the same channel is learned
            // as 7. If 7 has not been seen, or was longer ago, 39 is bound as itself.
            const auto coarseTime = controllerTimes[(size_t)tableChannel(message) - 1][(size_t)number - 32];
            if (coarseTime != 0 && time - coarseTime <= 2999)
                binding.number = number - 32;
        }
    }
    // A controller learned for a relative action starts out in offset64 mode.
    if (relative && binding.kind == MidiBinding::cc)
    {
        binding.kind = MidiBinding::relcc;
        binding.relativeMode = MidiBinding::offset64;
    }
    completeLearn(binding);
}

void MidiControlHub::completeLearn(const MidiBinding& binding)
{
    // The binding is captured by value because callers pass a local, which may be gone when the
    // posted function runs.
    post([binding](MidiControlHub& hub) { hub.confirmOrApply(binding); });
}

void MidiControlHub::confirmOrApply(const MidiBinding& binding)
{
    // The name is copied out so that the lock is released before onConfirmMove is called.
    juce::String current;
    {
        const juce::ScopedLock sl(mapLock);
        for (const auto& b : map->bindings)
            if (b.sameControlAs(binding) && b.action != binding.action)
            {
                current = b.action;
                break;
            }
    }

    // With no conflict, or no one to ask, the binding is applied at once.
    if (current.isEmpty() || !onConfirmMove)
    {
        applyLearn(binding);
        return;
    }

    log("midi: " + binding.describeControl() + " is " + current + " - asking before moving it to " + binding.action);
    // The answer may come much later. The flag is read before hub is touched, so once it is
    // cleared the answer does nothing.
    onConfirmMove(binding, current,
                  [flag = alive, hub = this, binding, current](bool move)
                  {
                      if (!flag->load())
                          return;
                      if (move)
                          hub->applyLearn(binding);
                      else
                          log("midi: kept " + binding.describeControl() + " on " + current + ", " + binding.action +
                              " not learned");
                  });
}

// Changes a copy of the map, saves it and then installs it. A failed save is only logged: the new
// binding still works in the running map. Without learnAdds the action's earlier bindings are
// replaced.
void MidiControlHub::applyLearn(const MidiBinding& binding)
{
    auto next = getMap();
    next.add(binding, !learnAdds.load());
    const auto file = MidiMap::getDefaultFile();
    const bool saved = next.save(file);
    setMap(std::move(next));

    log("midi: bound " + binding.describeControl() + " -> " + binding.action +
        (saved ? juce::String() : "  (SAVE FAILED to " + file.getFullPathName() + ")"));
    if (onLearned)
        onLearned(binding.action, binding.describeControl());
}
} // namespace zorvan
