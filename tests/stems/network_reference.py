"""A float64 reference of the separation network's layers, for the stem tool's tests.

Written from the layers' definitions, in PyTorch's own terms: its convolution operators
where they compute the layer's formula, hand-written code where PyTorch's defaults differ
from ours:
  - convolutions here take the ceiling of (length + 2 * padding - span) / stride, PyTorch
    the floor: the input gets zeros on the right until both agree;
  - every normalisation divides the squared deviations by n - 1 (PyTorch's norms by n) and
    adds epsilon inside the square root;
  - the STFT mirrors the edge sample into the padding (PyTorch's reflect mode leaves it
    out), so frames are cut by hand.
It reads the weights file itself and shares no code with the C++ it checks.
"""

import struct

import numpy as np
import torch
import torch.nn.functional as F

EPSILON = 1e-5
FFT_SIZE = 4096
HOP = 1024
HALF_WINDOW = 2048
# The time branch's lengths for a 343,980-sample segment: after encoders 0..3, and the
# outputs of decoders 0..3.
TIME_ENCODER_LENGTHS = [85995, 21499, 5375, 1344]
TIME_DECODER_LENGTHS = [5375, 21499, 85995, 343980]
# ... and the time steps that the dilated branch of time decoder 0..3 keeps.
TIME_DECODER_BRANCH_LENGTHS = [1344, 5375, 21499, 85995]


class Weights:
    """The tensors of a weights file by name, in float64, in the file's index order."""

    def __init__(self, path):
        with open(path, "rb") as source:
            data = source.read()
        self.magic = data[:4]
        self.tensors = {}
        position = 4
        while position < len(data):
            dimension_count, name_length = struct.unpack_from("<ii", data, position)
            position += 8
            dims = struct.unpack_from(f"<{dimension_count}i", data, position)
            position += 4 * dimension_count
            name = data[position: position + name_length].decode("utf-8")
            position += name_length
            count = int(np.prod(dims))
            # A later record of the same name replaces an earlier one. Widened on first use.
            self.tensors[name] = np.frombuffer(data, dtype="<f2", count=count, offset=position).reshape(dims)
            position += 2 * count

    def get(self, name, rank):
        """The tensor with trailing dimensions of 1 dropped (or added) to the given rank."""
        tensor = torch.from_numpy(self.tensors[name].astype(np.float64))
        while tensor.dim() > rank and tensor.shape[-1] == 1:
            tensor = tensor.squeeze(-1)
        while tensor.dim() < rank:
            tensor = tensor.unsqueeze(-1)
        assert tensor.dim() == rank, (name, tuple(tensor.shape), rank)
        return tensor


# --- convolutions --------------------------------------------------------------------

