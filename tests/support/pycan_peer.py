#!/usr/bin/python3
"""python-can as a peer of the capture-format tests.

  pycan_peer.py read FORMAT FILE    prints the frames python-can reads from FILE
  pycan_peer.py write FORMAT FILE   writes the frames given on standard input to FILE

Frames are exchanged one per line:
  <time in microseconds> <id hex> <ext 0/1> <rmt 0/1> <dlc> <R|T|-> <channel or -> <data hex or ->
FORMAT is candump, asc, csv or trc.
"""
import sys

import can
from can.io.asc import ASCReader, ASCWriter
from can.io.canutils import CanutilsLogReader, CanutilsLogWriter
from can.io.csv import CSVReader, CSVWriter
from can.io.trc import TRCReader, TRCWriter

READERS = {"candump": CanutilsLogReader, "asc": ASCReader, "csv": CSVReader, "trc": TRCReader}
WRITERS = {"candump": CanutilsLogWriter, "asc": ASCWriter, "csv": CSVWriter, "trc": TRCWriter}


def read(fmt, path):
    for m in READERS[fmt](path):
        if m.is_error_frame:
            continue
        us = round(m.timestamp * 1e6)
        direction = "R" if m.is_rx else "T"
        channel = "-" if m.channel is None else str(m.channel)
        data = bytes(m.data).hex().upper() or "-"
        print(f"{us} {m.arbitration_id:X} {int(m.is_extended_id)} {int(m.is_remote_frame)} "
              f"{m.dlc} {direction} {channel} {data}")


def write(fmt, path):
    writer = WRITERS[fmt](path)
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        data = b"" if f[7] == "-" else bytes.fromhex(f[7])
        msg = can.Message(timestamp=int(f[0]) / 1e6, arbitration_id=int(f[1], 16),
                          is_extended_id=f[2] == "1", is_remote_frame=f[3] == "1",
                          dlc=int(f[4]), data=None if f[3] == "1" else data,
                          is_rx=f[5] != "T", channel=None if f[6] == "-" else int(f[6]))
        writer.on_message_received(msg)
    writer.stop()


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2], sys.argv[3])
