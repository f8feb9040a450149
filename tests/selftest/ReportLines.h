#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::testkit
{
// The cells of a table row ("  440 |  -0.1 |") without their padding.
inline juce::StringArray cellsOf(const juce::String& row)
{
    juce::StringArray cells;
    cells.addTokens(row, "|", {});
    cells.trim();
    cells.removeEmptyStrings();
    return cells;
}

// The cells of the first row whose first cell is `name`; empty when there is none.
inline juce::StringArray rowNamed(const juce::StringArray& lines, const juce::String& name)
{
    for (const auto& line : lines)
        if (line.contains("|") && line.upToFirstOccurrenceOf("|", false, false).trim() == name)
            return cellsOf(line);
    return {};
}
} // namespace zorvan::testkit
