/*
 * Opens one file dialog at a time and passes its result on while the owner component exists.
 */
#include "app/panels/PanelFileChooser.h"

namespace zorvan
{
void PanelFileChooser::open(juce::Component& owner, const Request& request, Answer answer)
{
    last = request;
    ++openCount;
    chooser.reset();
    juce::Component::SafePointer<juce::Component> alive(&owner);
    // The safe pointer turns null when the owner is deleted, so a late result is dropped.
    auto guarded = [alive, answer = std::move(answer)](const juce::File& result)
    {
        if (alive != nullptr && answer)
            answer(result);
    };
    if (answerInstead)
    {
        answerInstead(request, guarded);
        return;
    }
    // Kept as a member because `launchAsync` returns before the dialog is answered.
    chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true);
    chooser->launchAsync(request.flags, [guarded](const juce::FileChooser& done) { guarded(done.getResult()); });
}
} // namespace zorvan
