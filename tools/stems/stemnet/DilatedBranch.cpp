#include "tools/stems/stemnet/DilatedBranch.h"

#include "tools/stems/stemnet/Convolution.h"
#include "tools/stems/stemnet/Normalisation.h"
#include "tools/stems/stemnet/ShapeCheck.h"

#include <utility>

namespace stemnet
{
namespace
{
constexpr float epsilon = 1e-5f;

template <int C>
void run_branch(const separation_model& m, tensor3& y, int d, int r, int level, int length)
{
    constexpr int hidden = C / 8;
    const long items = y.dimension(0);

    tensor3 residual = y;
    for (int layer = 0; layer < 2; ++layer)
    {
        const auto& w0 = m.dconv_layers_0_weight[d][r][level][layer];
        const auto& b0 = m.dconv_layers_0_bias[d][r][level][layer];
        tensor3 t;
        if (layer == 0)
            t = conv1d<C, hidden, 3, 1, 1, 1>(y, w0, b0);
        else
        {
            t = conv1d<C, hidden, 3, 1, 2, 2>(y, w0, b0);
            if (length < t.dimension(2))
            {
                const std::array<long, 3> kept{items, hidden, length};
                tensor3 cropped = t.slice(std::array<long, 3>{0, 0, 0}, kept);
                t = std::move(cropped);
                tensor3 croppedResidual = residual.slice(std::array<long, 3>{0, 0, 0},
                                                         std::array<long, 3>{items, C, length});
                residual = std::move(croppedResidual);
            }
        }
        t = group_norm_fused_gelu(t, m.dconv_layers_1_weight[d][r][level][layer],
                                  m.dconv_layers_1_bias[d][r][level][layer], epsilon);
        t = conv1d<hidden, 2 * C, 1, 1, 0, 1>(t, m.dconv_layers_3_weight[d][r][level][layer],
                                              m.dconv_layers_3_bias[d][r][level][layer]);
        t = group_norm(t, m.dconv_layers_4_weight[d][r][level][layer], m.dconv_layers_4_bias[d][r][level][layer], 1,
                       epsilon);
        t = glu(t, 1);

        const auto& scale = m.dconv_layers_6_scale[d][r][level][layer];
        require_dimensions("apply_dconv", "the layer scale", scale, std::array<long, 1>{C});
        const std::array<long, 3> perChannel{1, C, 1};
        const std::array<long, 3> spread{t.dimension(0), 1, t.dimension(2)};
        tensor3 next = t * scale.reshape(perChannel).broadcast(spread) + residual;
        y = std::move(next);
        if (layer == 0)
            residual = y;
    }
}
} // namespace

void apply_dconv(const separation_model& model, tensor3& y, int domain, int role, int level, int length)
{
    if (domain < 0 || domain > 1 || role < 0 || role > 1 || level < 0 || level > 3)
        shape_failure("apply_dconv: no branch at domain " + std::to_string(domain) + ", role " + std::to_string(role)
                      + ", level " + std::to_string(level));
    if (length < 1 || length > y.dimension(2))
        shape_failure("apply_dconv: cannot keep " + std::to_string(length) + " of " + std::to_string(y.dimension(2))
                      + " time steps");
    switch (level)
    {
    case 0: run_branch<48>(model, y, domain, role, level, length); break;
    case 1: run_branch<96>(model, y, domain, role, level, length); break;
    case 2: run_branch<192>(model, y, domain, role, level, length); break;
    default: run_branch<384>(model, y, domain, role, level, length); break;
    }
}
} // namespace stemnet
