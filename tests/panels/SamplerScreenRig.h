#pragma once

#include "app/panels/PanelFileChooser.h"

#include <juce_core/juce_core.h>

#include <vector>

// What the sampler and sample-list screen tests share: sample files in the test's home,
// damaged copies, and file choosers answered by the test as a user would.
namespace zorvan::paneltest
{
// A tone saved as a WAV under ~/samples, made on first use.
juce::File sampleFile(const juce::String& name, double frequency = 440.0, double seconds = 0.5);

// Keeps only the first bytes of a file, as an interrupted copy leaves it.
void cutShort(const juce::File& file, size_t bytes);

// Takes a panel's chooser requests in place of dialogs and answers them on demand.
struct ScriptedChooser
{
    void attachTo(PanelFileChooser& chooser);
    // The user's answer to the open request: a file, or juce::File() for Cancel.
    void answer(const juce::File& file);

    std::vector<PanelFileChooser::Request> requests;
    PanelFileChooser::Answer pending;
};
} // namespace zorvan::paneltest
