#!/usr/bin/python3
"""Checks the separation network's layers, stage by stage, against the float64 reference.

    network_reference_test.py RUNNER WEIGHTS [--stages REGEX] [--frames N]

RUNNER is the C++ stage runner (it loads WEIGHTS once, then runs one job per line of its
standard input and answers "done STAGE DIMS SECONDS"). Each stage gets seeded inputs of
order 1, written as float32 in row-major index order; the runner computes the stage with
our network, the reference (network_reference.py) computes it in float64 from the same
float32 inputs and the same weights file, read on its own. A stage passes when
max |ours - reference| <= 1e-4 * max |reference| and the shapes agree. The runner works
on one stage while the reference computes it, so the two overlap on two cores. With
--reference-cache, the reference's results are kept in a folder, keyed by everything they
are computed from, so the baseline and AVX2 runners' tests compute each only once.

Then the transformer layers (self- and cross-attention, 2688 and 1344 positions), the
cross-domain transformer, the segment pass's own stages (branch inputs, embedding,
channel samplers, sources from the branch outputs) and the whole-track entry on a
two-segment mix, the reference given the shift our run printed (asserted at 1e-3 of the
peak, the table showing the figure against 1e-4).

The time branch runs at a segment's lengths (its lengths are constants of the code). The
frequency branch takes its sizes from its input and treats frames alike, so its stages
run with the segment's channels and frequency rows but fewer frames than a segment's
336, to keep the test short; --frames 336 runs them at full segment size.
"""

import argparse
import fcntl
import hashlib
import os

# The reference's products run on two threads, like CI's machines (before NumPy and
# PyTorch load their BLAS).
os.environ.setdefault("OPENBLAS_NUM_THREADS", "2")

import re
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np
import torch

import network_reference as ref

TOLERANCE = 1e-4
SEGMENT = 343980
PADDED_SEGMENT = 347136
SEGMENT_FRAMES = 336
LEVEL_CHANNELS = [48, 96, 192, 384]
LEVEL_ROWS = [512, 128, 32, 8]
LEVEL_SAMPLES = [85995, 21499, 5375, 1344]


class Input:
    """A seeded input: values of order 1 drawn for `shape`."""

    def __init__(self, shape, kind="activation", fan_in=1):
        self.shape = tuple(shape)
        self.kind = kind
        self.fan_in = fan_in

    def draw(self, rng):
        normal = rng.standard_normal(self.shape)
        if self.kind == "weight":
            return normal / np.sqrt(self.fan_in)
        if self.kind == "norm_weight":
            return 1.0 + 0.1 * normal
        if self.kind == "bias":
            return 0.1 * normal
        if self.kind == "offset":  # activations away from zero, for the normalisations
            return 3.0 + 2.0 * normal
        if self.kind == "statistics":  # a branch's mean and deviation, frequency then time
            return np.array([0.01, 0.8, -0.02, 0.3]) * (1.0 + 0.1 * normal)
        if self.kind == "audio":
            return 0.3 * normal
        return normal


class Stage:
    """`reference(weights, *inputs)`; with `shifted`, also the shift our run printed."""

    def __init__(self, name, inputs, reference, tolerance=TOLERANCE, shifted=False):
        self.name = name
        self.inputs = inputs
        self.reference = reference
        self.tolerance = tolerance
        self.shifted = shifted


