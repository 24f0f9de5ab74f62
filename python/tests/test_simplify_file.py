"""plenth.simplify_file: the host's file layer from Python."""

import os
import subprocess

import pytest

import plenth
from conftest import wavy_grid, write_gltf_with_uv, write_obj_with_uv, write_off

HOST = os.environ.get("PLENTH_SIMPLIFY")


@pytest.fixture
def grid_off(stays_in_cwd):
    write_off(stays_in_cwd / "grid.off", *wavy_grid(20))
    return "grid.off"


SAME_AS_THE_HOST = {
    "positions only": ("grid.off", "out.ply", "keep", []),
    "texture coordinates kept": ("grid.obj", "out.obj", "keep", ["texcoord"]),
    "texture coordinates dropped": ("grid.obj", "out.obj", "drop", []),
    # only glTF takes a glTF scene back: elsewhere it is welded by position
    "glTF scene written as OBJ": ("grid.gltf", "out.obj", "keep", []),
    "glTF scene kept": ("grid.gltf", "out.gltf", "keep", ["texcoord", "1 region"]),
}


@pytest.mark.parametrize("case", list(SAME_AS_THE_HOST))
def test_result_equals_the_hosts_single_run(case, private_tmpdir, stays_in_cwd):
    if not HOST:
        pytest.fail("PLENTH_SIMPLIFY must name the plenth-simplify binary")
    source, output, attributes, kept = SAME_AS_THE_HOST[case]
    write_off("grid.off", *wavy_grid(20))
    write_obj_with_uv("grid.obj", *wavy_grid(20))
    write_gltf_with_uv("grid.gltf", *wavy_grid(20))
    subprocess.run([HOST, "-q", source, "-o", "host-" + output, "--attributes", attributes,
                    "--workdir", "host-run"], check=True)
    figures = plenth.simplify_file(source, output, attributes=attributes)  # relative paths
    assert (stays_in_cwd / output).read_bytes() == (stays_in_cwd / ("host-" + output)).read_bytes()
    assert figures["input"] == source and figures["output"] == output
    assert figures["attributes"] == kept
    assert figures["input_triangles"] == 800 and 0 < figures["output_triangles"] < 800
    assert figures["workdir"] is None and os.listdir(private_tmpdir) == []


@pytest.mark.parametrize("scale", [0.01, 100.0])
def test_scale_is_the_hosts_and_keeps_the_inputs_positions(scale, private_tmpdir, stays_in_cwd):
    write_obj_with_uv("grid.obj", *wavy_grid(20))
    subprocess.run([HOST, "-q", "grid.obj", "-o", "host.obj", "--scale", repr(scale)], check=True)
    figures = plenth.simplify_file("grid.obj", "out.obj", scale=scale)
    assert figures["scale"] == scale
    assert (stays_in_cwd / "out.obj").read_bytes() == (stays_in_cwd / "host.obj").read_bytes()
    unscaled = plenth.simplify_file("grid.obj", "plain.obj")
    assert figures["output_triangles"] != unscaled["output_triangles"]
    def positions(path):
        return {tuple(map(float, line.split()[1:])) for line in open(path)
                if line.startswith("v ")}
    assert positions("out.obj") <= positions("grid.obj")
    assert os.listdir(private_tmpdir) == []


def test_path_objects_and_a_kept_workdir(grid_off, stays_in_cwd):
    figures = plenth.simplify_file(stays_in_cwd / grid_off, stays_in_cwd / "out.obj", workdir="w")
    assert figures["workdir"] == str(stays_in_cwd / "w")
    assert sorted(os.listdir("w")) == ["min_costs.csv", "modified_iter1.tn_tsf3d"]
    assert (stays_in_cwd / "out.obj").stat().st_size > 0


BAD_CALLS = {
    "missing input": (
        ("missing.off", "out.ply"), plenth.InputError, 'cannot load "missing.off": '),
    "input not a mesh": (
        ("notes.off", "out.ply"), plenth.InputError, 'cannot load "notes.off": '),
    "unknown input extension": (
        ("grid.xyz", "out.ply"), plenth.InputError, 'cannot load "grid.xyz": unknown extension'),
    "output format not written": (
        ("grid.off", "out.off"), ValueError, "out.off: unknown output format"),
    "output is the input": (
        ("tri.obj", "./tri.obj"), ValueError, "./tri.obj: the output is the input file"),
    "attributes neither keep nor drop": (
        ("grid.off", "out.ply", None, "some"), ValueError, 'attributes must be "keep" or "drop"'),
    "empty input name": (("", "out.ply"), ValueError, "path: empty file name"),
    "empty output name": (("grid.off", ""), ValueError, "output: empty file name"),
    "scale zero": (
        ("grid.off", "out.ply", None, "keep", 0.0), ValueError,
        "scale must be a finite number above 0, not 0"),
    "scale not a number": (
        ("grid.off", "out.ply", None, "keep", float("nan")), ValueError,
        "scale must be a finite number above 0, not nan"),
    "output folder missing": (
        ("grid.off", "no/such/out.ply"), plenth.OutputError, 'cannot save "no/such/out.ply": '),
}


@pytest.mark.parametrize("case", list(BAD_CALLS))
def test_bad_calls_raise_the_hosts_message_and_write_nothing(
        case, grid_off, private_tmpdir, stays_in_cwd):
    (stays_in_cwd / "notes.off").write_text("not a mesh\n")
    (stays_in_cwd / "grid.xyz").write_text("0 0 0\n")
    (stays_in_cwd / "tri.obj").write_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    before = sorted(os.listdir(stays_in_cwd))
    args, error, message = BAD_CALLS[case]
    with pytest.raises(error) as raised:
        plenth.simplify_file(*args)
    assert str(raised.value).startswith(message) and "\n" not in str(raised.value)
    assert sorted(os.listdir(stays_in_cwd)) == before  # no output, no temporary file
    assert os.listdir(private_tmpdir) == []


def test_an_input_the_run_would_overwrite_is_refused(grid_off, stays_in_cwd):
    (stays_in_cwd / "w").mkdir()
    plenth.simplify_file(grid_off, "w/modified_iter1.tn_tsf3d")
    before = (stays_in_cwd / "w" / "modified_iter1.tn_tsf3d").read_bytes()
    with pytest.raises(ValueError, match='"w/modified_iter1.tn_tsf3d" is the module\'s'):
        plenth.simplify_file("w/modified_iter1.tn_tsf3d", "out.ply", workdir="w")
    assert (stays_in_cwd / "w" / "modified_iter1.tn_tsf3d").read_bytes() == before


def test_output_vertices_are_those_the_file_holds(grid_off, stays_in_cwd):
    figures = plenth.simplify_file(grid_off, "out.stl")  # three a triangle
    assert figures["output_vertices"] == 3 * figures["output_triangles"]
    figures = plenth.simplify_file(grid_off, "out.obj")
    assert figures["output_vertices"] == sum(
        1 for line in open("out.obj") if line.startswith("v "))
