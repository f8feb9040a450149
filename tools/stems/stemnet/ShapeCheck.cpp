#include "tools/stems/stemnet/ShapeCheck.h"

#include <cstdio>
#include <cstdlib>

namespace stemnet
{
void shape_failure(const std::string& line)
{
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(nullptr);
    // Worker threads may still be running the network: leave without tearing down
    // static objects under them.
    std::_Exit(1);
}

std::string shape_text(const long* dims, int rank)
{
    std::string text = "(";
    for (int i = 0; i < rank; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(dims[i]);
    return text + ")";
}

void require_size(const char* what, const char* operand, long actual, long expected, const char* unit)
{
    if (actual != expected)
        shape_failure(std::string(what) + ": " + operand + " has " + std::to_string(actual) + " " + unit +
                      ", expected " + std::to_string(expected));
}
} // namespace stemnet
