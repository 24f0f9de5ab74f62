#!/usr/bin/python3
"""What a plenth-simplify binary writes, on a table of real inputs, for
telling two builds apart byte for byte.

Every assimp-testmodels file the host reads (OBJ, PLY, STL, OFF, glTF, GLB;
the invalid ones too) and CGAL's demo meshes up to 700 kB (extracted from
libcgal-dev's data.tar.gz into a scratch folder), each with attributes kept
and dropped into every output format; on a dozen of them --measure,
--report and --scale; and a batch into every format. Per case the manifest
holds the exit code, the --json summary (timings, peak memory and the run's
folder taken out), stderr, and a hash of every file written.

    python3 bench/host_outputs.py OLD_BINARY /tmp/old > old.manifest
    python3 bench/host_outputs.py NEW_BINARY /tmp/new > new.manifest
    diff old.manifest new.manifest

The two folders must be as deep as each other (written files name their
textures relative to themselves). --only REGEX keeps the cases whose name
or arguments match. Needs assimp-testmodels and libcgal-dev; about 3,300
cases, ten seconds on 8 cores.
"""
import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
from concurrent.futures import ThreadPoolExecutor

EXTENSIONS = ["obj", "ply", "stl", "off", "gltf", "glb", "tn_tsf3d"]
ASSIMP_MODELS = "/usr/share/assimp/models"
CGAL_DATA = "/usr/share/doc/libcgal-dev/data.tar.gz"
# the inputs measured, reported and scaled: one or two of each kind
PICKED = (r"(Wuson\.off|spider\.obj|2CylinderEngine\.glb"
          r"|BoxTextured-glTF/BoxTextured\.gltf|cube_uv\.ply|Spider_binary\.stl"
          r"|elephant|bunny00|cactus|simple_skin|RecursiveNodes"
          r"|CesiumMilkTruck|AnimatedMorphCube)")


def inputs(cgal_folder):
    found = [path for path in sorted(glob.glob(f"{ASSIMP_MODELS}/**/*",
                                               recursive=True))
             if os.path.isfile(path) and path.lower().rsplit(".", 1)[-1]
             in EXTENSIONS[:-1]]
    with tarfile.open(CGAL_DATA) as data:
        meshes = [m for m in data.getmembers()
                  if m.name.endswith(".off") and m.size <= 700_000]
        data.extractall(cgal_folder, members=meshes)
    found += sorted((os.path.join(cgal_folder, m.name) for m in meshes),
                    key=os.path.getsize)
    return found


def cases(files):
    table = []
    for i, path in enumerate(files):
        for mode in ("keep", "drop"):
            for ext in EXTENSIONS:
                table.append((f"{i:03d}-{mode}-{ext}",
                              [path, "--attributes", mode], f"out.{ext}"))
    picked = [p for p in files if re.search(PICKED, p)]
    for i, path in enumerate(picked):
        for mode in ("keep", "drop"):
            for ext in ("obj", "glb", "stl"):
                table.append((f"m{i:02d}-{mode}-{ext}",
                              [path, "--attributes", mode, "--measure"],
                              f"out.{ext}"))
            table.append((f"r{i:02d}-{mode}",
                          [path, "--attributes", mode, "--report", "REPORT"],
                          None))
        table.append((f"s{i:02d}-scale", [path, "--scale", "4"], "out.ply"))
    for mode in ("keep", "drop"):
        for ext in EXTENSIONS:
            table.append((f"b-{mode}-{ext}", ["BATCH", "--attributes", mode,
                                              "--format", ext, "-j", "2"],
                          None))
    return table, picked


def without_run_details(text, folder, scratch):
    def clean(value):
        if isinstance(value, dict):
            return {k: clean(v) for k, v in value.items()
                    if k not in ("seconds", "peak_memory_bytes")}
        if isinstance(value, list):
            return [clean(v) for v in value]
        if isinstance(value, str):
            return value.replace(folder, "OUT").replace(scratch, "CGAL")
        return value
    lines = []
    for line in text.splitlines():
        try:
            lines.append(json.dumps(clean(json.loads(line)), sort_keys=True))
        except ValueError:
            lines.append(line)
    return "\n".join(sorted(lines))


def run_case(binary, folder, scratch, case, picked):
    name, args, output = case
    here = os.path.join(folder, name)
    shutil.rmtree(here, ignore_errors=True)
    os.makedirs(here)
    if args[0] == "BATCH":
        args = picked + ["--output-dir", os.path.join(here, "batch")] + args[1:]
    args = [os.path.join(here, "report.html") if a == "REPORT" else a
            for a in args]
    if output:
        args += ["-o", os.path.join(here, output)]
    run = subprocess.run([binary] + args + ["--json"], capture_output=True,
                         cwd=here, timeout=600)

    def named(text):
        return text.replace(folder, "OUT").replace(scratch, "CGAL")
    stderr = named(run.stderr.decode("utf-8", "replace")).strip()
    lines = [f"== {name}: {named(' '.join(args))}",
             f"rc {run.returncode}",
             "json " + without_run_details(
                 run.stdout.decode("utf-8", "replace"), folder, scratch),
             "stderr " + stderr.replace("\n", "\n       ")]
    for root, _, names in sorted(os.walk(here)):
        for file in sorted(names):
            path = os.path.join(root, file)
            data = open(path, "rb").read()
            if file.endswith(".html"):
                # the page shows timings, memory and the input's path
                data = re.sub(rb"<td>[0-9.]+ (s|[KMG]?i?B)</td>", b"<td>T</td>",
                              data).replace(scratch.encode(), b"CGAL")
            lines.append(f"file {os.path.relpath(path, here)} {len(data)} "
                         f"{hashlib.sha256(data).hexdigest()[:16]}")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("folder", help="where the outputs go (emptied)")
    parser.add_argument("--only", help="cases whose name or arguments match")
    parser.add_argument("--jobs", type=int, default=8)
    options = parser.parse_args()
    for path, package in ((ASSIMP_MODELS, "assimp-testmodels"),
                          (CGAL_DATA, "libcgal-dev")):
        if not os.path.exists(path):
            sys.exit(f"host_outputs.py: {path} is missing: "
                     f"apt-get install {package}")
    binary = os.path.abspath(options.binary)
    folder = os.path.abspath(options.folder)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with tempfile.TemporaryDirectory() as scratch:
        table, picked = cases(inputs(scratch))
        if options.only:
            table = [c for c in table
                     if re.search(options.only, f"{c[0]} {' '.join(c[1])}")]
        with ThreadPoolExecutor(max_workers=options.jobs) as pool:
            results = pool.map(
                lambda c: run_case(binary, folder, scratch, c, picked), table)
            sys.stdout.write("\n".join(results) + "\n")
    print(f"{len(table)} cases", file=sys.stderr)


main()
