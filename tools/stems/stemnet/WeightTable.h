#pragma once

#include "tools/stems/stemnet/SeparationModel.h"

#include <string>
#include <vector>

// Which field of the model record each name of the weights file fills.
namespace stemnet
{
enum class weight_kind
{
    tensor1d,
    tensor3d,
    tensor4d,
    matrix,
    vector
};

struct weight_target
{
    std::string name;
    weight_kind kind;
    void* field; // the tensor, matrix or vector of that kind
};

// Every name the loader accepts for `model`, in the record's declaration order; the
// "channel_" samplers only when its cross-transformer is the four-source one. The model's
// cross-transformer must exist.
std::vector<weight_target> weight_targets(separation_model& model);
} // namespace stemnet
