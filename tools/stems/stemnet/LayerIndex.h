#pragma once

#include "tools/stems/stemnet/ShapeCheck.h"

namespace stemnet
{
// The index of an encoder or decoder, 0..3; any other stops the process.
inline int require_layer_index(const char* what, int i)
{
    if (i < 0 || i > 3)
        shape_failure(std::string(what) + ": no layer " + std::to_string(i));
    return i;
}
} // namespace stemnet
