#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"

// Zero-filled tensors for the weight records: the loader overwrites every weight a file
// carries, and zeros are what a weight the file leaves out keeps.
namespace stemnet
{
inline tensor1 zeros1(long d0)
{
    tensor1 t(d0);
    t.setZero();
    return t;
}

inline tensor3 zeros3(long d0, long d1, long d2)
{
    tensor3 t(d0, d1, d2);
    t.setZero();
    return t;
}

inline tensor4 zeros4(long d0, long d1, long d2, long d3)
{
    tensor4 t(d0, d1, d2, d3);
    t.setZero();
    return t;
}
} // namespace stemnet
