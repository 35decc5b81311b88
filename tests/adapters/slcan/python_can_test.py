#!/usr/bin/python3
"""The slcan device emulator against an independent slcan host: python-can's
slcan interface, on a pty and over TCP. python-can opens the channel with its
own commands, sends frames of every kind (the emulator must read each one
exactly as sent) and receives them back from the emulator (python-can must
read what the emulator wrote), with and without device timestamps.

usage: python_can_test.py SLCAN_DEVICE
Exit 77 ("skipped:") when python-can or pyserial cannot be imported."""
import queue
import subprocess
import sys
import threading
import time

try:
    import can
    import serial  # noqa: F401  (python-can's slcan interface needs it)
except ImportError as e:
    print(f"skipped: python-can's slcan interface cannot be used here ({e})")
    sys.exit(77)

DEADLINE = 10.0

# Every kind of frame: standard and extended, data and remote, lengths 0..8,
# the identifiers' extremes.
FRAMES = (
    [can.Message(arbitration_id=0x123, is_extended_id=False, data=bytes(range(n))) for n in range(9)]
    + [
        can.Message(arbitration_id=0x7FF, is_extended_id=False, data=b"\xff" * 8),
        can.Message(arbitration_id=0x000, is_extended_id=False, data=b""),
        can.Message(arbitration_id=0x1FFFFFFF, is_extended_id=True, data=b"\x01\x02\x03"),
        can.Message(arbitration_id=0x18DAF110, is_extended_id=True, data=bytes(range(0xA0, 0xA8))),
        can.Message(arbitration_id=0x0, is_extended_id=True, data=b""),
        can.Message(arbitration_id=0x601, is_extended_id=False, is_remote_frame=True, dlc=8),
        can.Message(arbitration_id=0x05, is_extended_id=False, is_remote_frame=True, dlc=0),
        can.Message(arbitration_id=0x18DA10F1, is_extended_id=True, is_remote_frame=True, dlc=4),
    ]
)


def slcan_line(m):
    """The line a correct slcan host writes for m (uppercase hex)."""
    letter = ("R" if m.is_extended_id else "r") if m.is_remote_frame else ("T" if m.is_extended_id else "t")
    ident = f"{m.arbitration_id:08X}" if m.is_extended_id else f"{m.arbitration_id:03X}"
    data = "" if m.is_remote_frame else m.data.hex().upper()
    return f"{letter}{ident}{m.dlc}{data}"


class Emulator:
    def __init__(self, exe, *args):
        self.proc = subprocess.Popen([exe, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.events = queue.Queue()
        first = self.proc.stdout.readline().split()
        if len(first) != 2:
            raise RuntimeError(f"the emulator did not start: {first}")
        self.kind, self.where = first
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(line.rstrip("\n"))

    def expect(self, wanted):
        """Waits for the event line `wanted`; fails on a time-out, shows what came instead."""
        seen = []
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            try:
                ev = self.events.get(timeout=0.1)
            except queue.Empty:
                continue
            if ev == wanted:
                return
            seen.append(ev)
        raise AssertionError(f"emulator: no '{wanted}' within {DEADLINE}s; saw {seen}")

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


def receive(bus, count):
    """python-can may return nothing while frames are queued: loop to a deadline."""
    got = []
    end = time.monotonic() + DEADLINE
    while len(got) < count and time.monotonic() < end:
        m = bus.recv(timeout=0.2)
        if m is not None:
            got.append(m)
    return got


def same(a, b):
    return (a.arbitration_id == b.arbitration_id and a.is_extended_id == b.is_extended_id
            and a.is_remote_frame == b.is_remote_frame and a.dlc == b.dlc
            and (a.is_remote_frame or bytes(a.data) == bytes(b.data)))


def run(exe, transport, timestamps):
    args = ["--pty" if transport == "pty" else "--tcp", "--echo"] + (["--timestamps"] if timestamps else [])
    emu = Emulator(exe, *args)
    channel = emu.where if emu.kind == "pty" else f"socket://{emu.where}"
    bus = can.Bus(interface="slcan", channel=channel, bitrate=250000, sleep_after_open=0)
    try:
        emu.expect("cmd C")
        emu.expect("cmd S5")
        emu.expect("cmd O")
        for m in FRAMES:
            bus.send(m)
            emu.expect("rx " + slcan_line(m))
        back = receive(bus, len(FRAMES))
        problems = [f"sent {s}, got {g}" for s, g in zip(FRAMES, back) if not same(s, g)]
        if len(back) != len(FRAMES):
            problems.append(f"{len(back)} of {len(FRAMES)} frames came back")
        if problems:
            raise AssertionError(f"{transport}, timestamps {timestamps}: " + "; ".join(problems))
    finally:
        bus.shutdown()
    emu.expect("cmd C")
    emu.stop()
    print(f"ok: {transport}, timestamps {'on' if timestamps else 'off'}: {len(FRAMES)} frames each way")


def main():
    exe = sys.argv[1]
    for transport, timestamps in (("pty", False), ("pty", True), ("tcp", False)):
        run(exe, transport, timestamps)


if __name__ == "__main__":
    main()
