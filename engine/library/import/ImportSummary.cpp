/*
 * Turns an import's result into one status line; an error replaces the counts altogether, even
 * when some tracks were already stored.
 */
#include "engine/library/import/ImportSummary.h"

namespace zorvan
{
juce::String ImportSummary::describe() const
{
    if (error.isNotEmpty())
        return error;
    juce::String line;
    line << tracks << " tracks, " << crates << " crates from " << libraries
         << (libraries == 1 ? " library" : " libraries");
    if (missingFiles > 0)
        line << " (" << missingFiles << " files missing from disk)";
    return line;
}
} // namespace zorvan
