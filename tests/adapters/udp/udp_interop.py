"""hmican's UDP bus against python-can's udp_multicast interface, an
implementation this project did not write. Runs inside a network namespace
of its own (in_netns.sh):

1. python-can receives what hmican sends: every kind of frame, ids, flags,
   lengths and data checked;
2. hmican receives what python-can sends, and refuses (and counts) the
   datagrams that are not frames, among them a truncated map;
3. a python-can script acting as the pump of examples/demo answers the
   driver's CDATA read and acknowledges its write, the driver started by
   hmihost --bus udp; the trace shows the frames of both directions.

With --wine the same programs run as Windows programs (hmican.dll and
canadapter.dll) under Wine; in_netns.sh starts the wineserver inside the
namespace.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import can

GROUP, PORT = "239.74.163.2", 43113

# cansend text -> (arbitration_id, is_extended_id, is_remote_frame, dlc, data)
FRAMES = [
    ("000#", (0x000, False, False, 0, b"")),
    ("123#11", (0x123, False, False, 1, b"\x11")),
    ("7FF#1122334455667788", (0x7FF, False, False, 8, bytes.fromhex("1122334455667788"))),
    ("00000080#C0FFEE", (0x80, True, False, 3, bytes.fromhex("c0ffee"))),
    ("1FFFFFFF#0102030405060708", (0x1FFFFFFF, True, False, 8, bytes(range(1, 9)))),
    ("456#R", (0x456, False, True, 0, b"")),
    ("18DA10F1#R8", (0x18DA10F1, True, True, 8, b"")),
]


def python_bus():
    return can.Bus(interface="udp_multicast", channel=GROUP, port=PORT)


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


class Started:
    """A program running in the background, its output going to files: Wine's
    helper processes inherit pipes and would hold them open past its end."""

    def __init__(self, cmd, folder):
        self.out = tempfile.NamedTemporaryFile("w+", dir=folder, suffix=".out")
        self.err = tempfile.NamedTemporaryFile("w+", dir=folder, suffix=".err")
        self.proc = subprocess.Popen(cmd, stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL)

    def text(self, f):
        f.seek(0)
        return f.read()

    def await_line(self, line, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until and self.proc.poll() is None:
            if line in self.text(self.out).split("\n"):
                return True
            time.sleep(0.05)
        return line in self.text(self.out).split("\n")

    def finish(self, seconds):
        try:
            code = self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        return Result(code, self.text(self.out), self.text(self.err))


class Runner:
    def __init__(self, args):
        self.bin = args.bin
        self.wine = args.wine
        self.exe = ".exe" if args.wine else ""
        self.folder = tempfile.mkdtemp(prefix="udp-interop-")

    def command(self, program, *argv):
        cmd = [os.path.join(self.bin, program + self.exe), *argv]
        return ["wine", *cmd] if self.wine else cmd

    def start(self, program, *argv):
        return Started(self.command(program, *argv), self.folder)

    def run(self, program, *argv, timeout=60):
        return self.start(program, *argv).finish(timeout)


failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def receive(bus, count, seconds):
    """python-can may answer None while frames are queued: loop to a deadline."""
    got, until = [], time.monotonic() + seconds
    while len(got) < count and time.monotonic() < until:
        m = bus.recv(0.2)
        if m is not None:
            got.append(m)
    return got


def python_hears_hmican(r):
    with python_bus() as bus:
        sent = r.run("udp_frames", "udp", "send", *[text for text, _ in FRAMES])
        check(sent.returncode == 0, "udp_frames sends every frame: " + sent.stderr.strip())
        got = receive(bus, len(FRAMES), 10)
    check(len(got) == len(FRAMES), "python-can received %d of %d frames" % (len(got), len(FRAMES)))
    for (text, want), m in zip(FRAMES, got):
        have = (m.arbitration_id, m.is_extended_id, m.is_remote_frame, m.dlc, bytes(m.data))
        check(have == want and not m.is_error_frame and not m.is_fd, "%s arrives as %r" % (text, have))


def raw_datagram(data):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.sendto(data, (GROUP, PORT))
    s.close()


def hmican_hears_python(r):
    good = [can.Message(arbitration_id=a, is_extended_id=x, is_remote_frame=rtr, dlc=d, data=None if rtr else data)
            for _, (a, x, rtr, d, data) in FRAMES]
    frame = bytes.fromhex("8ba974696d657374616d70cb0000000000000000ae6172626974726174696f6e5f6964cd0123")
    # Not frames: text, a map cut short, a map of wrong types, and what python-can itself sends
    # but the driver must not see as data.
    bad = [
        lambda bus: raw_datagram(b"hello, bus"),
        lambda bus: raw_datagram(frame[:20]),
        lambda bus: raw_datagram(bytes.fromhex("81ae6172626974726174696f6e5f6964a3313233")),  # id as text
        lambda bus: bus.send(can.Message(arbitration_id=0x123, is_error_frame=True, is_extended_id=False)),
        lambda bus: bus.send(can.Message(arbitration_id=0x123, is_fd=True, is_extended_id=False, data=bytes(12))),
    ]
    node = r.start("udp_frames", "udp", "receive", str(len(good)), "10000")
    check(node.await_line("ready", 60), "udp_frames is on the bus")
    with python_bus() as bus:
        for i, m in enumerate(good):
            if i < len(bad):
                bad[i](bus)
            bus.send(m)
        done = node.finish(60)
    out = done.stdout
    lines = [l for l in out.split("\n") if l != "ready"]
    check(done.returncode == 0, "udp_frames received every frame: " + done.stderr.strip())
    check(lines[:len(FRAMES)] == [text for text, _ in FRAMES], "in order and unchanged: %r" % lines[:len(FRAMES)])
    check("rejected %d dropped 0" % len(bad) in out, "the %d datagrams that are not frames were counted: %r"
          % (len(bad), lines[len(FRAMES):]))


class Pump(threading.Thread):
    """The demo's pump (examples/demo/demo.sim), written with python-can."""

    def __init__(self, bus):
        super().__init__(daemon=True)
        self.bus, self.seen, self.running = bus, [], True

    def run(self):
        while self.running:
            m = self.bus.recv(0.1)
            if m is None or m.arbitration_id in (0x581, 0x582):  # python-can hears itself
                continue
            self.seen.append(m)
            if m.arbitration_id == 0x601 and bytes(m.data) == bytes.fromhex("4000200000000000"):
                self.reply(0x581, "43002000B0040000")  # 1200 rpm
            elif m.arbitration_id == 0x602 and bytes(m.data[:4]) == bytes.fromhex("2B012000"):
                self.reply(0x582, "6001200000000000")

    def reply(self, arbitration_id, hexdata):
        self.bus.send(can.Message(arbitration_id=arbitration_id, is_extended_id=False, data=bytes.fromhex(hexdata)))


