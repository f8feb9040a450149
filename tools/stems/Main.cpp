#include "tools/stems/StemTool.h"

#include <climits>
#include <string>
#include <unistd.h>

namespace
{
// The baseline program hands its arguments to zorvan-stems-avx2 beside it when this
// processor runs AVX2, FMA and F16C code; returns only if it did not (no such processor,
// no sibling, or the exec failed).
void runFasterSibling(char* argv[])
{
#if !defined(ZORVAN_STEMS_AVX2)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !__builtin_cpu_supports("f16c"))
        return;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        return;
    std::string sibling(self, (size_t)length);
    const auto slash = sibling.rfind('/');
    if (slash == std::string::npos)
        return;
    sibling = sibling.substr(0, slash + 1) + "zorvan-stems-avx2";
    if (access(sibling.c_str(), X_OK) == 0)
        execv(sibling.c_str(), argv);
#else
    (void)argv;
#endif
}
} // namespace

int main(int argc, char* argv[])
{
    runFasterSibling(argv);
    return zorvan::runStemTool(argc, argv, stemnet::separation_inference);
}
