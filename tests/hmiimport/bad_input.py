"""Input that cannot become a protocol file: status 2, a message that names
the file, message and signal, and the output directory exactly as before
(an earlier import's files still there, nothing added).

  bad_input.py WORKDIR"""
import os
import shutil
import sys

import import_rig as rig

rig.need_canmatrix()

work = sys.argv[1]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
verdict = rig.Verdict()

HEAD = 'VERSION ""\n\nNS_ :\n\nBS_:\n\nBU_: PANEL DEV\n\n'
# name, file, text (None: no file), words the message must hold
CASES = [
    ("unreadable", "broken.kcd", "<NetworkDefinition><Bus name='x'><Message id='0x1'", ["broken.kcd", "cannot read"]),
    ("missing", "absent.dbc", None, ["absent.dbc", "no such file"]),
    ("empty", "empty.dbc", HEAD, ["empty.dbc", "no messages"]),
    ("duplicate", "dup.dbc", HEAD + 'BO_ 257 Status: 8 DEV\n SG_ Speed : 0|16@1+ (1,0) [0|1] "" PANEL\n'
                                    ' SG_ Speed : 16|16@1+ (1,0) [0|1] "" PANEL\n', ["Status", "Speed", "twice"]),
    ("too long", "long.dbc", HEAD + 'BO_ 258 Short: 2 DEV\n SG_ Wide : 8|16@1+ (1,0) [0|1] "" PANEL\n',
     ["Short", "Wide", "longer than its frame"]),
    ("CAN FD", "fd.dbc", HEAD + 'BO_ 259 Big: 64 DEV\n SG_ Far : 500|8@1+ (1,0) [0|1] "" PANEL\n',
     ["Big", "Far", "64 bytes", "CAN FD"]),
    ("wrong extension", "notes.txt", "hello", ["notes.txt", ".txt"]),
    ("unknown node", "node.dbc", HEAD + 'BO_ 260 Ok: 8 DEV\n SG_ A : 0|8@1+ (1,0) [0|1] "" PANEL\n',
     ["node.dbc", "no node HMI", "PANEL, DEV"]),
]
ARGS = {"unknown node": ["--node", "HMI"]}


def snapshot(directory):
    out = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = f.read()
    return out


# An earlier, good import in the directory that each bad one aims at.
out = os.path.join(work, "out")
good = rig.hmiimport(os.path.join(rig.SOURCE, "examples", "import", "hpu.dbc"), "--out", out + "/")
if good.returncode not in (0, 1):
    sys.exit("the example did not import: %s" % good.stderr)
before = snapshot(out)

for name, filename, text, words in CASES:
    path = os.path.join(work, filename)
    if text is not None:
        with open(path, "w") as f:
            f.write(text)
    run = rig.hmiimport(path, "--out", out + "/", *ARGS.get(name, []))
    problems = []
    if run.returncode != 2:
        problems.append("status %d, not 2" % run.returncode)
    missing = [w for w in words if w.lower() not in run.stderr.lower()]
    if missing:
        problems.append("the message lacks %s: %r" % (missing, run.stderr))
    if snapshot(out) != before:
        problems.append("the output directory changed")
    if problems:
        verdict.fail("%s: %s" % (name, "; ".join(problems)))
    else:
        verdict.ok("%s: %s" % (name, run.stderr.strip().splitlines()[0]))

# A CanOpenInfo.xml in the directory would win over the new file.
with open(os.path.join(out, "CanOpenInfo.xml"), "w") as f:
    f.write("<x/>")
before = snapshot(out)
run = rig.hmiimport(os.path.join(rig.SOURCE, "examples", "import", "hpu.dbc"), "--out", out + "/")
if run.returncode != 2 or "CanOpenInfo.xml" not in run.stderr or snapshot(out) != before:
    verdict.fail("a CanOpenInfo.xml beside the output: status %d, %r" % (run.returncode, run.stderr))
else:
    verdict.ok("a CanOpenInfo.xml beside the output is refused")
verdict.finish()
