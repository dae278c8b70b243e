#!/usr/bin/env python3
"""Damaged media through the program: no damaged file may pass as success.

Makes small valid files per container with ffmpeg from lavfi sources, derives
mutants of each with a fixed seed (flipped byte runs, zeroed ranges, truncated
tails), and runs both `ffmpeg -threads 1 -i mutant -f null -` (its errors, and
its warning about a picture decoded with errors) and vomex on each mutant.
Every mutant falls in one class:

  damage passed    ffmpeg reports damage, vomex exits 0 (must stay at zero)
  refused          vomex exits non-zero, ffmpeg reports damage as well
  refused, silent  vomex exits non-zero, ffmpeg says nothing (check by hand)
  both clean       neither finds anything
  crash            vomex ended by a signal or a sanitizer report
  hang             vomex did not end within the time limit

Usage: tools/damage_campaign.py VOMEX [--mutants N] [--seed S] [--jobs J]
                                      [--work DIR] [--containers mpg,ts,...]
Prints one table row per container and writes every result to DIR/results.tsv.
Exit status 1 when a damaged input passed, a crash or a hang was seen.
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

# name: (extension, muxer, encoder arguments)
CONTAINERS = {
    "mpg": ("mpg", "vob", ["-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "4"]),
    "ts": ("ts", "mpegts", ["-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "4"]),
    "avi": ("avi", "avi", ["-c:v", "mpeg4", "-g", "12", "-bf", "2", "-q:v", "4"]),
    "mkv": ("mkv", "matroska", ["-c:v", "libx264", "-g", "12", "-bf", "2", "-crf", "24",
                                "-preset", "fast"]),
    "mp4": ("mp4", "mp4", ["-c:v", "libx264", "-g", "12", "-bf", "2", "-crf", "24",
                           "-preset", "fast"]),
}
CLASSES = ["damage passed", "refused", "refused, silent", "both clean", "crash", "hang"]
TIMEOUT_S = 120


def make_source(path, muxer, codec_args):
    command = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=size=352x288:rate=25:duration=1.2", "-pix_fmt", "yuv420p",
               *codec_args, "-f", muxer, path]
    subprocess.run(command, check=True)


def mutate(data, rng):
    """One of three mutators; returns the mutant and what was done."""
    size = len(data)
    kind = rng.choice(["flip", "zero", "truncate"])
    body_start = min(size - 1, max(64, size // 20))  # past the headers, into the pictures
    if kind == "truncate":
        cut = rng.randrange(body_start, size - 1)
        return data[:cut], f"truncate at {cut} of {size}"
    offset = rng.randrange(body_start, size - 1)
    length = min(size - offset, rng.choice([1, 2, 4, 8, 16, 64, 256]))
    mutant = bytearray(data)
    if kind == "flip":
        for i in range(offset, offset + length):
            mutant[i] ^= rng.randrange(1, 256)
    else:
        mutant[offset:offset + length] = bytes(length)
    return bytes(mutant), f"{kind} {length} bytes at {offset}"


def run(command, cwd, timeout):
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, ""
    return done.returncode, done.stderr.decode("utf-8", "replace")


def last_line(text):
    lines = [line for line in text.replace("\r", "\n").splitlines() if line.strip()]
    return lines[-1].strip() if lines else ""


def classify(vomex, path, work):
    # Errors, and the warning ffmpeg gives for a picture decoded with errors.
    # One decoding thread: frame threads lose H.264's flag of a concealed picture.
    code, ffmpeg_log = run(["ffmpeg", "-v", "level+warning", "-nostdin", "-threads", "1", "-i",
                            path, "-f", "null", "-"], work, TIMEOUT_S)
    if code is None:
        ffmpeg_log = "[error] ffmpeg timed out"
    reports = [line for line in ffmpeg_log.splitlines()
               if "[error]" in line or "[fatal]" in line or "[panic]" in line
               or "corrupt decoded frame" in line]
    ffmpeg_err = "\n".join(reports)
    ffmpeg_damage = code != 0 or bool(reports)
    out_dir = tempfile.mkdtemp(dir=work)
    with open(os.path.join(out_dir, "cq.ini"), "w") as ini:
        ini.write("*CQ 8\n")
    vcode, verr = run([vomex, "-i", path, "-o", "out.m2v", "-ini", "cq.ini", "-threads", "2"],
                      out_dir, TIMEOUT_S)
    shutil.rmtree(out_dir, ignore_errors=True)
    if vcode is None:
        outcome = "hang"
    elif vcode < 0 or vcode >= 128 or "Sanitizer" in verr or "runtime error" in verr:
        outcome = "crash"
    elif vcode == 0:
        outcome = "damage passed" if ffmpeg_damage else "both clean"
    else:
        outcome = "refused" if ffmpeg_damage else "refused, silent"
    return outcome, vcode, last_line(verr), last_line(ffmpeg_err)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vomex")
    parser.add_argument("--mutants", type=int, default=100)
    parser.add_argument("--seed", type=int, default=28)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--work", default=None)
    parser.add_argument("--containers", default=",".join(CONTAINERS))
    args = parser.parse_args()
    vomex = os.path.abspath(args.vomex)
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="vomex_damage_"))
    os.makedirs(work, exist_ok=True)
    rng = random.Random(args.seed)

    tasks = []  # (container, mutation, path)
    for name in args.containers.split(","):
        extension, muxer, codec_args = CONTAINERS[name]
        source = os.path.join(work, f"source.{extension}")
        make_source(source, muxer, codec_args)
        tasks.append((name, "original", source))
        data = open(source, "rb").read()
        for i in range(args.mutants):
            mutant, what = mutate(data, rng)
            path = os.path.join(work, f"{name}_{i:04d}.{extension}")
            with open(path, "wb") as out:
                out.write(mutant)
            tasks.append((name, what, path))

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda t: classify(vomex, t[2], work), tasks))

    table = {}
    failed = False
    with open(os.path.join(work, "results.tsv"), "w") as out:
        out.write("container\tfile\tmutation\toutcome\tvomex exit\tvomex last line\t"
                  "ffmpeg last line\n")
        for (name, what, path), (outcome, code, vline, fline) in zip(tasks, results):
            out.write(f"{name}\t{os.path.basename(path)}\t{what}\t{outcome}\t{code}\t{vline}\t"
                      f"{fline}\n")
            if what == "original":
                if outcome != "both clean":
                    print(f"{name}: the valid file gives {outcome}: {vline} / {fline}")
                    failed = True
                continue
            table.setdefault(name, dict.fromkeys(CLASSES, 0))[outcome] += 1
            if outcome in ("damage passed", "crash", "hang"):
                failed = True
                print(f"{outcome}: {path} ({what}): vomex {code} '{vline}'; ffmpeg '{fline}'")

    widths = [10] + [max(len(c), 6) for c in CLASSES]
    print("".join(h.ljust(w + 2) for h, w in zip(["container"] + CLASSES, widths)))
    for name, counts in table.items():
        cells = [name] + [str(counts[c]) for c in CLASSES]
        print("".join(cell.ljust(w + 2) for cell, w in zip(cells, widths)))
    print(f"seed {args.seed}, {args.mutants} mutants per container, results in {work}/results.tsv")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
