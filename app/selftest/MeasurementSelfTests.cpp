/*
 * Defines measurement tests with empty bodies, so calling them measures and logs nothing.
 */
#include "app/selftest/MeasurementSelfTests.h"

namespace zorvan
{
void runEqResponseTest() {}
void runLimiterTest() {}
void runBeatTest() {}
void runDvsTest() {}
void runMp3Test() {}
void runKeyTest() {}
void runDriftTest() {}
void runFxTest() {}
void runSamplerTest() {}
} // namespace zorvan
