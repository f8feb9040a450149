/*
 * Puts test tones on disk and lets a test stand in for the user at a file chooser: an attached
 * chooser's request is recorded and its reply parked until the test answers it.
 */
#include "tests/panels/SamplerScreenRig.h"

#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

namespace zorvan::paneltest
{
juce::File sampleFile(const juce::String& name, double frequency, double seconds)
{
    auto file =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("samples").getChildFile(name);
    // A file already there is returned whatever tone is asked for, so a different tone needs a
    // different name.
    if (!file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(fixtures::writeWav(file, fixtures::tone(frequency, seconds, 48000.0), 48000.0));
    }
    return file;
}

void cutShort(const juce::File& file, size_t bytes)
{
    juce::MemoryBlock data;
    ASSERT_TRUE(file.loadFileAsData(data));
    data.setSize(bytes);
    ASSERT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
}

void ScriptedChooser::attachTo(PanelFileChooser& chooser)
{
    chooser.answerInstead = [this](const PanelFileChooser::Request& request, PanelFileChooser::Answer reply)
    {
        requests.push_back(request);
        pending = std::move(reply);
    };
}

void ScriptedChooser::answer(const juce::File& file)
{
    ASSERT_TRUE(pending) << "no chooser is open";
    // The reply leaves pending before it runs, so a chooser opened from inside the reply stays
    // pending.
    auto reply = std::move(pending);
    pending = nullptr;
    reply(file);
}
} // namespace zorvan::paneltest
