#!/usr/bin/env python3
"""Simplifies many mesh files on a Dask cluster, one plenth.simplify_file per task.

    dask_simplify.py --output-dir DIR [--scheduler ADDRESS | --local N]
                     [--format EXT] [--retries R] [--attributes keep|drop] [--json] FILE...

Each file's result goes to DIR/<name>.<ext>, named as plenth-simplify's batch
names them (-2, -3, ... when a name is taken). The module writes its side
files into the current folder, so a worker process must run one task at a
time: start workers with one thread each (`dask worker ADDRESS --nthreads 1
--nworkers K`; `--local N` starts N such processes here). A file that cannot
be read or written is reported and not retried; any other failure (a lost
worker, a network file system hiccup) is retried up to R times. Ends with a
summary (or JSON lines) and exits 1 when any file was not done.
"""

import argparse
import json
import os
import sys
import time

WRITTEN = {"obj", "ply", "stl", "gltf", "glb", "tn_tsf3d"}


def simplify_one(path, output, attributes="keep"):
    """The task: one file, in the worker's process. Returns a result dict;
    raises only for failures worth retrying."""
    import plenth

    start = time.monotonic()
    try:
        figures = plenth.simplify_file(path, output, attributes=attributes)
    except (plenth.InputError, plenth.OutputError, ValueError) as error:
        return {"input": path, "status": "failed", "error": str(error),
                "seconds": time.monotonic() - start}
    figures.update(status="done", error=None, seconds=time.monotonic() - start)
    return figures


def plan_outputs(paths, output_dir, extension=None):
    """One output path per input, no two alike and none an input file."""
    inputs = {os.path.realpath(p) for p in paths}
    taken, outputs = set(), []
    for path in paths:
        stem, own = os.path.splitext(os.path.basename(path))
        own = own.lstrip(".").lower()
        ext = extension or (own if own in WRITTEN else "ply")
        name, k = stem, 2
        while name in taken or os.path.realpath(os.path.join(output_dir, f"{name}.{ext}")) in inputs:
            name, k = f"{stem}-{k}", k + 1
        taken.add(name)
        outputs.append(os.path.join(output_dir, f"{name}.{ext}"))
    return outputs


def run(client, paths, output_dir, extension=None, retries=2, attributes="keep",
        task=simplify_one, report=print):
    """Maps the task over the files on the client's cluster; answers one
    result dict per file, in order."""
    from dask.distributed import as_completed

    paths = [os.path.abspath(p) for p in paths]  # the workers' current folders are their own
    os.makedirs(output_dir, exist_ok=True)
    outputs = [os.path.abspath(o) for o in plan_outputs(paths, output_dir, extension)]
    # pure=False: every file is its own task, even when two paths are alike
    futures = client.map(task, paths, outputs, [attributes] * len(paths), retries=retries,
                         pure=False)
    index = {future.key: k for k, future in enumerate(futures)}
    results = [None] * len(paths)
    for future in as_completed(futures):
        k = index[future.key]
        if future.status == "finished":
            results[k] = future.result()
        else:
            error = future.exception()
            results[k] = {"input": paths[k], "status": "lost",
                          "error": f"{type(error).__name__}: {error} (after {retries} retries)"}
        report(f"{sum(r is not None for r in results)}/{len(paths)} {results[k]['status']}: {paths[k]}")
    return results


def summary(results, seconds):
    counts = {s: sum(r["status"] == s for r in results) for s in ("done", "failed", "lost")}
    lines = [f"{r['input']}: {r['status']}: {r['error']}" for r in results if r["status"] != "done"]
    lines.append(f"{len(results)} files: {counts['done']} done, {counts['failed']} failed, "
                 f"{counts['lost']} lost in {seconds:.2f} s ({len(results) / seconds:.2f} files/s)")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--output-dir", required=True)
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running Dask scheduler")
    where.add_argument("--local", type=int, default=2, metavar="N",
                       help="start N worker processes on this machine (default 2)")
    parser.add_argument("--format", help="extension of the results (default: the input's, ply for .off)")
    parser.add_argument("--retries", type=int, default=2)
    parser.add_argument("--attributes", choices=("keep", "drop"), default="keep",
                        help="keep (default) or drop texture coordinates, normals, colours")
    parser.add_argument("--json", action="store_true", help="one JSON object per file")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        threads = {w["nthreads"] for w in client.scheduler_info()["workers"].values()}
        if threads - {1}:
            print("dask_simplify: note: workers with several threads run one file at a time "
                  "each (plenth serialises its calls); start them with --nthreads 1", file=sys.stderr)
        start = time.monotonic()
        results = run(client, args.files, args.output_dir, args.format and args.format.lstrip("."),
                      args.retries, args.attributes,
                      report=lambda line: print(line, file=sys.stderr))
        seconds = time.monotonic() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if args.json:
        for r in results:
            print(json.dumps(r))
    else:
        print(summary(results, seconds))
    return 0 if all(r["status"] == "done" for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
