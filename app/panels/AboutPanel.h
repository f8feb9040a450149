#pragma once

#include "engine/foundation/MachineInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zorvan
{
// The application's version, what it needs of a computer and what this one has, as two
// short lists, with COPY putting the same report on the clipboard as plain text. A
// requirement carries a verdict, OK or SHORT, judged on the machine it is given (the
// application gives it this one, measured when the panel is built).
//
// Message thread only.
class AboutPanel : public juce::Component
{
public:
    struct Line
    {
        juce::String label;
        juce::String value;
        int status = 0; // 0 no verdict, 1 met ("OK"), 2 short of it ("SHORT")
    };

    // The wordmark is decoded from the PNG bytes given (the embedded one by default);
    // bytes that are no picture draw nothing in its place.
    explicit AboutPanel(const MachineFacts& machine = measureMachine(), const void* wordmarkPng = nullptr,
                        size_t wordmarkBytes = 0);

    // The report as plain text, lines joined by "\n".
    juce::String asText() const;

    const std::vector<Line>& getRequirements() const { return requirements; }
    const std::vector<Line>& getMachineLines() const { return machineLines; }
    bool hasWordmark() const { return wordmark.isValid(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton copyButton{"COPY"};

    static constexpr int copiedForMs = 1500;

private:
    void addRequirements(const MachineFacts& machine);
    void addThisMachine(const MachineFacts& machine);
    void paintSection(juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& title,
                      const std::vector<Line>& lines) const;

    juce::Image wordmark;
    std::vector<Line> requirements, machineLines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPanel)
};
} // namespace zorvan
