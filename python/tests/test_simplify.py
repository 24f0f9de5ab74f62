"""plenth.simplify on numpy arrays."""

import os
import threading
import time

import numpy as np
import pytest

import plenth
from conftest import tetrahedron, wavy_grid

TRACE = "min_costs.csv"
DUMP = "modified_iter1.tn_tsf3d"


def test_grid_is_simplified_and_each_vertex_names_its_source(private_tmpdir, stays_in_cwd):
    vertices, faces = wavy_grid(30)
    result = plenth.simplify(vertices, faces)
    assert 0 < len(result.faces) < len(faces) / 2
    assert result.vertices.dtype == np.float64 and result.vertices.shape[1] == 3
    assert result.faces.dtype == np.int64 and result.faces.max() < len(result.vertices)
    # every vertex sits exactly on the input vertex it names
    source = result.source_vertex
    assert source.shape == (len(result.vertices),) and source.dtype == np.int64
    np.testing.assert_array_equal(result.vertices, vertices[source])
    figures = result.figures
    assert (figures["input_vertices"], figures["input_triangles"]) == (len(vertices), len(faces))
    assert (figures["output_vertices"], figures["output_triangles"]) == (
        len(result.vertices), len(result.faces))
    assert figures["workdir"] is None
    assert os.listdir(private_tmpdir) == []  # the temporary folder is gone
    assert not os.path.exists(TRACE) and not os.path.exists(DUMP)


def test_same_input_same_result_and_other_dtypes_accepted(private_tmpdir, stays_in_cwd):
    vertices, faces = wavy_grid(12)
    first = plenth.simplify(vertices, faces)
    again = plenth.simplify(vertices.astype(np.float32).astype(np.float64), faces.astype(np.uint32))
    lists = plenth.simplify(vertices.tolist(), faces.tolist())
    for other in (again, lists):
        np.testing.assert_array_equal(first.faces, other.faces)
        np.testing.assert_array_equal(first.source_vertex, other.source_vertex)
    np.testing.assert_array_equal(first.vertices, lists.vertices)


def test_nothing_to_collapse_keeps_the_mesh_and_unused_vertices(private_tmpdir, stays_in_cwd):
    vertices, faces = tetrahedron()
    vertices = np.vstack([vertices, [[5, 5, 5]]])  # used by no face
    result = plenth.simplify(vertices, faces)
    np.testing.assert_array_equal(result.vertices, vertices)
    np.testing.assert_array_equal(result.faces, faces)
    np.testing.assert_array_equal(result.source_vertex, np.arange(5))


def test_workdir_keeps_the_trace_and_dump(tmp_path, stays_in_cwd):
    vertices, faces = wavy_grid(10)
    plenth.simplify(vertices, faces, workdir="runs/a")
    result = plenth.simplify(vertices, faces, workdir=tmp_path / "caller" / "runs" / "a")
    workdir = stays_in_cwd / "runs" / "a"
    assert result.figures["workdir"] == str(workdir)
    trace = (workdir / TRACE).read_text().splitlines()
    assert trace.count("nb_triangles,min_cost") == 2  # appended, one block per run
    assert (workdir / DUMP).stat().st_size > 0


def changed(array, row, column, value):
    array = array.astype(float) if isinstance(value, float) else array.copy()
    array[row, column] = value
    return array


BAD_ARRAYS = {
    "vertices one-dimensional": (
        lambda v, f: (v[0], f), ValueError, "vertices must be an (n, 3) array, not (3,)"),
    "faces of four corners": (
        lambda v, f: (v, np.ones((2, 4), int)), ValueError, "faces must be an (n, 3) array, not (2, 4)"),
    "faces of floats": (
        lambda v, f: (v, f.astype(float)), TypeError, "faces must hold integers, not float64"),
    "vertices of text": (
        lambda v, f: (v.astype(str), f), TypeError, "vertices must hold real numbers"),
    "vertices not an array": (
        lambda v, f: (None, f), TypeError, "vertices must hold real numbers, not object"),
    "index out of range": (
        lambda v, f: (v, f + [0, 0, 3]), ValueError,
        "face 0 has vertex index 4, out of range (4 vertices)"),
    "negative index": (
        lambda v, f: (v, changed(f, 1, 2, -1)), ValueError,
        "face 1 has vertex index -1, out of range (4 vertices)"),
    "unsigned index past the signed range": (
        lambda v, f: (v, changed(f.astype(np.uint64), 2, 1, np.uint64(2**63))), ValueError,
        "face 2 has vertex index 9223372036854775808, out of range (4 vertices)"),
    "largest unsigned index": (
        lambda v, f: (v, changed(f.astype(np.uint64), 0, 0, np.uint64(2**64 - 1))), ValueError,
        "face 0 has vertex index 18446744073709551615, out of range (4 vertices)"),
    "NaN coordinate": (
        lambda v, f: (changed(v, 2, 0, np.nan), f), ValueError,
        "vertex 2 has a non-finite coordinate (nan 1 0)"),
    "infinite coordinate": (
        lambda v, f: (changed(v, 3, 2, -np.inf), f), ValueError,
        "vertex 3 has a non-finite coordinate (0 0 -inf)"),
    "face repeating a vertex": (
        lambda v, f: (v, np.array([[0, 1, 2], [1, 1, 3]])), ValueError,
        "face 1 repeats a vertex (1 1 3)"),
    "no faces": (
        lambda v, f: (v, f[:0]), ValueError, "no faces: the mesh has no triangle to simplify"),
}


@pytest.mark.parametrize("case", list(BAD_ARRAYS))
def test_bad_arrays_get_one_clear_exception(case, private_tmpdir, stays_in_cwd):
    make, error, message = BAD_ARRAYS[case]
    vertices, faces = make(*tetrahedron())
    with pytest.raises(error) as raised:
        plenth.simplify(vertices, faces)
    assert str(raised.value).startswith(message)
    assert "\n" not in str(raised.value)
    assert os.listdir(private_tmpdir) == []


def test_unusable_workdir_is_an_oserror(tmp_path, stays_in_cwd):
    (stays_in_cwd / "a_file").write_text("")
    with pytest.raises(OSError, match='cannot work in ".*a_file"'):
        plenth.simplify(*tetrahedron(), workdir="a_file")


def test_threads_are_serialised_each_run_in_its_own_folder(tmp_path, stays_in_cwd):
    vertices, faces = wavy_grid(40)
    expected = plenth.simplify(vertices, faces).faces
    results, errors = {}, []

    def run(k):
        try:
            results[k] = plenth.simplify(vertices, faces, workdir=tmp_path / f"w{k}").faces
        except Exception as e:  # reported below, not lost in the thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    for k in range(4):
        np.testing.assert_array_equal(results[k], expected)
        # interleaved calls would have put one run's files in another's folder
        trace = (tmp_path / f"w{k}" / TRACE).read_text().splitlines()
        assert trace.count("nb_triangles,min_cost") == 1
        assert (tmp_path / f"w{k}" / DUMP).exists()


def test_other_threads_run_while_it_works(private_tmpdir):
    vertices, faces = wavy_grid(250)
    done = threading.Event()
    ticks = 0

    def work():
        plenth.simplify(vertices, faces)
        done.set()

    worker = threading.Thread(target=work)
    start = time.monotonic()
    worker.start()
    while not done.is_set():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    if time.monotonic() - start < 0.1:
        pytest.skip("the call was too quick to tell")
    # with the GIL held throughout, this thread would wake once or twice
    assert ticks >= 20