def ceiling_right_padding(length, kernel, stride, padding, dilation):
    """Zeros to add on the right so that PyTorch's floor rule gives the ceiling rule."""
    numerator = length + 2 * padding - dilation * (kernel - 1) - 1
    out = -(-numerator // stride) + 1
    needed = (out - 1) * stride + dilation * (kernel - 1) + 1
    return needed - (length + 2 * padding)


def conv1d(x, weight, bias, stride=1, padding=0, dilation=1):
    """x (batch, in, L), weight (out, in, K): zero padding on both sides, ceiling rule."""
    dilation = max(dilation, 1)  # a one-tap kernel ignores its dilation
    extra = ceiling_right_padding(x.shape[-1], weight.shape[-1], stride, padding, dilation)
    x = F.pad(x, (padding, padding + extra))
    return F.conv1d(x, weight, bias, stride=stride, dilation=dilation)


def conv2d(x, weight, bias, stride=(1, 1), padding=(0, 0), dilation=(1, 1)):
    """x (in, H, W), weight (out, in, KH, KW): the same rules on both axes."""
    dilation = tuple(max(d, 1) for d in dilation)
    extra_h = ceiling_right_padding(x.shape[1], weight.shape[2], stride[0], padding[0], dilation[0])
    extra_w = ceiling_right_padding(x.shape[2], weight.shape[3], stride[1], padding[1], dilation[1])
    x = F.pad(x[None], (padding[1], padding[1] + extra_w, padding[0], padding[0] + extra_h))
    return F.conv2d(x, weight, bias, stride=stride, dilation=dilation)[0]


def conv_transpose1d(x, weight, bias, stride):
    """x (batch, in, L), weight (in, out, K): length (L - 1) * stride + K, nothing cropped."""
    return F.conv_transpose1d(x, weight, bias, stride=stride)


def conv_transpose2d(x, weight, bias, stride):
    """x (in, H, W), weight (in, out, KH, KW)."""
    return F.conv_transpose2d(x[None], weight, bias, stride=stride)[0]


def gelu(x):
    return F.gelu(x)  # the exact form, with erf


# --- normalisations and the gate -----------------------------------------------------

def normalise(x, dims):
    """(x - mean) / sqrt(sum of squared deviations / (n - 1) + epsilon) over `dims`."""
    n = 1
    for d in dims:
        n *= x.shape[d]
    mean = x.mean(dim=dims, keepdim=True)
    spread = ((x - mean) ** 2).sum(dim=dims, keepdim=True)
    return (x - mean) / torch.sqrt(spread / (n - 1) + EPSILON)


def group_norm(x, weight, bias, groups):
    """x (items, channels, positions): statistics per item and group of channels."""
    items, channels, positions = x.shape
    grouped = normalise(x.reshape(items, groups, channels // groups, positions), (2, 3))
    return grouped.reshape(items, channels, positions) * weight[None, :, None] + bias[None, :, None]


def layer_norm(x, weight, bias):
    """x (items, positions, features): statistics per position over the features."""
    return normalise(x, (2,)) * weight + bias


def glu(x, dim):
    return F.glu(x, dim=dim)  # first half times the sigmoid of the second


# --- STFT ------------------------------------------------------------------------------

def hann_window():
    return torch.hann_window(FFT_SIZE, periodic=True, dtype=torch.float64)


def stft(waveform):
    """waveform (2, L) -> complex (2, 2049, L // 1024 + 1)."""
    window = hann_window()
    spectra = []
    for channel in waveform:
        padded = torch.cat([channel[:HALF_WINDOW].flip(0), channel, channel[-HALF_WINDOW:].flip(0)])
        frames = padded.unfold(0, FFT_SIZE, HOP)  # frame j starts at j * 1024
        spectra.append((torch.fft.rfft(frames * window, dim=1) / 64).T)
    return torch.stack(spectra)


def window_sum_square(frames):
    window = hann_window()
    total = torch.zeros(frames * HOP + FFT_SIZE - HOP, dtype=torch.float64)
    for j in range(frames):
        total[j * HOP: j * HOP + FFT_SIZE] += window ** 2
    return total


def istft(spectrogram, length):
    """complex (2, 2049, frames) -> (2, length): windowed overlap-add over the squared-window sum."""
    frames = spectrogram.shape[2]
    window = hann_window()
    norm = window_sum_square(frames)
    channels = []
    for spectrum in spectrogram:
        # irfft divides by the size; the layer's inverse is unscaled and divides by 4096 later.
        signals = torch.fft.irfft(spectrum.T * 64, n=FFT_SIZE, dim=1) * FFT_SIZE
        out = torch.zeros(length + FFT_SIZE, dtype=torch.float64)
        for j in range(frames):
            span = slice(j * HOP, j * HOP + FFT_SIZE)
            out[span] += signals[j] * window / FFT_SIZE / (norm[span] + 1e-8)
        channels.append(out[HALF_WINDOW: HALF_WINDOW + length])
    return torch.stack(channels)


# --- dilated residual branch, encoders and decoders ------------------------------------

def branch_prefix(domain, role, level):
    """The file's name of the layer that owns the dilated branch at (domain, role, level)."""
    kind = ("encoder", "decoder")[role]
    if domain == 1:
        kind = "t" + kind
    index = level if role == 0 else 3 - level
    return f"{kind}.{index}"


def dilated_branch(weights, y, prefix, length):
    """y (items, channels, time): two residual layers, dilation 1 then 2, along time.

    Computed as 2-D convolutions over (channels, items, time) with kernels one item high,
    so every item is a separate sequence with its own normalisation statistics.
    """
    y = y.permute(1, 0, 2)[None]  # (1, channels, items, time)
    residual = y
    for layer in (0, 1):
        name = f"{prefix}.dconv.layers.{layer}."
        dilation = layer + 1
        t = F.conv2d(y, weights.get(name + "0.weight", 3)[:, :, None, :], weights.get(name + "0.bias", 1),
                     padding=(0, dilation), dilation=(1, dilation))
        if layer == 1:
            t = t[..., :length]
            residual = residual[..., :length]
        t = gelu(row_group_norm(t, weights.get(name + "1.weight", 1), weights.get(name + "1.bias", 1)))
        t = F.conv2d(t, weights.get(name + "3.weight", 3)[..., None], weights.get(name + "3.bias", 1))
        t = row_group_norm(t, weights.get(name + "4.weight", 1), weights.get(name + "4.bias", 1))
        t = glu(t, 1)
        t = t * weights.get(name + "6.scale", 1)[None, :, None, None]
        y = residual + t
        residual = y
    return y[0].permute(1, 0, 2)


def row_group_norm(x, weight, bias):
    """x (1, channels, items, time): one group per item, over its channels and time."""
    _, channels, items, time = x.shape
    rows = x[0].permute(1, 0, 2).reshape(items, channels * time)  # each item's values side by side
    normalised = normalise(rows, (1,)).reshape(items, channels, time).permute(1, 0, 2)[None]
    return normalised * weight[None, :, None, None] + bias[None, :, None, None]


def frequency_rows_branch(weights, x, prefix):
    """The dilated branch over (channels, frequency, frames): one sequence per frequency row."""
    rows = x.permute(1, 0, 2)
    return dilated_branch(weights, rows, prefix, x.shape[2]).permute(1, 0, 2)


def freq_encoder(weights, i, x):
    """(in, F, frames) -> (out, F / 4, frames): kernel 8, stride 4 along frequency."""
    prefix = f"encoder.{i}"
    w = weights.get(prefix + ".conv.weight", 3)[..., None]
    y = gelu(conv2d(x, w, weights.get(prefix + ".conv.bias", 1), stride=(4, 1), padding=(2, 0)))
    y = frequency_rows_branch(weights, y, prefix)
    y = conv2d(y, weights.get(prefix + ".rewrite.weight", 3)[..., None], weights.get(prefix + ".rewrite.bias", 1))
    return glu(y, 0)


def time_encoder(weights, i, x):
    """(1, in, L) -> (1, out, ceil(L / 4))."""
    prefix = f"tencoder.{i}"
    y = gelu(conv1d(x, weights.get(prefix + ".conv.weight", 3), weights.get(prefix + ".conv.bias", 1),
                    stride=4, padding=2))
    y = dilated_branch(weights, y, prefix, TIME_ENCODER_LENGTHS[i])
    y = conv1d(y, weights.get(prefix + ".rewrite.weight", 3), weights.get(prefix + ".rewrite.bias", 1))
    return glu(y, 1)


def freq_decoder(weights, i, x, skip):
    """(C, F, frames) + skip -> (out, 4F, frames)."""
    prefix = f"decoder.{i}"
    y = x + skip
    y = conv2d(y, weights.get(prefix + ".rewrite.weight", 4), weights.get(prefix + ".rewrite.bias", 1),
               padding=(1, 1))
    y = glu(y, 0)
    y = frequency_rows_branch(weights, y, prefix)
    y = conv_transpose2d(y, weights.get(prefix + ".conv_tr.weight", 4), weights.get(prefix + ".conv_tr.bias", 1),
                         stride=(4, 1))
    if i < 3:
        y = gelu(y)
    rows = 4 * x.shape[1]
    return y[:, 2: 2 + rows, :]


def time_decoder(weights, i, x, skip):
    """(1, C, L) + skip -> (1, out, the next level's length)."""
    prefix = f"tdecoder.{i}"
    y = x + skip
    y = conv1d(y, weights.get(prefix + ".rewrite.weight", 3), weights.get(prefix + ".rewrite.bias", 1), padding=1)
    y = glu(y, 1)
    y = dilated_branch(weights, y, prefix, TIME_DECODER_BRANCH_LENGTHS[i])
    y = conv_transpose1d(y, weights.get(prefix + ".conv_tr.weight", 3), weights.get(prefix + ".conv_tr.bias", 1),
                         stride=4)
    if i < 3:
        y = gelu(y)
    return y[..., 2: 2 + TIME_DECODER_LENGTHS[i]]


# --- transformer -------------------------------------------------------------------------

HEADS = 8
SEGMENT = 343980
SEGMENT_PAD = 1536
SEGMENT_PAD_END = 1620
SEGMENT_MARGIN = 22050
SEGMENT_STRIDE = 257985


def transformer_weights(weights, branch, layer):
    """The tensors of layer `layer` (0..4) of branch 0 (frequency) or 1 (time), by role."""
    prefix = "crosstransformer.layers" + ("_t" if branch == 1 else "") + f".{layer}."
    attention = "self_attn" if layer % 2 == 0 else "cross_attn"
    feed_norm = "norm2" if layer % 2 == 0 else "norm3"

    def get(name, rank):
        return weights.get(prefix + name, rank)

    return {
        "norm1": (get("norm1.weight", 1), get("norm1.bias", 1)),
        "norm_kv": (get("norm2.weight", 1), get("norm2.bias", 1)) if layer % 2 else None,
        "in_proj": (get(attention + ".in_proj_weight", 2), get(attention + ".in_proj_bias", 1)),
        "out_proj": (get(attention + ".out_proj.weight", 2), get(attention + ".out_proj.bias", 1)),
        "gamma_1": get("gamma_1.scale", 1),
        "norm_ff": (get(feed_norm + ".weight", 1), get(feed_norm + ".bias", 1)),
        "linear1": (get("linear1.weight", 2), get("linear1.bias", 1)),
        "linear2": (get("linear2.weight", 2), get("linear2.bias", 1)),
        "gamma_2": get("gamma_2.scale", 1),
        "norm_out": (get("norm_out.weight", 1), get("norm_out.bias", 1)),
    }


def encoder_layer(x, source, p):
    """x (T, C), source (Tk, C) or None for self-attention: the layer's output (T, C)."""
    T, C = x.shape
    d = C // HEADS
    q = layer_norm(x[None], *p["norm1"])[0]
    kv = q if p["norm_kv"] is None else layer_norm(source[None], *p["norm_kv"])[0]
    weight, bias = p["in_proj"]
    Q = q @ weight[:C].T + bias[:C]
    K = kv @ weight[C:2 * C].T + bias[C:2 * C]
    V = kv @ weight[2 * C:].T + bias[2 * C:]
    heads = []
    for h in range(HEADS):
        columns = slice(h * d, (h + 1) * d)
        scores = Q[:, columns] @ K[:, columns].T / np.sqrt(d)
        heads.append(torch.softmax(scores, dim=1) @ V[:, columns])
    A = torch.cat(heads, dim=1) @ p["out_proj"][0].T + p["out_proj"][1]
    x = x + p["gamma_1"] * A
    y = layer_norm(x[None], *p["norm_ff"])[0]
    hidden = gelu(y @ p["linear1"][0].T + p["linear1"][1])
    x = x + p["gamma_2"] * (hidden @ p["linear2"][0].T + p["linear2"][1])
    # One group over every value of the sequence, weight and bias per channel.
    return normalise(x, (0, 1)) * p["norm_out"][0] + p["norm_out"][1]


def frequency_codes(C, F, T):
    """(C, F, T): channel pairs 2k, 2k + 1 code the frame, pairs h + 2k, h + 2k + 1 the row."""
    h = C // 2
    rates = torch.exp(torch.arange(0, h, 2, dtype=torch.float64) * (-np.log(10000.0) / h))
    frames = torch.arange(T, dtype=torch.float64)[None, :] * rates[:, None]  # (C/4, T)
    rows = torch.arange(F, dtype=torch.float64)[None, :] * rates[:, None]    # (C/4, F)
    P = torch.zeros(C, F, T, dtype=torch.float64)
    P[0:h:2] = torch.sin(frames)[:, None, :]
    P[1:h:2] = torch.cos(frames)[:, None, :]
    P[h::2] = torch.sin(rows)[:, :, None]
    P[h + 1::2] = torch.cos(rows)[:, :, None]
    return P


def time_codes(C, T2):
    """(T2, C): cosines of t / 10000^(j / (h - 1)) in the first half, sines in the second."""
    h = C // 2
    periods = 10000.0 ** (torch.arange(h, dtype=torch.float64) / (h - 1))
    phases = torch.arange(T2, dtype=torch.float64)[:, None] / periods[None, :]
    return torch.cat([torch.cos(phases), torch.sin(phases)], dim=1)


def crosstransformer(weights, x, xt):
    """x (C, F, T), xt (1, C, T2) -> (1, C, T F) with position t F + f, and (1, C, T2)."""
    C, F, T = x.shape
    frequency = x.permute(2, 1, 0).reshape(T * F, C)
    frequency = layer_norm(frequency[None], weights.get("crosstransformer.norm_in.weight", 1),
                           weights.get("crosstransformer.norm_in.bias", 1))[0]
    frequency = frequency + frequency_codes(C, F, T).permute(2, 1, 0).reshape(T * F, C)
    time = layer_norm(xt[0].T[None], weights.get("crosstransformer.norm_in_t.weight", 1),
                      weights.get("crosstransformer.norm_in_t.bias", 1))[0]
    time = time + time_codes(C, xt.shape[2])
    for layer in range(5):
        f_weights = transformer_weights(weights, 0, layer)
        t_weights = transformer_weights(weights, 1, layer)
        if layer % 2 == 0:
            frequency = encoder_layer(frequency, None, f_weights)
            time = encoder_layer(time, None, t_weights)
        else:
            before = frequency
            frequency = encoder_layer(frequency, time, f_weights)
            time = encoder_layer(time, before, t_weights)
    return frequency.T[None], time.T[None]


# --- one segment ----------------------------------------------------------------------

def normalise_branch(x):
    mean = x.mean()
    deviation = 1e-5 + torch.sqrt(((x - mean) ** 2).sum() / (x.numel() - 1))
    return (x - mean) / deviation, mean, deviation


def segment_inputs(mix):
    """mix (2, 343980) -> normalised x (4, 2048, 336) and xt (1, 2, 343980), and statistics."""
    padded = torch.cat([mix[:, :SEGMENT_PAD].flip(1), mix, mix[:, -SEGMENT_PAD_END:].flip(1)], dim=1)
    z = stft(padded)[:, :, 2:-2]
    x = torch.stack([z[0].real, z[0].imag, z[1].real, z[1].imag])[:, :2048]
    x, mf, sf = normalise_branch(x)
    xt, mt, st = normalise_branch(mix[None])
    return x, xt, (mf, sf, mt, st)


def frequency_embedding(weights, x0):
    return x0 + 2.0 * weights.get("freq_emb.embedding.weight", 2).T[:, :, None]


def sampler(weights, name, x, time):
    """A 1 x 1 channel sampler; a frequency activation (C, 8, T) is read with l = f + 8 t."""
    weight, bias = weights.get(name + ".weight", 3), weights.get(name + ".bias", 1)
    if time:
        return F.conv1d(x, weight, bias)
    if x.dim() == 3 and x.shape[0] == 1:  # already a sequence (1, C, 8 T)
        sequence = x
    else:
        C, rows, T = x.shape
        sequence = x.permute(0, 2, 1).reshape(1, C, T * rows)
    y = F.conv1d(sequence, weight, bias)[0]
    return y.reshape(y.shape[0], -1, 8).permute(0, 2, 1)


def segment_output(x_out, xt_out, statistics):
    """Branch outputs and statistics -> sources (4, 2, 343980)."""
    mf, sf, mt, st = statistics
    zout = x_out * sf + mf
    padded_length = SEGMENT + SEGMENT_PAD + SEGMENT_PAD_END
    sources = []
    for s in range(4):
        spec = torch.zeros(2, 2049, x_out.shape[2] + 4, dtype=torch.complex128)
        for c in range(2):
            spec[c, :2048, 2:-2] = torch.complex(zout[4 * s + 2 * c], zout[4 * s + 2 * c + 1])
        waveform = istft(spec, padded_length)
        sources.append(waveform[:, SEGMENT_PAD: SEGMENT_PAD + SEGMENT] + (xt_out[0, 2 * s: 2 * s + 2] * st + mt))
    return torch.stack(sources)


def segment_pass(weights, mix):
    """mix (2, 343980), already normalised by the driver -> sources (4, 2, 343980)."""
    x, xt, statistics = segment_inputs(mix)
    xs, xts = [], []
    xt = time_encoder(weights, 0, xt)
    x = frequency_embedding(weights, freq_encoder(weights, 0, x))
    xs.append(x)
    xts.append(xt)
    for i in range(1, 4):
        xt = time_encoder(weights, i, xt)
        x = freq_encoder(weights, i, x)
        xs.append(x)
        xts.append(xt)
    x = sampler(weights, "channel_upsampler", x, False)
    xt = sampler(weights, "channel_upsampler_t", xt, True)
    x, xt = crosstransformer(weights, x, xt)
    x = sampler(weights, "channel_downsampler", x, False)
    xt = sampler(weights, "channel_downsampler_t", xt, True)
    for i in range(4):
        x = freq_decoder(weights, i, x, xs[3 - i])
        xt = time_decoder(weights, i, xt, xts[3 - i])
    return segment_output(x, xt, statistics)


def separation(weights, mix, offset, segment=segment_pass):
    """The whole-track entry: mix (2, N) -> (4, 2, N), with the shift `offset`."""
    N = mix.shape[1]
    mid = mix.mean(dim=0)
    mean = mid.mean()
    deviation = mid.std() if N > 1 else torch.tensor(float("nan"))
    if not torch.isfinite(deviation) or deviation == 0:
        deviation = torch.tensor(1.0, dtype=torch.float64)
    zeros = torch.zeros(2, SEGMENT_MARGIN, dtype=torch.float64)
    margined = torch.cat([zeros, (mix - mean) / deviation, zeros], dim=1)
    shifted = margined[:, offset: N + SEGMENT_MARGIN]  # the shift's margin, not the trailing one
    L = shifted.shape[1]
    half = SEGMENT // 2
    rising = torch.arange(1, half + 1, dtype=torch.float64) / half
    weight = torch.cat([rising, rising.flip(0)])
    out = torch.zeros(4, 2, L, dtype=torch.float64)
    weight_sum = torch.zeros(L, dtype=torch.float64)
    for k in range(0, L, SEGMENT_STRIDE):
        length = min(L - k, SEGMENT)
        left = (SEGMENT - length) // 2
        chunk = torch.zeros(2, SEGMENT, dtype=torch.float64)
        chunk[:, left: left + length] = shifted[:, k: k + length]
        sources = segment(weights, chunk)
        out[:, :, k: k + length] += weight[:length] * sources[:, :, left: left + length]
        weight_sum[k: k + length] += weight[:length]
    out = out / weight_sum
    start = SEGMENT_MARGIN - offset
    return out[:, :, start: start + N] * deviation + mean
