#pragma once

#include <cmath>

namespace stemnet
{
// The exact GELU, in single precision: the argument is divided by sqrt(2) in single
// precision (not multiplied by its inverse), and erf is the C library's erff.
inline float gelu(float t)
{
    return (std::erf(t / 1.4142135f) + 1.0f) * (t * 0.5f);
}
} // namespace stemnet
