/*
 * A fresh stream per call keeps default notation: 1234567 gives 1.23457e+06.
 */
#include "engine/foundation/LogNumbers.h"

#include <sstream>

namespace zorvan
{
juce::String shortNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
} // namespace zorvan
