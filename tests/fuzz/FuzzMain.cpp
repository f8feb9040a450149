// The libFuzzer program of one target (built only with ZORVAN_FUZZ=ON). ZORVAN_FUZZ_TARGET
// names the Target. When ZORVAN_FUZZ_CORPUS names a folder, the target's seeds are
// written into it before fuzzing starts (libFuzzer reads its corpus folders after
// LLVMFuzzerInitialize).
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* corpus = std::getenv("ZORVAN_FUZZ_CORPUS");
    if (corpus == nullptr || *corpus == '\0' || zorvan::fuzz::ZORVAN_FUZZ_TARGET.seeds == nullptr)
        return 0;
    int index = 0;
    for (const auto& seed : zorvan::fuzz::ZORVAN_FUZZ_TARGET.seeds())
    {
        std::ofstream out(std::string(corpus) + "/seed-" + std::to_string(index++), std::ios::binary);
        out.write(seed.data(), std::streamsize(seed.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zorvan::fuzz::ZORVAN_FUZZ_TARGET.entry(data, size);
}
