#!/usr/bin/python3
"""Runs the Windows slcan test program under Wine against the device
emulator: one emulator on a pty that the test's own Wine prefix shows as
COM7 (dosdevices/com7 -> /dev/pts/N), one on a TCP port.

usage: wine_com_test.py SLCAN_DEVICE TEST_EXE WINEPREFIX BASE_PREFIX [TEST_ARGS...]
Exit 77 ("skipped:") when Wine is not there."""
import os
import shutil
import subprocess
import sys
import threading

DEVICE_ARGS = ["--echo", "--answer", "601:581#43002000B0040000", "--answer", "602:582#6001200000000000"]


def start(exe, transport):
    p = subprocess.Popen([exe, transport, *DEVICE_ARGS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    where = p.stdout.readline().split()[1]
    # Nobody reads the events here; a thread keeps the pipe drained so that
    # the emulator never blocks on it.
    threading.Thread(target=p.stdout.read, daemon=True).start()
    return p, where


def make_prefix(prefix, base, env):
    """A prefix of this test's own, so that its COM7 link changes nobody
    else's. Made from the build's prefix with hard links where that exists
    (no second copy of its hundreds of megabytes, no wineboot); the registry
    files are real copies, as Wine rewrites them."""
    if os.path.isdir(os.path.join(prefix, "dosdevices")):
        return
    if os.path.isfile(os.path.join(base, "system.reg")):
        try:
            shutil.copytree(base, prefix, symlinks=True, copy_function=os.link,
                            ignore=lambda d, names: [n for n in names if n == "wineserver" or n.endswith(".reg")])
            for reg in ("system.reg", "user.reg", "userdef.reg"):
                shutil.copy2(os.path.join(base, reg), os.path.join(prefix, reg))
            return
        except OSError:
            shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=False, timeout=240)


def main():
    device, test_exe, prefix, base = sys.argv[1:5]
    wine = shutil.which("wine")
    if not wine:
        print("skipped: wine is not installed")
        return 77
    env = dict(os.environ, WINEPREFIX=prefix)
    env.setdefault("WINEDEBUG", "-all")
    make_prefix(prefix, base, env)
    # The prefix's server, started here with its output silenced: one that
    # the test program starts writes its objects into the test's log at exit.
    # It stays until the end, and a first program with its output silenced
    # starts Wine's services: started by the test program, they would keep
    # its output open (and CTest waiting) until the server ended.
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 check=False)
    subprocess.run(["wineserver", "-p"], timeout=60, **quiet)
    subprocess.run([wine, "cmd", "/c", "exit"], timeout=240, **quiet)
    pty_dev, pty = start(device, "--pty")
    tcp_dev, tcp = start(device, "--tcp")
    try:
        link = os.path.join(prefix, "dosdevices", "com7")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(pty, link)
        env.update(HMICAN_SLCAN_COM="COM7", HMICAN_SLCAN_TCP="tcp:" + tcp)
        return subprocess.run([wine, test_exe, *sys.argv[5:]], env=env, timeout=240).returncode
    finally:
        for p in (pty_dev, tcp_dev):
            p.stdin.close()
            p.wait(timeout=10)
        subprocess.run(["wineserver", "-k"], timeout=60, **quiet)


if __name__ == "__main__":
    sys.exit(main())
