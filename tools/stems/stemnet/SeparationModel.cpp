/*
 * Gives the network's weight tensors their shapes, zero-filled, before any trained values arrive.
 * The constructor derives the shapes from four channel widths that double from level to level, and
 * leaves the cross-transformer pointer empty. set_last_decoder_shapes can then switch the two
 * final transposed convolutions between four and six sources. It has to run before those tensors
 * are filled, since a change of shape replaces them with zeros.
 */
#include "tools/stems/stemnet/SeparationModel.h"

#include "tools/stems/stemnet/TensorZeros.h"

namespace stemnet
{
separation_model::separation_model()
{
    static constexpr long widths[4] = {48, 96, 192, 384};
    for (int i = 0; i < 4; ++i)
    {
        const long c = widths[i];
        const long inF = i == 0 ? 4 : widths[i - 1];
        const long inT = i == 0 ? 2 : widths[i - 1];
        encoder_conv_weight[i] = zeros3(c, inF, 8);
        encoder_conv_bias[i] = zeros1(c);
        encoder_rewrite_weight[i] = zeros3(2 * c, c, 1);
        encoder_rewrite_bias[i] = zeros1(2 * c);
        tencoder_conv_weight[i] = zeros3(c, inT, 8);
        tencoder_conv_bias[i] = zeros1(c);
        tencoder_rewrite_weight[i] = zeros3(2 * c, c, 1);
        tencoder_rewrite_bias[i] = zeros1(2 * c);

        // Decoder i works at level 3 - i and narrows to the level below it.
        const long level = 3 - i;
        const long d = widths[level];
        // Decoder 0 goes from 384 to 192 channels; decoder 3 goes from 48 to the final outputs, 4
        // sources x 2 channels x 2 parts = 16 for frequency and 4 x 2 = 8 for time.
        const long outF = level == 0 ? 16 : widths[level - 1];
        const long outT = level == 0 ? 8 : widths[level - 1];
        // Transposed convolutions list input channels first and output channels second, the
        // reverse of the encoder weights, so the bias length matches dimension 1.
        decoder_conv_tr_weight[i] = zeros4(d, outF, 8, 1);
        decoder_conv_tr_bias[i] = zeros1(outF);
        decoder_rewrite_weight[i] = zeros4(2 * d, d, 3, 3);
        decoder_rewrite_bias[i] = zeros1(2 * d);
        tdecoder_conv_tr_weight[i] = zeros3(d, outT, 8);
        tdecoder_conv_tr_bias[i] = zeros1(outT);
        tdecoder_rewrite_weight[i] = zeros3(2 * d, d, 3);
        tdecoder_rewrite_bias[i] = zeros1(2 * d);
    }

    for (int domain = 0; domain < 2; ++domain)
        for (int role = 0; role < 2; ++role)
            for (int level = 0; level < 4; ++level)
                for (int layer = 0; layer < 2; ++layer)
                {
                    // Both roles are indexed by level here, so 384 channels are at index 3 even
                    // for decoders, whose own arrays above hold that width at index 0.
                    const long c = widths[level];
                    dconv_layers_0_weight[domain][role][level][layer] = zeros3(c / 8, c, 3);
                    dconv_layers_0_bias[domain][role][level][layer] = zeros1(c / 8);
                    dconv_layers_1_weight[domain][role][level][layer] = zeros1(c / 8);
                    dconv_layers_1_bias[domain][role][level][layer] = zeros1(c / 8);
                    dconv_layers_3_weight[domain][role][level][layer] = zeros3(2 * c, c / 8, 1);
                    dconv_layers_3_bias[domain][role][level][layer] = zeros1(2 * c);
                    dconv_layers_4_weight[domain][role][level][layer] = zeros1(2 * c);
                    dconv_layers_4_bias[domain][role][level][layer] = zeros1(2 * c);
                    dconv_layers_6_scale[domain][role][level][layer] = zeros1(c);
                }

    freq_emb_embedding_weight = Eigen::MatrixXf::Zero(512, 48);
}

void separation_model::set_last_decoder_shapes(bool four_sources)
{
    const long frequencyChannels = four_sources ? 16 : 24;
    const long timeChannels = four_sources ? 8 : 12;
    // Tensors that already have the wanted shape keep their contents. The bias needs no test of
    // its own because it is replaced together with its weight.
    if (decoder_conv_tr_weight[3].dimension(1) != frequencyChannels)
    {
        decoder_conv_tr_weight[3] = zeros4(48, frequencyChannels, 8, 1);
        decoder_conv_tr_bias[3] = zeros1(frequencyChannels);
    }
    if (tdecoder_conv_tr_weight[3].dimension(1) != timeChannels)
    {
        tdecoder_conv_tr_weight[3] = zeros3(48, timeChannels, 8);
        tdecoder_conv_tr_bias[3] = zeros1(timeChannels);
    }
}
} // namespace stemnet
