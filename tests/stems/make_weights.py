#!/usr/bin/python3
"""Writes a separation weights file for the stem tool's tests.

    make_weights.py OUT [options]

With no option OUT is a complete four-source file: every weight the network takes, once,
in a shuffled order, a few three-dimensional weights written with a trailing dimension of
1, half-precision values drawn from a seeded generator at scales that keep a network's
activations of order 1 (weights scaled by their fan-in, norm weights near 1, small biases
and layer scales). Beside it, OUT.manifest lists values at chosen index tuples, one line
per value: name, the indices joined by commas, and the float32 bit pattern in hex of the
value the file holds there (the widened half).

The options build the faulty and unusual files the loader must handle; see --help.

This program knows the file format and the weight names and shapes on its own: it shares
no code with the loader it tests.
"""

import argparse
import random
import shlex
import struct
import sys

import numpy as np

MAGIC_FOUR = 0x646D6334  # "4cmd"
MAGIC_SIX = 0x646D6336   # "6cmd"

SELF_SUFFIXES = [
    ".self_attn.in_proj_weight", ".self_attn.in_proj_bias",
    ".self_attn.out_proj.weight", ".self_attn.out_proj.bias",
    ".linear1.weight", ".linear1.bias", ".linear2.weight", ".linear2.bias",
    ".norm1.weight", ".norm1.bias", ".norm2.weight", ".norm2.bias",
    ".norm_out.weight", ".norm_out.bias", ".gamma_1.scale", ".gamma_2.scale",
]
CROSS_SUFFIXES = [
    ".cross_attn.in_proj_weight", ".cross_attn.in_proj_bias",
    ".cross_attn.out_proj.weight", ".cross_attn.out_proj.bias",
    ".linear1.weight", ".linear1.bias", ".linear2.weight", ".linear2.bias",
    ".norm1.weight", ".norm1.bias", ".norm2.weight", ".norm2.bias",
    ".norm3.weight", ".norm3.bias", ".norm_out.weight", ".norm_out.bias",
    ".gamma_1.scale", ".gamma_2.scale",
]

# Weights whose values the manifest records (besides duplicated and edited ones).
MANIFEST_NAMES = [
    "encoder.0.conv.weight",
    "encoder.3.rewrite.weight",
    "tencoder.1.conv.bias",
    "decoder.0.conv_tr.weight",
    "decoder.2.rewrite.weight",
    "tdecoder.3.conv_tr.weight",
    "tdecoder.3.dconv.layers.0.6.scale",
    "decoder.0.dconv.layers.1.0.weight",
    "tencoder.2.dconv.layers.1.3.weight",
    "freq_emb.embedding.weight",
    "channel_downsampler_t.weight",
    "crosstransformer.norm_in_t.bias",
    "crosstransformer.layers.0.self_attn.in_proj_weight",
    "crosstransformer.layers_t.1.cross_attn.in_proj_bias",
    "crosstransformer.layers.4.linear2.weight",
    "crosstransformer.layers_t.3.norm3.bias",
    "crosstransformer.layers.2.gamma_2.scale",
]


