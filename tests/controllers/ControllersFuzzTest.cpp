/*
 * Drives two fuzz targets through seeded mutations as ordinary gtest cases, passing 20000 each.
 */
#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

namespace zorvan::fuzz
{
TEST(ControllersFuzz, MappingFiles)
{
    runSeededMutations(midiMapping, 20000);
}

TEST(ControllersFuzz, ControllerInput)
{
    runSeededMutations(controllerInput, 20000);
}
} // namespace zorvan::fuzz
