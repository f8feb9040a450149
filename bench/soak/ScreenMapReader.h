#pragma once

#include "bench/soak/Screen.h"

namespace zorvan::soak
{
// Asks the running program for its map and waits for the answer. Message-free: the
// request is a file, the answer a file written afresh (see ScreenMap).
class ScreenMapReader
{
public:
    explicit ScreenMapReader(const juce::File& mapFile);

    // True when the program answered within timeoutMs; `latencyMs` tells how long it took.
    bool read(Screen& screen, int timeoutMs, double& latencyMs);

private:
    juce::File mapFile, requestFile;
    int requestNumber = 0;
};
} // namespace zorvan::soak
