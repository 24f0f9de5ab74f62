"""Runs the batch and the Dask example over a file list; prints the figures.

Called by bench/batch_throughput.sh: HOST LIST RUNS_DIR "JOBS..." "WORKERS..."
"""

import collections
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

root = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(root / "python" / "examples"))
import dask_simplify  # noqa: E402


def load_average():
    return os.getloadavg()[0]


def batch(host, files, out, jobs):
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    run = subprocess.run([host, *files, "--output-dir", out, "-j", str(jobs), "--json"],
                         capture_output=True, text=True)
    seconds = time.monotonic() - start
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    return seconds, collections.Counter(line["status"] for line in lines), run.returncode


def dask_run(files, out, workers):
    from dask.distributed import Client, LocalCluster

    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        ready = time.monotonic()
        results = dask_simplify.run(client, files, out, report=lambda line: None)
        seconds = time.monotonic() - ready
    return seconds, ready - start, collections.Counter(r["status"] for r in results)


def main(host, listing, runs, jobs, workers):
    files = pathlib.Path(listing).read_text().split()
    n = len(files)
    print(f"{n} files, {os.cpu_count()} cores; 1-minute load before: {load_average():.1f}")
    print(f"{'run':<16} {'seconds':>8} {'files/s':>8} {'speed-up':>8}  statuses (load after)")
    base = None
    for j in map(int, jobs.split()):
        seconds, statuses, code = batch(host, files, f"{runs}/batch-j{j}", j)
        base = base or seconds
        print(f"{'batch -j ' + str(j):<16} {seconds:8.2f} {n / seconds:8.2f} {base / seconds:8.2f}"
              f"  {dict(statuses)} exit {code} (load {load_average():.1f})")
    for w in map(int, workers.split()):
        seconds, startup, statuses = dask_run(files, f"{runs}/dask-{w}", w)
        print(f"{'dask ' + str(w) + ' workers':<16} {seconds:8.2f} {n / seconds:8.2f} "
              f"{base / seconds:8.2f}  {dict(statuses)} (cluster start {startup:.1f} s, "
              f"load {load_average():.1f})")
    print("speed-up: against batch -j 1; Dask seconds exclude the cluster's start")


if __name__ == "__main__":
    main(*sys.argv[1:])
