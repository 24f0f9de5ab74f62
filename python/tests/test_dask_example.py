"""The Dask example on a LocalCluster of two worker processes."""

import importlib
import os
import pathlib
import sys

import pytest

import plenth
from conftest import wavy_grid, write_off

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


@pytest.fixture(scope="module")
def example():
    if str(EXAMPLES) not in sys.path:
        sys.path.insert(0, str(EXAMPLES))
    return importlib.import_module("dask_simplify")


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("dask.distributed")
    # the worker processes start with this sys.path: they unpickle flaky_task
    # by reference, and it imports the example
    sys.path.insert(0, str(EXAMPLES))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.fixture
def files(tmp_path):
    for folder, n in (("a", 12), ("b", 14)):
        (tmp_path / folder).mkdir()
        write_off(tmp_path / folder / "grid.off", *wavy_grid(n))
    (tmp_path / "bad.off").write_text("OFF\n3 1 0\n0 0 0\n")
    return [str(tmp_path / p) for p in ("a/grid.off", "bad.off", "b/grid.off")]


def test_each_file_in_a_worker_process_with_a_summary(example, client, files, tmp_path):
    out = tmp_path / "out"
    results = example.run(client, files, str(out), report=lambda line: None)
    assert [r["status"] for r in results] == ["done", "failed", "done"]
    assert results[1]["error"].startswith(f'cannot load "{files[1]}": truncated')
    # each result equal to the same file simplified here
    for r, name in ((results[0], "grid.ply"), (results[2], "grid-2.ply")):
        assert r["output"] == str(out / name)
        plenth.simplify_file(r["input"], str(tmp_path / "here.ply"))
        assert (out / name).read_bytes() == (tmp_path / "here.ply").read_bytes()
    assert sorted(os.listdir(out)) == ["grid-2.ply", "grid.ply"]
    text = example.summary(results, 1.0)
    assert "3 files: 2 done, 1 failed, 0 lost" in text and "bad.off: failed: cannot load" in text


def flaky_task(path, output, attributes):
    # fails the first time for each file, as a lost mount would
    marker = output + ".tried"
    if not os.path.exists(marker):
        open(marker, "w").close()
        raise ConnectionError("the shared folder went away")
    os.remove(marker)
    import dask_simplify

    return dask_simplify.simplify_one(path, output, attributes)


def test_transient_failures_are_retried_then_reported(example, client, files, tmp_path):
    good = [files[0], files[2]]
    retried = example.run(client, good, str(tmp_path / "r"), retries=1, task=flaky_task,
                          report=lambda line: None)
    assert [r["status"] for r in retried] == ["done", "done"]
    lost = example.run(client, good, str(tmp_path / "l"), retries=0, task=flaky_task,
                       report=lambda line: None)
    assert [r["status"] for r in lost] == ["lost", "lost"]
    assert lost[0]["error"] == "ConnectionError: the shared folder went away (after 0 retries)"