def driver_with_python_pump(r, demo):
    with python_bus() as bus:
        pump = Pump(bus)
        pump.start()
        run = r.run("hmihost", "--bus", "udp", "--dir", demo, "--trace", "-", "-c", "read CDATA:W100",
                    "-c", "write CDATA:W200 1500", timeout=120)
        pump.running = False
        pump.join()
    out = run.stdout
    check(run.returncode == 0, "hmihost --bus udp: every request answered 1 (exit %d) %s" % (run.returncode,
                                                                                          run.stderr.strip()))
    check("CDATA:W100  -> 1 ok:  0x04B0 (1200)" in out, "the read gives the pump's 1200 rpm")
    check("0x05DC (1500)  -> 1 ok" in out, "the pump acknowledged the write")
    ids = [(m.arbitration_id, m.is_extended_id, m.is_remote_frame, bytes(m.data).hex()) for m in pump.seen]
    check((0x601, False, False, "4000200000000000") in ids, "the read's request reached python-can: %r" % ids)
    check((0x602, False, False, "2b012000dc050000") in ids, "the write carried 1500 in bytes 5 and 6")
    trace = [l for l in out.split("\n") if "601" in l or "581" in l]
    check(any("601" in l for l in trace) and any("581" in l for l in trace),
          "the trace shows the request and the answer: %r" % trace)


def devices_in_a_process_of_their_own(r, demo):
    """The README's session: hmisim with the demo's devices, hmihost, and
    python-can's logger on the same bus; and the devices inside hmihost."""
    log = os.path.join(r.folder, "bus.log")
    logger = subprocess.Popen([sys.executable, "-m", "can.logger", "-i", "udp_multicast", "-c", GROUP,
                               "-f", log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)  # python-can starts slowly
    sim = r.start("hmisim", os.path.join(demo, "demo.sim"), "--bus", "udp", "--seconds", "30")
    time.sleep(0.5)
    run = r.run("hmihost", "--bus", "udp", "--dir", demo, "-c", "read CDATA:W100", "-c", "read CDATA:W500 5")
    sim.proc.terminate()
    sim.finish(30)
    logger.send_signal(signal.SIGINT)
    logger.wait(timeout=30)
    check(run.returncode == 0 and "0x04B0 (1200)" in run.stdout and "0x5055 (20565)" in run.stdout,
          "hmisim's pump answers hmihost in another process: %s" % run.stderr.strip())
    frames = [(m.arbitration_id, bytes(m.data).hex()) for m in can.LogReader(log)]
    check((0x601, "4000200000000000") in frames and (0x581, "43002000b0040000") in frames
          and any(i == 0x18DAF110 for i, _ in frames), "python-can's logger recorded both sides: %d frames"
          % len(frames))
    inside = r.run("hmihost", "--bus", "udp", "--dir", demo, "--sim", os.path.join(demo, "demo.sim"),
                   "-c", "read CDATA:W100")
    check(inside.returncode == 0 and "0x04B0 (1200)" in inside.stdout, "--sim puts the devices on the udp bus")
    bad = r.run("hmihost", "--bus", "udp:10.1.2.3:43113", "--dir", demo, "-c", "read CDATA:W100")
    check(bad.returncode == 2 and "10.1.2.3 is not an IPv4 multicast group" in bad.stderr,
          "on a bad setting hmihost gives the adapter's reason and ends as a start error: %r"
          % bad.stderr.strip())


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True, help="folder of udp_frames, hmihost and the libraries")
    p.add_argument("--demo", required=True, help="examples/demo/ with its trailing separator")
    p.add_argument("--wine", action="store_true")
    args = p.parse_args()
    r = Runner(args)
    try:
        python_hears_hmican(r)
        hmican_hears_python(r)
        driver_with_python_pump(r, args.demo)
        devices_in_a_process_of_their_own(r, args.demo)
    finally:
        shutil.rmtree(r.folder, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
