#!/usr/bin/python3
"""A USB-CAN gateway on a pseudo-terminal, written from the wire format alone: a second peer
for the end-to-end tests beside the simulator, and the way a script would drive the window.

  usb_pty_peer.py LINK

Makes a pty, points the symbolic link LINK at its slave (which it keeps open, as a driver
does) and prints "pty LINK", then "ready". Echoes every 18-byte command message (0A 01 ...)
the host writes and passes over its record messages. Commands on standard input, one a line,
each answered with "ok NAME" or "error NAME ...":

  raw hex=HEX        writes the bytes in one write
  rec id=ID [n=N]    writes N (default 1) one-byte standard frames, one message each, one write
  hangup [held=1]    closes the master only (the slave stays open here)
  unplug [held=1]    closes the master and the slave and removes the link

held=1 closes the master's descriptor while another one stays open, as a thread of a script
still blocked reading the master would keep it: the pty is then not hung up.
"""
import os
import pty
import select
import sys

CMD_SIZE = 18


def record_message(ident, tick):
    """One record message with one standard data frame of one byte, as the gateway sends it."""
    word = ident << 5
    return bytes([0x02, 0x01, 0x01, word & 0xFF, word >> 8, tick & 0xFF, tick >> 8, ident & 0xFF])


class Peer:
    def __init__(self, link):
        self.link = link
        self.master, self.slave = pty.openpty()
        os.set_blocking(self.master, False)
        tmp = f"{link}.new{os.getpid()}"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(os.ttyname(self.slave), tmp)
        os.replace(tmp, link)
        self.rx = b""
        self.tick = 0
        self.held = -1

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.master, view):]
            except BlockingIOError:
                select.select([], [self.master], [], 1)

    def on_host_bytes(self):
        try:
            chunk = os.read(self.master, 4096)
        except (BlockingIOError, OSError):
            return
        self.rx += chunk
        while self.rx:
            if self.rx[0] == 0x0A:
                if len(self.rx) < CMD_SIZE:
                    return
                self.write(self.rx[:CMD_SIZE])
                self.rx = self.rx[CMD_SIZE:]
            elif self.rx[0] == 0x02:
                if len(self.rx) < 2:
                    return
                # A sent record: status, identifier word (2 or 4 bytes), d_len data bytes.
                at = 2
                for _ in range(self.rx[1]):
                    if at >= len(self.rx):
                        return
                    status = self.rx[at]
                    at += 1 + (4 if status & 0x20 else 2) + (status & 0x0F)
                if at > len(self.rx):
                    return
                self.rx = self.rx[at:]
            else:
                self.rx = self.rx[1:]

    def command(self, line):
        words = line.split()
        if not words:
            return
        name, args = words[0], dict(w.split("=", 1) for w in words[1:] if "=" in w)
        if name in ("raw", "rec") and self.master < 0:
            print(f"error {name} pty is closed", flush=True)
            return
        if name == "raw":
            self.write(bytes.fromhex(args["hex"]))
        elif name == "rec":
            out = b""
            for k in range(int(args.get("n", "1"))):
                self.tick = (self.tick + 100) & 0xFFFF
                out += record_message(int(args["id"], 0) + k, self.tick)
            self.write(out)
        elif name in ("hangup", "unplug"):
            if self.master >= 0:
                if args.get("held") == "1":
                    self.held = os.dup(self.master)
                os.close(self.master)
                self.master = -1
            if name == "unplug" and self.slave >= 0:
                os.close(self.slave)
                self.slave = -1
                os.unlink(self.link)
        else:
            print(f"error {name} unknown command", flush=True)
            return
        print(f"ok {name}", flush=True)

    def run(self):
        print(f"pty {self.link}", flush=True)
        print("ready", flush=True)
        stdin = sys.stdin.fileno()
        pending = b""
        while True:
            watch = [stdin] + ([self.master] if self.master >= 0 else [])
            readable, _, _ = select.select(watch, [], [])
            if self.master in readable:
                self.on_host_bytes()
            if stdin in readable:
                data = os.read(stdin, 4096)
                if not data:
                    break
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    self.command(line.decode())
        if os.path.lexists(self.link):
            os.unlink(self.link)


if __name__ == "__main__":
    Peer(sys.argv[1]).run()
