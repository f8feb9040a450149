// Compiled into every test and benchmark program: character classes from UTF-8, as the
// application sets them at start, so that JUCE's letter tests and lower-casing (the C
// library's iswalnum and towlower) know letters beyond ASCII. Numbers stay in the C
// locale.
#include <clocale>

namespace
{
const bool utf8CharacterClasses = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
} // namespace
