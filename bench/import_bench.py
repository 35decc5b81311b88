"""hmiimport on a generated DBC of 500 messages and about 4,000 signals: the
import's time (best of 3), then PLC_Init of what it wrote (bench_start_dir).

  /usr/bin/python3 bench/import_bench.py build/release/bin"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "hmiimport"))
import gen_dbc  # noqa: E402

bin_dir = sys.argv[1]
work = tempfile.mkdtemp(prefix="hmiimport_bench_")
per = 8
while True:
    text = gen_dbc.generate(500, per)
    if text.count(" SG_ ") >= 4000:
        break
    per += 1
dbc = os.path.join(work, "big.dbc")
with open(dbc, "w") as f:
    f.write(text)
print("database: 500 messages, %d signals" % text.count(" SG_ "))
best = None
for _ in range(3):
    start = time.perf_counter()
    run = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "hmiimport", "hmiimport.py"), dbc,
                          "--node", "PANEL", "--out", os.path.join(work, "out") + "/"], capture_output=True, text=True)
    took = time.perf_counter() - start
    if run.returncode not in (0, 1):
        sys.exit(run.stderr)
    best = took if best is None else min(best, took)
print("import: %.2f s (best of 3); %s" % (best, run.stderr.strip().splitlines()[-1]))
start = time.perf_counter()
check = subprocess.run([os.path.join(bin_dir, "hmihost"), "--dir", os.path.join(work, "out") + "/", "--check"],
                       capture_output=True, text=True)
print("hmihost --check: %.2f s, %s" % (time.perf_counter() - start, (check.stdout + check.stderr).strip().splitlines()[-1]))
subprocess.run([os.path.join(bin_dir, "bench_start_dir"), os.path.join(work, "out") + "/"])
shutil.rmtree(work)
