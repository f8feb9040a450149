#include "tools/words/WordTool.h"

#include <cstring>

int main(int argc, char* argv[])
{
    // First of all: letters beyond ASCII must count as letters when keys are made.
    zorvan::wordTool::useUnicodeCharacterClasses();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(zorvan::wordTool::fromUtf8(argv[i], std::strlen(argv[i])));
    return zorvan::wordTool::run(arguments, zorvan::wordTool::standardLines());
}
