/*
 * Defines the self-test's entry point, which does nothing when called.
 */
#include "engine/services/StreamingUriSelfTest.h"

namespace zorvan
{
void runStreamingUriSelfTest() {}
} // namespace zorvan
