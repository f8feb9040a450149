/*
 * Builds the table that ties each name in a weights file to the address of the model field it
 * fills, tagged with that field's type. weight_targets passes one table_builder through the
 * helpers below, which spell the names in nested loops and turn the loop counters into array
 * slots. No weight is read or copied here: an entry holds a raw pointer into the model or its
 * cross-transformer, so both must stay in place for as long as the table is used. Most of the care
 * lies in the index mapping, because a wrong slot still compiles and would load a weight into the
 * wrong layer.
 */
#include "tools/stems/stemnet/WeightTable.h"

namespace stemnet
{
namespace
{
// The overload chosen by the compiler sets the kind from the field's own type, so the tag and the
// untyped pointer cannot disagree. Code that casts the pointer back by its kind depends on that; a
// field of a new type needs both a new overload and a new weight_kind.
class table_builder
{
public:
    std::vector<weight_target> entries;

    void add(std::string name, tensor1& field) { entries.push_back({std::move(name), weight_kind::tensor1d, &field}); }
    void add(std::string name, tensor3& field) { entries.push_back({std::move(name), weight_kind::tensor3d, &field}); }
    void add(std::string name, tensor4& field) { entries.push_back({std::move(name), weight_kind::tensor4d, &field}); }
    void add(std::string name, Eigen::MatrixXf& field)
    {
        entries.push_back({std::move(name), weight_kind::matrix, &field});
    }
    void add(std::string name, Eigen::VectorXf& field)
    {
        entries.push_back({std::move(name), weight_kind::vector, &field});
    }
};

// The index goes between the two parts: "encoder.", 2 and ".conv.bias" give "encoder.2.conv.bias".
std::string layerName(const char* prefix, int i, const char* suffix)
{
    return prefix + std::to_string(i) + suffix;
}

void addLayers(table_builder& t, separation_model& m)
{
    // Here i is both the number in the name and the array slot, for the decoders too:
    // "decoder.0.conv_tr.weight" fills slot 0. The dilated branches below reverse the decoder
    // slots, so the two loops cannot share one mapping.
    for (int i = 0; i < 4; ++i)
    {
        t.add(layerName("encoder.", i, ".conv.weight"), m.encoder_conv_weight[i]);
        t.add(layerName("encoder.", i, ".conv.bias"), m.encoder_conv_bias[i]);
        t.add(layerName("encoder.", i, ".rewrite.weight"), m.encoder_rewrite_weight[i]);
        t.add(layerName("encoder.", i, ".rewrite.bias"), m.encoder_rewrite_bias[i]);
        t.add(layerName("tencoder.", i, ".conv.weight"), m.tencoder_conv_weight[i]);
        t.add(layerName("tencoder.", i, ".conv.bias"), m.tencoder_conv_bias[i]);
        t.add(layerName("tencoder.", i, ".rewrite.weight"), m.tencoder_rewrite_weight[i]);
        t.add(layerName("tencoder.", i, ".rewrite.bias"), m.tencoder_rewrite_bias[i]);
        t.add(layerName("decoder.", i, ".conv_tr.weight"), m.decoder_conv_tr_weight[i]);
        t.add(layerName("decoder.", i, ".conv_tr.bias"), m.decoder_conv_tr_bias[i]);
        t.add(layerName("decoder.", i, ".rewrite.weight"), m.decoder_rewrite_weight[i]);
        t.add(layerName("decoder.", i, ".rewrite.bias"), m.decoder_rewrite_bias[i]);
        t.add(layerName("tdecoder.", i, ".conv_tr.weight"), m.tdecoder_conv_tr_weight[i]);
        t.add(layerName("tdecoder.", i, ".conv_tr.bias"), m.tdecoder_conv_tr_bias[i]);
        t.add(layerName("tdecoder.", i, ".rewrite.weight"), m.tdecoder_rewrite_weight[i]);
        t.add(layerName("tdecoder.", i, ".rewrite.bias"), m.tdecoder_rewrite_bias[i]);
    }
}

void addDilatedBranches(table_builder& t, separation_model& m)
{
    // One row for each name prefix, with the first two array indices it stands for.
    struct Branch
    {
        const char* prefix;
        int domain, role;
        bool decoder; // decoder i works at level 3 - i
    };
    static constexpr Branch branches[] = {
        {"encoder.", 0, 0, false}, {"decoder.", 0, 1, true}, {"tencoder.", 1, 0, false}, {"tdecoder.", 1, 1, true}};

    for (const auto& b : branches)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 2; ++j)
            {
                // Only the slot is reversed, while the name keeps i: decoder 0 fills level 3 and
                // decoder 3 fills level 0.
                const int level = b.decoder ? 3 - i : i;
                const auto base = b.prefix + std::to_string(i) + ".dconv.layers." + std::to_string(j);
                const int d = b.domain, r = b.role;
                // The numbers after the base are 0, 1, 3, 4 and 6; no field is bound for 2 or 5.
                // As a full example, "tdecoder.1.dconv.layers.0.3.weight" has d = 1, r = 1, level
                // = 3 - 1 = 2 and j = 0, so it fills dconv_layers_3_weight[1][1][2][0].
                t.add(base + ".0.weight", m.dconv_layers_0_weight[d][r][level][j]);
                t.add(base + ".0.bias", m.dconv_layers_0_bias[d][r][level][j]);
                t.add(base + ".1.weight", m.dconv_layers_1_weight[d][r][level][j]);
                t.add(base + ".1.bias", m.dconv_layers_1_bias[d][r][level][j]);
                t.add(base + ".3.weight", m.dconv_layers_3_weight[d][r][level][j]);
                t.add(base + ".3.bias", m.dconv_layers_3_bias[d][r][level][j]);
                t.add(base + ".4.weight", m.dconv_layers_4_weight[d][r][level][j]);
                t.add(base + ".4.bias", m.dconv_layers_4_bias[d][r][level][j]);
                t.add(base + ".6.scale", m.dconv_layers_6_scale[d][r][level][j]);
            }
}

// Takes the base type, so the same names are bound whichever kind of cross-transformer the model
// holds.
void addTransformer(table_builder& t, crosstransformer_base& x)
{
    t.add("crosstransformer.norm_in.weight", x.norm_in_weight);
    t.add("crosstransformer.norm_in.bias", x.norm_in_bias);
    t.add("crosstransformer.norm_in_t.weight", x.norm_in_t_weight);
    t.add("crosstransformer.norm_in_t.bias", x.norm_in_t_bias);

    for (int b = 0; b < 2; ++b)
        for (int n = 0; n < 5; ++n)
        {
            // b = 0 gives "crosstransformer.layers.3" and b = 1 gives
            // "crosstransformer.layers_t.3" for n = 3; b is also the first array index.
            const auto base = std::string("crosstransformer.layers") + (b == 0 ? "" : "_t") + "." + std::to_string(n);
            // Layers alternate: even n is a self-attention layer, odd n a cross-attention one. The
            // names count both in one sequence, but the fields sit in separate arrays, hence the
            // two ways of working out k.
            if (n % 2 == 0)
            {
                // n = 0, 2, 4 become slots 0, 1, 2.
                const int k = n / 2;
                t.add(base + ".self_attn.in_proj_weight", x.self_attn_in_proj_weight[b][k]);
                t.add(base + ".self_attn.in_proj_bias", x.self_attn_in_proj_bias[b][k]);
                t.add(base + ".self_attn.out_proj.weight", x.self_attn_out_proj_weight[b][k]);
                t.add(base + ".self_attn.out_proj.bias", x.self_attn_out_proj_bias[b][k]);
                t.add(base + ".linear1.weight", x.self_linear1_weight[b][k]);
                t.add(base + ".linear1.bias", x.self_linear1_bias[b][k]);
                t.add(base + ".linear2.weight", x.self_linear2_weight[b][k]);
                t.add(base + ".linear2.bias", x.self_linear2_bias[b][k]);
                t.add(base + ".norm1.weight", x.self_norm1_weight[b][k]);
                t.add(base + ".norm1.bias", x.self_norm1_bias[b][k]);
                t.add(base + ".norm2.weight", x.self_norm2_weight[b][k]);
                t.add(base + ".norm2.bias", x.self_norm2_bias[b][k]);
                t.add(base + ".norm_out.weight", x.self_norm_out_weight[b][k]);
                t.add(base + ".norm_out.bias", x.self_norm_out_bias[b][k]);
                t.add(base + ".gamma_1.scale", x.self_gamma_1_scale[b][k]);
                t.add(base + ".gamma_2.scale", x.self_gamma_2_scale[b][k]);
            }
            else
            {
                // n = 1, 3 become slots 0, 1.
                const int k = (n - 1) / 2;
                t.add(base + ".cross_attn.in_proj_weight", x.cross_attn_in_proj_weight[b][k]);
                t.add(base + ".cross_attn.in_proj_bias", x.cross_attn_in_proj_bias[b][k]);
                t.add(base + ".cross_attn.out_proj.weight", x.cross_attn_out_proj_weight[b][k]);
                t.add(base + ".cross_attn.out_proj.bias", x.cross_attn_out_proj_bias[b][k]);
                t.add(base + ".linear1.weight", x.cross_linear1_weight[b][k]);
                t.add(base + ".linear1.bias", x.cross_linear1_bias[b][k]);
                t.add(base + ".linear2.weight", x.cross_linear2_weight[b][k]);
                t.add(base + ".linear2.bias", x.cross_linear2_bias[b][k]);
                t.add(base + ".norm1.weight", x.cross_norm1_weight[b][k]);
                t.add(base + ".norm1.bias", x.cross_norm1_bias[b][k]);
                t.add(base + ".norm2.weight", x.cross_norm2_weight[b][k]);
                t.add(base + ".norm2.bias", x.cross_norm2_bias[b][k]);
                // Cross-attention layers have this third norm besides the names they share with
                // the self-attention ones.
                t.add(base + ".norm3.weight", x.cross_norm3_weight[b][k]);
                t.add(base + ".norm3.bias", x.cross_norm3_bias[b][k]);
                t.add(base + ".norm_out.weight", x.cross_norm_out_weight[b][k]);
                t.add(base + ".norm_out.bias", x.cross_norm_out_bias[b][k]);
                t.add(base + ".gamma_1.scale", x.cross_gamma_1_scale[b][k]);
                t.add(base + ".gamma_2.scale", x.cross_gamma_2_scale[b][k]);
            }
        }
}
} // namespace