def primitive_stages():
    def conv(x, w, fan_in, out):
        return [Input(x), Input(w, "weight", fan_in), Input((out,), "bias")]

    def norm(x, features):
        return [Input(x, "offset"), Input((features,), "norm_weight"), Input((features,), "bias")]

    strided = dict(stride=(4, 2), padding=(2, 1), dilation=(1, 2))
    return [
        Stage("conv2d_3x3", conv((5, 9, 6), (7, 5, 3, 3), 45, 7),
              lambda w, x, k, b: ref.conv2d(x, k, b, padding=(1, 1))),
        # Ceiling rule on both axes: 37 rows give 10 (not 9), 12 columns give 6 (not 5).
        Stage("conv2d_strided", conv((3, 37, 12), (4, 3, 8, 3), 72, 4),
              lambda w, x, k, b: ref.conv2d(x, k, b, **strided)),
        Stage("conv2d_fused_gelu", conv((3, 37, 12), (4, 3, 8, 3), 72, 4),
              lambda w, x, k, b: ref.gelu(ref.conv2d(x, k, b, **strided))),
        Stage("conv2d_tr", conv((3, 5, 4), (3, 4, 8, 3), 12, 4),
              lambda w, x, k, b: ref.conv_transpose2d(x, k, b, stride=(4, 2))),
        Stage("conv2d_tr_fused_gelu", conv((3, 5, 4), (3, 4, 8, 3), 12, 4),
              lambda w, x, k, b: ref.gelu(ref.conv_transpose2d(x, k, b, stride=(4, 2)))),
        Stage("conv1d_dilated", conv((3, 5, 17), (6, 5, 3), 15, 6),
              lambda w, x, k, b: ref.conv1d(x, k, b, padding=2, dilation=2)),
        Stage("conv1d_fused_gelu", conv((3, 4, 37), (6, 4, 8), 32, 6),
              lambda w, x, k, b: ref.gelu(ref.conv1d(x, k, b, stride=4, padding=2))),
        Stage("conv1d_narrow", conv((2, 7, 13), (5, 7, 1), 7, 5),
              lambda w, x, k, b: ref.conv1d(x, k, b, dilation=0)),
        Stage("conv1d_tr", conv((2, 5, 9), (5, 3, 8), 10, 3),
              lambda w, x, k, b: ref.conv_transpose1d(x, k, b, stride=4)),
        Stage("conv1d_tr_fused_gelu", conv((2, 5, 9), (5, 3, 8), 10, 3),
              lambda w, x, k, b: ref.gelu(ref.conv_transpose1d(x, k, b, stride=4))),
        Stage("group_norm", norm((3, 6, 50), 6),
              lambda w, x, g, b: ref.group_norm(x, g, b, 3)),
        Stage("group_norm_fused_gelu", norm((3, 6, 50), 6),
              lambda w, x, g, b: ref.gelu(ref.group_norm(x, g, b, 1))),
        Stage("layer_norm", norm((2, 7, 33), 33),
              lambda w, x, g, b: ref.layer_norm(x, g, b)),
        Stage("glu0", [Input((6, 5, 4))], lambda w, x: ref.glu(x, 0)),
        Stage("glu1", [Input((3, 8, 5))], lambda w, x: ref.glu(x, 1)),
        Stage("glu2", [Input((2, 3, 10))], lambda w, x: ref.glu(x, 2)),
    ]


