/*
 * Defines the connection self-tests with empty bodies, so calling them does nothing.
 */
#include "app/selftest/ConnectionSelfTests.h"

namespace zorvan
{
void runRoutingTest(double) {}
void runSourceProtocolTest() {}
void runRtmpTest() {}
void runVideoTest(const juce::String&) {}
void runMicTest(double) {}
void runLineInTest() {}
} // namespace zorvan
