#!/usr/bin/python3
"""Reference decodes by python3-canmatrix, the independent judge of the DBC decoder.

Usage: dbc_oracle.py generate OUT.dbc SEED      a random database written by canmatrix
       dbc_oracle.py decode DBC SEED COUNT OUT.json
           random frames of the database's messages of at most 15 bytes (a frame's most) and
           canmatrix's decode of each: [{"id", "ext", "data", "signals": [[name, raw, phys]]}]
           raw and phys as text so that 64-bit integers and Decimals stay exact.
"""
import json
import logging
import math
import random
import sys

logging.disable(logging.CRITICAL)  # canmatrix warns on stdout about formats it lacks
import canmatrix  # noqa: E402
import canmatrix.formats  # noqa: E402

FACTORS = [1, 1, 0.5, 0.1, 0.001, 2.5, -1, 1e-6, 100, 0.0625]
OFFSETS = [0, 0, -40, 1.5, 1000, -0.25, 273.15]
UNITS = ["", "", "rpm", "km/h", "°C", "%", "V"]


def place(rng, size, little, nbytes):
    """A DBC start bit for 'size' bits somewhere in 'nbytes' bytes."""
    if little:
        return rng.randint(0, nbytes * 8 - size)
    msb = rng.randint(0, nbytes * 8 - size)  # counted from byte 0's most significant bit
    return (msb // 8) * 8 + (7 - msb % 8)


def random_signal(rng, name, nbytes, mux=None):
    kind = rng.random()
    if kind < 0.08:
        size, is_float = 32, True
    elif kind < 0.14:
        size, is_float = 64, True
    else:
        is_float = False
        size = rng.choice([1, 2, 3, 4, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40, 53, 63, 64,
                           rng.randint(1, 64)])
    little = rng.random() < 0.5
    sig = canmatrix.Signal(
        name,
        size=size,
        is_little_endian=little,
        is_signed=rng.random() < 0.5,
        factor=1 if is_float else rng.choice(FACTORS),
        offset=0 if is_float else rng.choice(OFFSETS),
        unit=rng.choice(UNITS),
        is_float=is_float,
        multiplex=mux,
    )
    sig.set_startbit(place(rng, size, little, nbytes), bitNumbering=1)
    if not is_float and size <= 16 and rng.random() < 0.4:
        lo = -(1 << (size - 1)) if sig.is_signed else 0
        hi = (1 << (size - 1)) - 1 if sig.is_signed else (1 << size) - 1
        for raw in rng.sample(range(lo, hi + 1), min(4, hi - lo + 1)):
            sig.add_values(raw, "v%d" % raw)
    return sig


def generate(path, seed):
    rng = random.Random(seed)
    db = canmatrix.CanMatrix()
    used = set()
    for m in range(80):
        ext = rng.random() < 0.4
        while True:
            ident = rng.randint(0, 0x1FFFFFFF if ext else 0x7FF)
            if (ident, ext) not in used:
                break
        used.add((ident, ext))
        # Some longer than classic CAN's 8 bytes, as far as a frame here holds (15), so that
        # 64-bit signals start anywhere within a byte.
        nbytes = rng.choice([8, 8, 8, 15])
        frame = canmatrix.Frame("Msg%d" % m, size=nbytes,
                                arbitration_id=canmatrix.ArbitrationId(ident, extended=ext))
        if rng.random() < 0.25:
            msize = rng.choice([1, 2, 3, 4, 8])
            mux = canmatrix.Signal("Sel%d" % m, size=msize, is_little_endian=True,
                                   is_signed=False, multiplex="Multiplexor")
            mux.set_startbit(0, bitNumbering=1)
            frame.add_signal(mux)
            for i in range(rng.randint(2, 6)):
                frame.add_signal(random_signal(rng, "M%d_%d" % (m, i), nbytes,
                                               mux=rng.randint(0, (1 << msize) - 1)))
        for i in range(rng.randint(1, 8)):
            frame.add_signal(random_signal(rng, "S%d_%d" % (m, i), nbytes))
        db.add_frame(frame)
    canmatrix.formats.dumpp({"": db}, path, dbcExportEncoding="utf-8")


def text_of(v):
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        return repr(v)
    return str(v)


def fits(frame):
    """canmatrix cannot decode a message whose signals reach past its length, and cuts a
    signal longer than 64 bits (a text) to whatever bits the frame has."""
    if any(s.size > 64 for s in frame.signals):
        return False
    try:
        frame.decode(bytes(frame.size))
        return True
    except ValueError:
        return False


def decode(path, seed, count, out):
    rng = random.Random(seed)
    db = canmatrix.formats.loadp_flat(path, dbcImportEncoding="utf-8")
    frames = [f for f in db.frames if f.size <= 15 and f.signals and fits(f)]
    cases = []
    for _ in range(count):
        frame = rng.choice(frames)
        data = bytearray(rng.getrandbits(8) for _ in range(frame.size))
        muxed = [s for s in frame.signals if s.mux_val is not None]
        if muxed and rng.random() < 0.7:
            # Select a multiplexed signal more often than random bytes would: the multiplexer
            # is generated at bit 0, at most 8 bits long.
            mux = next(s for s in frame.signals if s.is_multiplexer)
            mask = (1 << mux.size) - 1
            data[0] = (data[0] & ~mask & 0xFF) | (rng.choice(muxed).mux_val & mask)
        data = bytes(data)
        decoded = frame.decode(data)
        sigs = [[name, text_of(v.raw_value), text_of(v.phys_value)] for name, v in decoded.items()]
        cases.append({"id": frame.arbitration_id.id, "ext": frame.arbitration_id.extended,
                      "data": data.hex(), "signals": sigs})
    with open(out, "w") as f:
        json.dump(cases, f)


if __name__ == "__main__":
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]))
    else:
        decode(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