def network_stages(frames):
    stages = [
        Stage("stft", [Input((2, PADDED_SEGMENT))],
              lambda w, x: torch.view_as_real(ref.stft(x)).contiguous()),
        Stage("istft", [Input((2, 2049, PADDED_SEGMENT // 1024 + 1, 2))],
              lambda w, x: ref.istft(torch.view_as_complex(x.contiguous()), PADDED_SEGMENT)),
    ]
    for domain, domain_name in enumerate("ft"):
        for level in range(4):
            role = (domain + level) % 2  # both roles' weights, at alternate levels
            c = LEVEL_CHANNELS[level]
            # A segment's frames (or a shorter time branch) but only some frequency rows:
            # the encoders and decoders below run every branch at full frequency size.
            shape = (min(8, LEVEL_ROWS[level]), c, SEGMENT_FRAMES) if domain == 0 else (1, c, 9001)
            prefix = ref.branch_prefix(domain, role, level)
            stages.append(Stage(f"dconv.{domain_name}.{role}.{level}", [Input(shape)],
                                lambda w, x, prefix=prefix: ref.dilated_branch(w, x, prefix, x.shape[2])))

    freq_in = [(4, 2048), (48, 512), (96, 128), (192, 32)]
    time_in = [(2, SEGMENT), (48, 85995), (96, 21499), (192, 5375)]
    for i in range(4):
        stages.append(Stage(f"freq_encoder.{i}", [Input((freq_in[i][0], freq_in[i][1], frames))],
                            lambda w, x, i=i: ref.freq_encoder(w, i, x)))
        stages.append(Stage(f"time_encoder.{i}", [Input((1,) + time_in[i])],
                            lambda w, x, i=i: ref.time_encoder(w, i, x)))
    for i in range(4):
        level = 3 - i
        freq = (LEVEL_CHANNELS[level], LEVEL_ROWS[level], frames)
        time_ = (1, LEVEL_CHANNELS[level], LEVEL_SAMPLES[level])
        stages.append(Stage(f"freq_decoder.{i}", [Input(freq), Input(freq)],
                            lambda w, x, s, i=i: ref.freq_decoder(w, i, x, s)))
        stages.append(Stage(f"time_decoder.{i}", [Input(time_), Input(time_)],
                            lambda w, x, s, i=i: ref.time_decoder(w, i, x, s)))
    return stages


def transformer_stages():
    width = 512
    stages = []
    # Self- and cross-attention in both branches; the frequency sequence is 2688 long,
    # the time sequence 1344.
    for branch, layer in [(0, 0), (0, 1), (1, 3), (1, 4)]:
        own, other = (2688, 1344) if branch == 0 else (1344, 2688)
        inputs = [Input((1, own, width))] + ([Input((1, other, width))] if layer % 2 else [])
        stages.append(Stage(f"transformer_layer.{'ft'[branch]}.{layer}", inputs,
                            lambda w, x, *kv, b=branch, n=layer: ref.encoder_layer(
                                x[0], kv[0][0] if kv else None, ref.transformer_weights(w, b, n))[None]))

    def crosstransformer(w, x, xt):
        frequency, time = ref.crosstransformer(w, x, xt)
        return torch.cat([frequency, time], dim=2)

    stages.append(Stage("crosstransformer", [Input((width, 8, SEGMENT_FRAMES)), Input((1, width, 1344))],
                        crosstransformer))
    return stages


def segment_stages(frames):
    mix = [Input((2, SEGMENT), "audio")]
    return [
        Stage("segment_freq_input", mix, lambda w, m: ref.segment_inputs(m)[0]),
        Stage("segment_time_input", mix, lambda w, m: ref.segment_inputs(m)[1]),
        Stage("freq_embedding", [Input((48, 512, frames))], lambda w, x: ref.frequency_embedding(w, x)),
        Stage("upsample.freq", [Input((384, 8, SEGMENT_FRAMES))],
              lambda w, x: ref.sampler(w, "channel_upsampler", x, False)),
        Stage("upsample.time", [Input((1, 384, 1344))],
              lambda w, x: ref.sampler(w, "channel_upsampler_t", x, True)),
        Stage("downsample.freq", [Input((1, 512, 8 * SEGMENT_FRAMES))],
              lambda w, x: ref.sampler(w, "channel_downsampler", x, False)),
        Stage("downsample.time", [Input((1, 512, 1344))],
              lambda w, x: ref.sampler(w, "channel_downsampler_t", x, True)),
        Stage("segment_output",
              [Input((16, 2048, SEGMENT_FRAMES)), Input((1, 8, SEGMENT)), Input((4,), "statistics")],
              lambda w, x, xt, s: ref.segment_output(x, xt, tuple(s))),
    ]


# The whole-track entry on two segments (the second a short one), against the reference
# given our shift. Asserted at 1e-3 of the peak; the table shows the figure against 1e-4.
WHOLE_TRACK_SAMPLES = 300000
WHOLE_TRACK_TOLERANCE = 1e-3


def whole_track_stages():
    return [Stage("separation", [Input((2, WHOLE_TRACK_SAMPLES), "audio")],
                  lambda w, mix, offset: ref.separation(w, mix, offset),
                  tolerance=WHOLE_TRACK_TOLERANCE, shifted=True)]


def has_avx2():
    try:
        with open("/proc/cpuinfo") as info:
            flags = next((line.split() for line in info if line.startswith("flags")), [])
    except OSError:
        return False
    return all(flag in flags for flag in ("avx2", "fma", "f16c"))


SHIFT_LINE = "1., apply model w/ shift, offset: "


class ReferenceCache:
    """The float64 results, kept by what they are computed from: the stage, its inputs,
    the shift, the weights file and the reference's own source. Both runners' tests ask
    for the same results; the first to ask computes one while the other waits on its lock,
    so the reference, most of the test's time, runs once per stage. Without a folder,
    every result is computed."""

    def __init__(self, folder, weights_path):
        self.folder = folder
        if folder is None:
            return
        os.makedirs(folder, exist_ok=True)
        identity = hashlib.sha256()
        for path in (weights_path, ref.__file__):
            with open(path, "rb") as source:
                for block in iter(lambda: source.read(1 << 20), b""):
                    identity.update(block)
        identity.update(torch.__version__.encode())
        self.identity = identity.digest()

    def result(self, stage, values, extra, compute):
        if self.folder is None:
            return compute()
        key = hashlib.sha256(self.identity)
        key.update(stage.name.encode())
        for value in values:
            key.update(repr(value.shape).encode())
            key.update(np.ascontiguousarray(value).tobytes())
        key.update(repr(extra).encode())
        path = os.path.join(self.folder, key.hexdigest() + ".npy")
        with open(path + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.exists(path):
                return np.load(path)
            expected = compute()
            unfinished = path + ".part.npy"
            np.save(unfinished, expected)
            os.replace(unfinished, path)
            return expected


class Runner:
    """The C++ stage runner, started once: one job line in, one answer line out."""

    def __init__(self, program, weights):
        self.process = subprocess.Popen([program, weights], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        for line in self.process.stdout:
            if line.strip() == "ready":
                return
        sys.exit(f"stage runner ended before it was ready (exit {self.process.wait()})")

    def send(self, stage, output, inputs):
        words = [stage, output] + [f"{path}:{','.join(str(d) for d in shape)}" for path, shape in inputs]
        self.process.stdin.write(" ".join(words) + "\n")
        self.process.stdin.flush()

    def line(self):
        line = self.process.stdout.readline()
        if not line:
            sys.exit(f"stage runner ended (exit {self.process.wait()})")
        return line

    def shift(self):
        """The shift that the whole-track entry printed for the running job."""
        while True:
            line = self.line()
            if line.startswith(SHIFT_LINE):
                return int(line[len(SHIFT_LINE):])

    def answer(self):
        line = self.line()
        while not line.startswith("done") and not line.startswith("error"):
            line = self.line()  # the network's own lines
        words = line.split()
        if len(words) != 4 or words[0] != "done":
            sys.exit(f"stage runner answered: {line.strip()}")
        return tuple(int(d) for d in words[2].split(",")), float(words[3])

    def close(self):
        self.process.stdin.close()
        return self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("runner")
    parser.add_argument("weights")
    parser.add_argument("--stages", default=".", help="run only the stages whose names match")
    parser.add_argument("--frames", type=int, default=24,
                        help=f"frames of the frequency branch's stages (a segment has {SEGMENT_FRAMES})")
    parser.add_argument("--reference-cache", help="a folder that keeps the reference's results between runs")
    parser.add_argument("--needs-avx2", action="store_true",
                        help="the runner is the AVX2 build: skip (exit 77) on a processor without AVX2")
    options = parser.parse_args()
    if options.needs_avx2 and not has_avx2():
        print("this processor lacks AVX2, FMA or F16C: the AVX2 runner is not tried")
        return 77
    torch.set_num_threads(2)

    started = time.time()
    weights = ref.Weights(options.weights)
    cache = ReferenceCache(options.reference_cache, options.weights)
    runner = Runner(options.runner, options.weights)
    every = (primitive_stages() + network_stages(options.frames) + transformer_stages()
             + segment_stages(options.frames) + whole_track_stages())
    stages = [s for s in every if re.search(options.stages, s.name)]

    rows = []
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zorvan-stages-") as folder:
        for stage in stages:
            rng = np.random.default_rng(zlib.crc32(stage.name.encode()))
            values = [spec.draw(rng).astype(np.float32) for spec in stage.inputs]
            paths = []
            for index, array in enumerate(values):
                path = os.path.join(folder, f"in{index}.f32")
                array.astype("<f4").tofile(path)
                paths.append((path, array.shape))
            output = os.path.join(folder, "out.f32")
            runner.send(stage.name, output, paths)

            reference_start = time.time()
            extra = [runner.shift()] if stage.shifted else []
            expected = cache.result(
                stage, values, extra,
                lambda: stage.reference(weights, *[torch.from_numpy(v.astype(np.float64)) for v in values],
                                        *extra).numpy())
            reference_seconds = time.time() - reference_start

            shape, our_seconds = runner.answer()
            ours = np.fromfile(output, dtype="<f4").astype(np.float64)
            peak = float(np.max(np.abs(expected)))
            if shape != expected.shape or ours.size != expected.size:
                rows.append((stage.name, shape, float("inf"), peak, our_seconds, reference_seconds, stage.tolerance))
                print(f"{stage.name}: ours {shape}, reference {expected.shape}", file=sys.stderr)
                failures += 1
                continue
            error = float(np.max(np.abs(ours.reshape(shape) - expected)))
            relative = error / peak if peak > 0 else error
            if not relative <= stage.tolerance:
                failures += 1
            rows.append((stage.name, shape, relative, peak, our_seconds, reference_seconds, stage.tolerance))
            print(f"{stage.name:24} {'x'.join(map(str, shape)):18} {relative:9.2e}", flush=True)

    runner_exit = runner.close()
    print()
    print(f"{'stage':24} {'shape':18} {'error/peak':>10} {'peak':>8} {'ours s':>7} {'ref s':>7}  verdict")
    for name, shape, relative, peak, ours_s, ref_s, tolerance in rows:
        verdict = "ok" if relative <= tolerance else "FAIL"
        if relative <= tolerance and relative > TOLERANCE:
            verdict = f"ok (asserted at {tolerance:g}; above the goal of {TOLERANCE:g})"
        print(f"{name:24} {'x'.join(map(str, shape)):18} {relative:10.2e} {peak:8.3f} {ours_s:7.2f} {ref_s:7.2f}  {verdict}")
    print(f"{len(rows)} stages, {failures} over their tolerance (1e-4 of their peak unless shown), {time.time() - started:.0f} s in all")
    if runner_exit != 0:
        print(f"stage runner exited with {runner_exit}", file=sys.stderr)
    return 1 if failures or runner_exit != 0 or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