def weight_list(sources):
    """Every weight of the model as (name, shape), shapes in index order."""
    weights = []
    six = sources == 6
    out_f = 24 if six else 16
    out_t = 12 if six else 8
    widths = [48, 96, 192, 384]
    for i in range(4):
        c = widths[i]
        c_in_f = 4 if i == 0 else widths[i - 1]
        c_in_t = 2 if i == 0 else widths[i - 1]
        weights += [
            (f"encoder.{i}.conv.weight", (c, c_in_f, 8)),
            (f"encoder.{i}.conv.bias", (c,)),
            (f"encoder.{i}.rewrite.weight", (2 * c, c, 1)),
            (f"encoder.{i}.rewrite.bias", (2 * c,)),
            (f"tencoder.{i}.conv.weight", (c, c_in_t, 8)),
            (f"tencoder.{i}.conv.bias", (c,)),
            (f"tencoder.{i}.rewrite.weight", (2 * c, c, 1)),
            (f"tencoder.{i}.rewrite.bias", (2 * c,)),
        ]
        # Decoder i works at the level 3 - i.
        level = 3 - i
        c = widths[level]
        c_out_f = out_f if level == 0 else widths[level - 1]
        c_out_t = out_t if level == 0 else widths[level - 1]
        weights += [
            (f"decoder.{i}.conv_tr.weight", (c, c_out_f, 8, 1)),
            (f"decoder.{i}.conv_tr.bias", (c_out_f,)),
            (f"decoder.{i}.rewrite.weight", (2 * c, c, 3, 3)),
            (f"decoder.{i}.rewrite.bias", (2 * c,)),
            (f"tdecoder.{i}.conv_tr.weight", (c, c_out_t, 8)),
            (f"tdecoder.{i}.conv_tr.bias", (c_out_t,)),
            (f"tdecoder.{i}.rewrite.weight", (2 * c, c, 3)),
            (f"tdecoder.{i}.rewrite.bias", (2 * c,)),
        ]
    for prefix in ["encoder.", "decoder.", "tencoder.", "tdecoder."]:
        for i in range(4):
            level = 3 - i if prefix in ("decoder.", "tdecoder.") else i
            c = widths[level]
            for j in range(2):
                base = f"{prefix}{i}.dconv.layers.{j}"
                weights += [
                    (base + ".0.weight", (c // 8, c, 3)),
                    (base + ".0.bias", (c // 8,)),
                    (base + ".1.weight", (c // 8,)),
                    (base + ".1.bias", (c // 8,)),
                    (base + ".3.weight", (2 * c, c // 8, 1)),
                    (base + ".3.bias", (2 * c,)),
                    (base + ".4.weight", (2 * c,)),
                    (base + ".4.bias", (2 * c,)),
                    (base + ".6.scale", (c,)),
                ]
    weights.append(("freq_emb.embedding.weight", (512, 48)))
    if not six:
        for mark in ["", "_t"]:
            weights += [
                (f"channel_upsampler{mark}.weight", (512, 384, 1)),
                (f"channel_upsampler{mark}.bias", (512,)),
                (f"channel_downsampler{mark}.weight", (384, 512, 1)),
                (f"channel_downsampler{mark}.bias", (384,)),
            ]
    a = 384 if six else 512
    b = 3 * a
    f = 1536 if six else 2048
    shapes = {
        "in_proj_weight": (b, a), "in_proj_bias": (b,),
        "out_proj.weight": (a, a), "out_proj.bias": (a,),
        "linear1.weight": (f, a), "linear1.bias": (f,),
        "linear2.weight": (a, f), "linear2.bias": (a,),
    }
    for mark in ["", "_t"]:
        weights += [(f"crosstransformer.norm_in{mark}.weight", (a,)),
                    (f"crosstransformer.norm_in{mark}.bias", (a,))]
    for mark in ["", "_t"]:
        for n in range(5):
            suffixes = SELF_SUFFIXES if n % 2 == 0 else CROSS_SUFFIXES
            for suffix in suffixes:
                shape = (a,)
                for key, value in shapes.items():
                    if suffix.endswith(key):
                        shape = value
                weights.append((f"crosstransformer.layers{mark}.{n}{suffix}", shape))
    return weights


def draw_values(rng, name, shape):
    """Values of order 1 for a network: fan-in scaled weights, norms near 1, small rest."""
    count = int(np.prod(shape))
    normal = rng.standard_normal(count, dtype=np.float32)
    if name.endswith(".scale"):
        return (0.1 + 0.02 * normal).reshape(shape)
    # In a dilated branch, layers 1 and 4 are group norms.
    branch_layer = name.split(".dconv.layers.")[1].split(".")[1] if ".dconv.layers." in name else ""
    is_norm = "norm" in name or branch_layer in ("1", "4")
    if is_norm and name.endswith(".weight"):
        return (1.0 + 0.05 * normal).reshape(shape)
    if name.endswith("bias"):
        return (0.02 * normal).reshape(shape)
    if name == "freq_emb.embedding.weight":
        return (0.2 * normal).reshape(shape)
    if ".conv_tr." in name:
        fan_in = shape[0] * shape[2] / 4.0  # stride 4: each output sees two of eight taps
    else:
        fan_in = float(np.prod(shape[1:]))
    return (normal / np.sqrt(fan_in)).reshape(shape)


def record_bytes(name, dims, halves, name_bytes=None, count=None, name_length=None):
    if name_bytes is None:
        name_bytes = name.encode("utf-8")
    header = struct.pack("<ii", len(dims) if count is None else count,
                         len(name_bytes) if name_length is None else name_length)
    header += b"".join(struct.pack("<i", d) for d in dims)
    return header, name_bytes, halves.astype("<f2").tobytes(order="C")


def make_parser():
    parser = argparse.ArgumentParser(description="Write a separation weights file for tests.")
    parser.add_argument("out", help="the file to write; with --batch, a file of command lines, "
                                    "one file's arguments (OUT and options) per line")
    parser.add_argument("--batch", action="store_true",
                        help="write every file that the lines of OUT describe")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sources", type=int, choices=[4, 6], default=4)
    parser.add_argument("--magic", help="four bytes of text to use as the magic instead")
    parser.add_argument("--records", type=int,
                        help="write only the first N records (edited ones come first), then any "
                             "--extra and --absurd record")
    parser.add_argument("--omit", action="append", default=[], help="leave out a record")
    parser.add_argument("--duplicate", action="append", default=[],
                        help="write this record again at the end with other values")
    parser.add_argument("--wrong-shape", action="append", default=[],
                        help="write this record with its last two dimensions swapped")
    parser.add_argument("--trailing-one", action="append", default=[],
                        help="write this record with an extra trailing dimension of 1")
    parser.add_argument("--nan", action="append", default=[], help="put a NaN into this record")
    parser.add_argument("--inf", action="append", default=[], help="put -infinity into this record")
    parser.add_argument("--extra", action="append", default=[],
                        help="append a record NAME:d0,d1,... with values of that shape")
    parser.add_argument("--absurd", choices=["dims0", "dims5", "dims-1", "namelen-1", "namelen5000",
                                             "dim0", "dim-3", "huge"],
                        help="append a record whose header carries an absurd field")
    parser.add_argument("--truncate", choices=["magic", "header", "dims", "name", "data"],
                        help="cut the file inside the magic or inside a part of the last record")
    parser.add_argument("--no-trailing-ones", action="store_true",
                        help="write every record with its own number of dimensions")
    return parser


def main():
    parser = make_parser()
    options = parser.parse_args()
    if not options.batch:
        write(options)
        return
    with open(options.out) as batch:
        for line in batch:
            if line.strip():
                write(parser.parse_args(shlex.split(line)))


def write(options):

    rng = np.random.default_rng(options.seed)
    order = random.Random(options.seed)
    weights = weight_list(options.sources)
    known = {name for name, _ in weights}
    for name in (options.omit + options.duplicate + options.wrong_shape + options.trailing_one
                 + options.nan + options.inf):
        if name not in known:
            sys.exit(f"make_weights: unknown weight {name}")

    order.shuffle(weights)
    # Records an option edits come first, so that --records keeps them.
    edited = set(options.wrong_shape + options.trailing_one + options.nan + options.inf)
    weights.sort(key=lambda weight: weight[0] not in edited)
    # Some three-dimensional weights carry a trailing 1, which the format allows.
    trailing = set(options.trailing_one)
    if not options.no_trailing_ones:
        three_d = [name for name, shape in weights if len(shape) == 3]
        trailing.update(order.sample(three_d, 12))
    trailing.difference_update(options.wrong_shape)

    selected = [(name, shape) for name, shape in weights if name not in options.omit]
    if options.records is not None:
        selected = selected[: options.records]
    records = []  # (name, dims written, values)
    for name, shape in selected:
        values = draw_values(rng, name, shape).astype(np.float16)
        if name in options.nan:
            values.flat[len(values.flat) // 2] = np.float16("nan")
        if name in options.inf:
            values.flat[0] = np.float16("-inf")
        dims = list(shape)
        if name in options.wrong_shape:
            dims[-2], dims[-1] = dims[-1], dims[-2]
            values = values.reshape(dims)
        elif name in trailing and len(dims) < 4:
            dims.append(1)
            values = values.reshape(dims)
        records.append((name, dims, values))
    for name in options.duplicate:
        shape = next(shape for n, shape in weights if n == name)
        values = (draw_values(rng, name, shape) + 0.5).astype(np.float16)
        records.append((name, list(shape), values))
    for extra in options.extra:
        name, _, dims_text = extra.partition(":")
        dims = [int(d) for d in dims_text.split(",")]
        records.append((name, dims, draw_values(rng, name, tuple(dims)).astype(np.float16)))

    magic = struct.pack("<I", MAGIC_FOUR if options.sources == 4 else MAGIC_SIX)
    if options.magic is not None:
        magic = options.magic.encode("latin-1")

    parts = []  # (header, name, data) per record
    for name, dims, values in records:
        parts.append(record_bytes(name, dims, values))
    if options.absurd:
        name = "encoder.0.conv.weight"
        data = np.zeros(1536, dtype=np.float16)
        absurd = {
            "dims0": dict(dims=[], count=0),
            "dims5": dict(dims=[48, 4, 8, 1, 1], count=5),
            "dims-1": dict(dims=[], count=-1),
            "namelen-1": dict(dims=[48, 4, 8], name_length=-1),
            "namelen5000": dict(dims=[48, 4, 8], name_length=5000),
            "dim0": dict(dims=[48, 0, 8]),
            "dim-3": dict(dims=[48, -3, 8]),
            "huge": dict(dims=[65536, 65536, 65536]),
        }[options.absurd]
        header, name_bytes, data_bytes = record_bytes(name, absurd["dims"], data,
                                                      count=absurd.get("count"),
                                                      name_length=absurd.get("name_length"))
        parts.append((header, name_bytes, data_bytes))

    with open(options.out, "wb") as out:
        if options.truncate == "magic":
            out.write(magic[:2])
            parts = []
        else:
            out.write(magic)
        for index, (header, name_bytes, data) in enumerate(parts):
            last = index == len(parts) - 1
            if last and options.truncate == "header":
                out.write(header[:5])
            elif last and options.truncate == "dims":
                out.write(header[: 8 + 2])
            elif last and options.truncate == "name":
                out.write(header + name_bytes[: len(name_bytes) // 2])
            elif last and options.truncate == "data":
                out.write(header + name_bytes + data[: len(data) // 2 + 1])
            else:
                out.write(header + name_bytes + data)

    # The manifest: values as stored at chosen index tuples (the later copy of a
    # duplicate wins, as it does in a loaded model).
    final = {}
    for name, dims, values in records:
        final[name] = values
    chosen = [n for n in MANIFEST_NAMES + options.duplicate + options.trailing_one if n in final]
    picker = np.random.default_rng(options.seed + 1)
    shapes = dict(weights)
    with open(options.out + ".manifest", "w") as manifest:
        for name in dict.fromkeys(chosen):
            values = final[name].reshape(shapes[name])
            shape = values.shape
            tuples = [tuple(0 for _ in shape), tuple(d - 1 for d in shape)]
            tuples += [tuple(int(picker.integers(0, d)) for d in shape) for _ in range(6)]
            for index in tuples:
                bits = struct.unpack("<I", struct.pack("<f", float(values[index])))[0]
                manifest.write(f"{name}\t{','.join(str(i) for i in index)}\t{bits:08x}\n")

    if options.sources == 4 and not (options.omit or options.records is not None):
        total = sum(int(np.prod(shape)) for _, shape in weights)
        assert len(weights) == 533 and total == 41984456, (len(weights), total)


if __name__ == "__main__":
    main()