std::vector<weight_target> weight_targets(separation_model& model)
{
    table_builder t;
    // Enough to avoid regrowth: 64 plain layer entries, 288 dilated ones, 1 embedding, 8 samplers
    // and 172 for the transformer make 533.
    t.entries.reserve(600);
    addLayers(t, model);
    addDilatedBranches(t, model);
    t.add("freq_emb.embedding.weight", model.freq_emb_embedding_weight);

    // The cast gives null both for another kind of cross-transformer and for a null pointer, so
    // the sampler names are then left out.
    if (auto* four = dynamic_cast<separation_crosstransformer_4s*>(model.crosstransformer.get()))
    {
        t.add("channel_upsampler.weight", four->channel_upsampler_weight);
        t.add("channel_upsampler.bias", four->channel_upsampler_bias);
        t.add("channel_downsampler.weight", four->channel_downsampler_weight);
        t.add("channel_downsampler.bias", four->channel_downsampler_bias);
        t.add("channel_upsampler_t.weight", four->channel_upsampler_t_weight);
        t.add("channel_upsampler_t.bias", four->channel_upsampler_t_bias);
        t.add("channel_downsampler_t.weight", four->channel_downsampler_t_weight);
        t.add("channel_downsampler_t.bias", four->channel_downsampler_t_bias);
    }
    if (model.crosstransformer != nullptr)
        addTransformer(t, *model.crosstransformer);
    // entries is a member and not a local variable, so without the move the return would copy the
    // whole vector.
    return std::move(t.entries);
}
} // namespace stemnet
