#pragma once

namespace zorvan
{
// Message thread. Checks that streaming addresses and file paths are told apart, that
// only absent local files count as missing and that an address survives being printed
// again; the verdict goes to the log.
void runStreamingUriSelfTest();
} // namespace zorvan
