/*
 * Builds a settings key, counting the zero-based index from one.
 */
#include "app/panels/InputEnabledKey.h"

namespace zorvan
{
juce::String inputEnabledKey(const char* base, int index)
{
    return juce::String(base) + juce::String(index + 1) + "On";
}
} // namespace zorvan
