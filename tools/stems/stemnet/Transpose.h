#pragma once

#include <algorithm>

namespace stemnet
{
// out (columns x rows) = the transpose of in (rows x columns), both column-major, copied
// in tiles that stay in cache. Moving a tensor's first dimension to the last place (or
// back) is such a transpose: (d0, d1, d2) -> (d1, d2, d0) transposes d0 x (d1 d2).
inline void transpose_into(const float* in, long rows, long columns, float* out)
{
    constexpr long tile = 32;
    for (long j0 = 0; j0 < columns; j0 += tile)
        for (long i0 = 0; i0 < rows; i0 += tile)
        {
            const long jEnd = std::min(columns, j0 + tile);
            const long iEnd = std::min(rows, i0 + tile);
            for (long j = j0; j < jEnd; ++j)
                for (long i = i0; i < iEnd; ++i)
                    out[j + columns * i] = in[i + rows * j];
        }
}
} // namespace stemnet
