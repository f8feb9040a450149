#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"

#include <memory>

// Every trained weight of the four-source hybrid time/frequency separation network, in
// single precision, each at a shape fixed at construction. The loader fills it once;
// after that every worker thread reads it through a constant reference, without a lock.
//
// Shapes are written in index order, (d0, d1, ...), the same order the weights file lists
// them. Per-layer families hold four members indexed by the layer number of the file's
// names: encoders run from level 0 (48 channels) down to level 3 (384), decoders the
// other way, so decoder i works at level 3 - i.
namespace stemnet
{
class separation_model
{
public:
    // Allocates every tensor at its four-source shape (zero-filled); no cross-transformer.
    separation_model();

    bool is_4sources = false;

    tensor3 encoder_conv_weight[4];
    tensor1 encoder_conv_bias[4];
    tensor3 encoder_rewrite_weight[4];
    tensor1 encoder_rewrite_bias[4];
    tensor3 tencoder_conv_weight[4];
    tensor1 tencoder_conv_bias[4];
    tensor3 tencoder_rewrite_weight[4];
    tensor1 tencoder_rewrite_bias[4];
    tensor4 decoder_conv_tr_weight[4];
    tensor1 decoder_conv_tr_bias[4];
    tensor4 decoder_rewrite_weight[4];
    tensor1 decoder_rewrite_bias[4];
    tensor3 tdecoder_conv_tr_weight[4];
    tensor1 tdecoder_conv_tr_bias[4];
    tensor3 tdecoder_rewrite_weight[4];
    tensor1 tdecoder_rewrite_bias[4];

    // Dilated residual branches, [domain][role][level][layer]: domain 0 frequency, 1 time;
    // role 0 encoder, 1 decoder; level 0..3 with c = 48 * 2^level channels; layer 0..1.
    tensor3 dconv_layers_0_weight[2][2][4][2]; // (c/8, c, 3)
    tensor1 dconv_layers_0_bias[2][2][4][2];   // (c/8)
    tensor1 dconv_layers_1_weight[2][2][4][2]; // (c/8) group norm
    tensor1 dconv_layers_1_bias[2][2][4][2];   // (c/8)
    tensor3 dconv_layers_3_weight[2][2][4][2]; // (2c, c/8, 1)
    tensor1 dconv_layers_3_bias[2][2][4][2];   // (2c)
    tensor1 dconv_layers_4_weight[2][2][4][2]; // (2c) group norm
    tensor1 dconv_layers_4_bias[2][2][4][2];   // (2c)
    tensor1 dconv_layers_6_scale[2][2][4][2];  // (c)

    Eigen::MatrixXf freq_emb_embedding_weight; // 512 x 48

    std::unique_ptr<crosstransformer_base> crosstransformer;

    // The last decoders' output channels differ between the four- and six-source models:
    // sets member 3 of the four transposed-convolution weights and biases to one of them.
    void set_last_decoder_shapes(bool four_sources);
};
} // namespace stemnet
