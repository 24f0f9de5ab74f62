"""Small named meshes for the plenth tests, and the folder checks they share."""

import base64
import json
import os

import numpy as np
import pytest


def tetrahedron():
    vertices = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]], float)
    faces = np.array([[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]])
    return vertices, faces


def wavy_grid(n, seed=0):
    """An n x n grid of squares, each cut in two, lifted by a gentle wave and
    a little noise so that most edges cost something and some are skipped."""
    rng = np.random.default_rng(seed)
    x, y = np.meshgrid(np.linspace(0, 1, n + 1), np.linspace(0, 1, n + 1))
    z = 0.05 * np.sin(6 * x) * np.cos(4 * y) + 1e-3 * rng.standard_normal(x.shape)
    vertices = np.column_stack([x.ravel(), y.ravel(), z.ravel()])
    i, j = np.meshgrid(np.arange(n), np.arange(n))
    a = (j * (n + 1) + i).ravel()
    b, c, d = a + 1, a + n + 1, a + n + 2
    faces = np.concatenate([np.column_stack([a, b, d]), np.column_stack([a, d, c])])
    return vertices, faces


def write_off(path, vertices, faces):
    with open(path, "w") as f:
        f.write(f"OFF\n{len(vertices)} {len(faces)} 0\n")
        for p in vertices:
            f.write(" ".join(repr(float(c)) for c in p) + "\n")
        for t in faces:
            f.write("3 " + " ".join(str(int(c)) for c in t) + "\n")


def write_obj_with_uv(path, vertices, faces):
    """An OBJ whose vertices carry texture coordinates (their x and y)."""
    with open(path, "w") as f:
        for p in vertices:
            f.write("v " + " ".join(repr(float(c)) for c in p) + "\n")
        for p in vertices:
            f.write(f"vt {float(p[0])!r} {float(p[1])!r}\n")
        for t in faces:
            f.write("f " + " ".join(f"{int(c) + 1}/{int(c) + 1}" for c in t) + "\n")


def write_gltf_with_uv(path, vertices, faces):
    """A glTF of one node and one mesh whose vertices carry texture
    coordinates (their x and y), its buffer embedded."""
    points = np.asarray(vertices, np.float32)
    uvs = np.ascontiguousarray(points[:, :2])
    indices = np.asarray(faces, np.uint32).ravel()
    blob = points.tobytes() + uvs.tobytes() + indices.tobytes()
    views = [(0, points.nbytes), (points.nbytes, uvs.nbytes),
             (points.nbytes + uvs.nbytes, indices.nbytes)]
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "grid"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1},
                                    "indices": 2}]}],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64,"
                            + base64.b64encode(blob).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(points), "type": "VEC3",
             "min": points.min(axis=0).tolist(), "max": points.max(axis=0).tolist()},
            {"bufferView": 1, "componentType": 5126, "count": len(points), "type": "VEC2"},
            {"bufferView": 2, "componentType": 5125, "count": len(indices), "type": "SCALAR"},
        ],
    }
    with open(path, "w") as f:
        json.dump(document, f)


@pytest.fixture
def private_tmpdir(tmp_path, monkeypatch):
    """Points TMPDIR at an empty folder, so a test can see that the module's
    temporary working folders are gone afterwards."""
    folder = tmp_path / "tmpdir"
    folder.mkdir()
    monkeypatch.setenv("TMPDIR", str(folder))
    return folder


@pytest.fixture
def stays_in_cwd(tmp_path, monkeypatch):
    """Runs the test from a folder of its own and checks it is still the
    current folder at the end."""
    folder = tmp_path / "caller"
    folder.mkdir()
    monkeypatch.chdir(folder)
    yield folder
    assert os.getcwd() == str(folder)
