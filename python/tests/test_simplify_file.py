"""plenth.simplify_file: the host's file layer from Python."""

import json
import os
import subprocess
import warnings

import pytest

import plenth
from conftest import wavy_grid, write_gltf_with_uv, write_obj_with_uv, write_off

HOST = os.environ.get("PLENTH_SIMPLIFY")


@pytest.fixture
def grid_off(stays_in_cwd):
    write_off(stays_in_cwd / "grid.off", *wavy_grid(20))
    return "grid.off"


PLACED = "glTF scene (its meshes placed by their nodes)"
# source, output, attributes, what the output holds, what it dropped
SAME_AS_THE_HOST = {
    "positions only": ("grid.off", "out.ply", "keep", [], []),
    "texture coordinates kept": ("grid.obj", "out.obj", "keep", ["texcoord"], []),
    "texture coordinates dropped": ("grid.obj", "out.obj", "drop", [], []),
    "texture coordinates as glTF": ("grid.obj", "out.glb", "keep", ["texcoord"], []),
    "texture coordinates STL cannot hold": ("grid.obj", "out.stl", "keep", [], ["texcoord"]),
    # a glTF scene goes whole into glTF, placed by its nodes into the rest
    "glTF scene written as OBJ": (
        "grid.gltf", "out.obj", "keep", ["texcoord", "1 region"], [PLACED]),
    "glTF scene written as OFF": ("grid.gltf", "out.off", "keep", ["texcoord"],
                                  ["1 region", PLACED]),
    "glTF scene kept": ("grid.gltf", "out.gltf", "keep", ["texcoord", "1 region"], []),
    "glTF scene welded for STL": ("grid.gltf", "out.stl", "keep", [], []),
}


@pytest.mark.parametrize("case", list(SAME_AS_THE_HOST))
def test_result_equals_the_hosts_single_run(case, private_tmpdir, stays_in_cwd):
    if not HOST:
        pytest.fail("PLENTH_SIMPLIFY must name the plenth-simplify binary")
    source, output, attributes, kept, dropped = SAME_AS_THE_HOST[case]
    write_off("grid.off", *wavy_grid(20))
    write_obj_with_uv("grid.obj", *wavy_grid(20))
    write_gltf_with_uv("grid.gltf", *wavy_grid(20))
    host = json.loads(subprocess.run(
        [HOST, "--json", source, "-o", "host-" + output, "--attributes", attributes,
         "--workdir", "host-run"], check=True, capture_output=True).stdout)
    with warnings.catch_warnings(record=True) as issued:
        warnings.simplefilter("always")
        figures = plenth.simplify_file(source, output, attributes=attributes)  # relative paths
    assert (stays_in_cwd / output).read_bytes() == (stays_in_cwd / ("host-" + output)).read_bytes()
    assert figures["input"] == source and figures["output"] == output
    assert figures["attributes"] == kept == host["attributes"]["kept"]
    assert figures["dropped"] == dropped == host["attributes"]["dropped"]
    assert figures["warnings"] == host["warnings"]
    assert [str(w.message) for w in issued] == [f"{source}: {w}" for w in figures["warnings"]]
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
        ("grid.off", "out.xyz"), ValueError, "out.xyz: unknown output format"),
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


def write_ply_with_free_text(path, vertices, faces):
    """A PLY whose header holds a line of free text, as old exporters wrote."""
    with open(path, "w") as f:
        f.write(f"ply\nformat ascii 1.0\nmade by hand\nelement vertex {len(vertices)}\n"
                "property double x\nproperty double y\nproperty double z\n"
                f"element face {len(faces)}\nproperty list uchar int vertex_indices\n"
                "end_header\n")
        for p in vertices:
            f.write(" ".join(repr(float(c)) for c in p) + "\n")
        for t in faces:
            f.write("3 " + " ".join(str(int(c)) for c in t) + "\n")


def write_gltf_with_a_morph_target(path, vertices, faces):
    write_gltf_with_uv(path, vertices, faces)
    with open(path) as f:
        document = json.load(f)
    document["meshes"][0]["primitives"][0]["targets"] = [{"POSITION": 0}]
    with open(path, "w") as f:
        json.dump(document, f)


# source, output, a warning the run gives
WARNED = {
    "a skipped PLY header line": (
        "free.ply", "out.ply", 'header line 3: skipped "made by hand" (not a PLY keyword)'),
    "a dropped morph target": ("morph.gltf", "out.gltf", "mesh 0 primitive 0: 1 morph target dropped"),
    "a dropped attribute": (
        "grid.obj", "out.ply", "the output format does not keep 1 region: dropped"),
    "rounding to 32-bit floats": ("grid.off", "out.stl", ".stl holds 32-bit floats only: rounding moved"),
}


@pytest.mark.parametrize("case", list(WARNED))
def test_the_runs_warnings_are_returned_and_issued(case, stays_in_cwd):
    vertices, faces = wavy_grid(20)
    write_off("grid.off", vertices, faces)
    write_ply_with_free_text("free.ply", vertices, faces)
    write_gltf_with_a_morph_target("morph.gltf", vertices, faces)
    # an OBJ with normals, which PLY holds, and groups, which it does not
    with open("grid.obj", "w") as f:
        f.write("g grid\n")
        for p in vertices:
            f.write("v " + " ".join(repr(float(c)) for c in p) + "\n")
        f.write("vn 0 0 1\n")
        for t in faces:
            f.write("f " + " ".join(f"{int(c) + 1}//1" for c in t) + "\n")
    source, output, expected = WARNED[case]
    with pytest.warns(UserWarning) as issued:
        figures = plenth.simplify_file(source, output)
    assert any(w.startswith(expected) for w in figures["warnings"]), figures["warnings"]
    assert [str(w.message) for w in issued] == [f"{source}: {w}" for w in figures["warnings"]]
    # and an error where the caller makes warnings errors
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            plenth.simplify_file(source, "again-" + output)


def test_an_obj_output_gets_its_material_library_beside_it(stays_in_cwd):
    vertices, faces = wavy_grid(4)
    (stays_in_cwd / "maps").mkdir()
    (stays_in_cwd / "maps" / "wood.png").write_bytes(b"\x89PNG\r\n\x1a\n")
    (stays_in_cwd / "grid.mtl").write_text("newmtl wood\nKd 1 0.5 0\nmap_Kd maps/wood.png\n")
    with open("grid.obj", "w") as f:
        f.write("mtllib grid.mtl\nusemtl wood\n")
        for p in vertices:
            f.write("v " + " ".join(repr(float(c)) for c in p) + "\n")
        for t in faces:
            f.write("f " + " ".join(str(int(c) + 1) for c in t) + "\n")
    (stays_in_cwd / "out").mkdir()
    figures = plenth.simplify_file("grid.obj", "out/small.obj")
    assert figures["files_beside"] == ["out/small.mtl"]
    assert figures["attributes"] == ["1 region", "1 material"]
    assert "map_Kd ../maps/wood.png\n" in (stays_in_cwd / "out" / "small.mtl").read_text()
    assert "mtllib small.mtl\n" in (stays_in_cwd / "out" / "small.obj").read_text()
