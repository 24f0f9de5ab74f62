#!/usr/bin/python3
"""The report page of a small run, opened in headless Chromium as a person
would: it logs no error, both views draw something other than their
background, and the tables show the run's figures.

Usage: report_in_browser_test.py PLENTH_SIMPLIFY [KEEP_DIR]
(KEEP_DIR keeps the page and the screenshot there, to look at.)
"""
import base64
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HOST = None
KEEP_DIR = None
WINDOW = (1400, 1100)
BACKGROUND = (0x1E, 0x21, 0x27)  # the views' clear colour


def bumpy_sphere(nb_around=120, nb_across=60):
    """A closed sphere with bumps, about 14k triangles: points and
    triangles (from 0), facing out."""
    points = []
    for j in range(1, nb_across):
        theta = math.pi * j / nb_across
        for i in range(nb_around):
            phi = 2 * math.pi * i / nb_around
            r = 1 + 0.08 * math.sin(5 * phi) * math.sin(4 * theta)
            points.append((r * math.sin(theta) * math.cos(phi),
                           r * math.sin(theta) * math.sin(phi),
                           r * math.cos(theta)))
    points += [(0, 0, 1.0), (0, 0, -1.0)]
    ring = lambda j, i: (j - 1) * nb_around + (i % nb_around)
    top, bottom = len(points) - 2, len(points) - 1
    triangles = []
    for i in range(nb_around):
        triangles.append((top, ring(1, i), ring(1, i + 1)))
        triangles.append((bottom, ring(nb_across - 1, i + 1),
                          ring(nb_across - 1, i)))
        for j in range(1, nb_across - 1):
            a, b = ring(j, i), ring(j, i + 1)
            c, d = ring(j + 1, i + 1), ring(j + 1, i)
            triangles.append((a, d, c))
            triangles.append((a, c, b))
    return points, triangles


def write_bumpy_sphere(path):
    """The bumpy sphere as OBJ."""
    points, triangles = bumpy_sphere()
    lines = ["v %.9f %.9f %.9f" % p for p in points]
    lines += ["f %d %d %d" % tuple(c + 1 for c in t) for t in triangles]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_sphere_scene(path, offsets):
    """A glTF scene that places the bumpy sphere once at each of the
    offsets along x, the mesh itself at the origin."""
    points, triangles = bumpy_sphere()
    positions = struct.pack("<%df" % (3 * len(points)),
                            *[c for p in points for c in p])
    indices = struct.pack("<%dI" % (3 * len(triangles)),
                          *[c for t in triangles for c in t])
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": list(range(len(offsets)))}],
        "nodes": [{"mesh": 0, "translation": [x, 0, 0]} for x in offsets],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0},
                                    "indices": 1}]}],
        "buffers": [{
            "byteLength": len(positions) + len(indices),
            "uri": "data:application/octet-stream;base64," +
                   base64.b64encode(positions + indices).decode()}],
        "bufferViews": [
            {"buffer": 0, "byteLength": len(positions)},
            {"buffer": 0, "byteOffset": len(positions),
             "byteLength": len(indices)}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": len(points),
             "type": "VEC3",
             "min": [min(p[a] for p in points) for a in range(3)],
             "max": [max(p[a] for p in points) for a in range(3)]},
            {"bufferView": 1, "componentType": 5125,
             "count": 3 * len(triangles), "type": "SCALAR"}],
    }
    with open(path, "w") as f:
        json.dump(document, f)


def chromium_command(profile, page, action):
    command = [
        shutil.which("chromium") or "chromium", "--headless", "--disable-gpu",
        "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile,
        # WebGL without a GPU: SwiftShader, which newer versions want asked
        # for explicitly
        "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
        "--window-size=%d,%d" % WINDOW, "--force-device-scale-factor=1",
        "--hide-scrollbars", "--enable-logging=stderr", "--v=0",
    ]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses root otherwise
    return command + action + ["file://" + page]


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(
                ">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (
                    up if pb <= pc else corner)
                line[x] = (line[x] + predictor) & 255
        rows.append(line)
        previous = line
    pixels = [[tuple(row[x * channels:x * channels + 3]) for x in range(width)]
              for row in rows]
    return width, height, pixels


def drawn_share(pixels, left, top, right, bottom):
    """The share of the pixels, every other one, that are not the
    background."""
    drawn = total = 0
    for y in range(int(top), int(bottom), 2):
        for x in range(int(left), int(right), 2):
            total += 1
            pixel = pixels[y][x]
            if max(abs(a - b) for a, b in zip(pixel, BACKGROUND)) > 12:
                drawn += 1
    return drawn / max(total, 1)


class OpensInChromium:
    """Runs the host with --report on the input that write_input makes,
    then opens the page in headless Chromium twice: its DOM once loaded,
    and a screenshot."""
    NAME = None

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="plenth-report-")
        mesh = cls.write_input(cls.dir)
        cls.page = os.path.join(cls.dir, cls.NAME + ".html")
        run = subprocess.run(
            [HOST, mesh, "--report", cls.page, "--json", "--workdir",
             os.path.join(cls.dir, "work")],
            capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        cls.summary = json.loads(run.stdout)

        dom = subprocess.run(
            chromium_command(os.path.join(cls.dir, "profile-dom"), cls.page,
                             ["--dump-dom"]),
            capture_output=True, text=True, timeout=120)
        assert dom.returncode == 0, dom.stderr[-2000:]
        cls.dom, cls.dom_log = dom.stdout, dom.stderr

        cls.screenshot = os.path.join(cls.dir, cls.NAME + ".png")
        shot = subprocess.run(
            chromium_command(os.path.join(cls.dir, "profile-shot"), cls.page,
                             ["--screenshot=" + cls.screenshot]),
            capture_output=True, text=True, timeout=120)
        assert shot.returncode == 0, shot.stderr[-2000:]
        cls.shot_log = shot.stderr

    @classmethod
    def tearDownClass(cls):
        if KEEP_DIR:
            os.makedirs(KEEP_DIR, exist_ok=True)
            for path in (cls.page, cls.screenshot):
                shutil.copy(path, KEEP_DIR)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def views(self):
        """Each view's left, top, width and height on the page."""
        match = re.search(r'data-views="([^"]*)"', self.dom)
        self.assertIsNotNone(match)
        views = json.loads(match.group(1).replace("&quot;", '"'))
        self.assertEqual(len(views), 2)
        return views

    def cells(self):
        return [re.sub(r"\s+", " ", c).strip()
                for c in re.findall(r"<td>(.*?)</td>", self.dom)]

    def legend_ticks(self):
        ticks = re.search(r'<div class="legend-ticks" id="legend-ticks">(.*?)</div>',
                          self.dom)
        self.assertIsNotNone(ticks)
        return re.findall(r"<span[^>]*>([^<]*)</span>", ticks.group(1))

    def row(self, label):
        cells = self.cells()
        at = cells.index(label)
        return cells[at + 1:at + 3]

    def test_page_logs_no_error(self):
        self.assertIn('data-rendered="yes"', self.dom)
        self.assertNotIn("data-problems", self.dom,
                         re.findall(r'<pre id="page-log"[^>]*>([^<]*)', self.dom))
        for log in (self.dom_log, self.shot_log):
            for line in log.splitlines():
                if ":CONSOLE" not in line:
                    continue
                # the driver's note on reading pixels back for the
                # screenshot is the browser's, not the page's
                if "GL Driver Message (OpenGL, Performance" in line:
                    continue
                self.fail("the page logged: " + line)

    def test_page_fetches_nothing(self):
        with open(self.page) as f:
            page = f.read()
        self.assertIsNone(re.search(r"<script[^>]+src=|<link[^>]+href=", page))


class ReportPageInChromium(OpensInChromium, unittest.TestCase):
    NAME = "report"

    @staticmethod
    def write_input(directory):
        mesh = os.path.join(directory, "bumpy sphere.obj")
        write_bumpy_sphere(mesh)
        return mesh

    def test_both_views_render(self):
        width, height, pixels = read_png(self.screenshot)
        self.assertEqual((width, height), WINDOW)
        for left, top, w, h in self.views():
            self.assertGreater(w * h, 10000)
            # the mesh fills a good part of its view
            share = drawn_share(pixels, left + 2, top + 2, left + w - 2,
                                top + h - 2)
            self.assertGreater(share, 0.05, (left, top, share))

    def test_tables_show_the_run(self):
        s = self.summary
        d = s["distance"]
        row = self.row
        self.assertEqual(row("vertices"), [str(s["input"]["vertices"]),
                                           str(s["output"]["vertices"])])
        self.assertEqual(row("triangles"), [str(s["input"]["triangles"]),
                                            str(s["output"]["triangles"])])
        self.assertEqual(row("components"), ["1", "1"])
        self.assertEqual(row("genus"), ["0", "0"])
        self.assertEqual(row("borders"), ["0", "0"])
        self.assertEqual(row("Hausdorff (both ways)"), [
            "%.6g" % d["hausdorff"], "%.4g%%" % (100 * d["relative"]["hausdorff"])])
        self.assertEqual(row("mean (both ways)"), [
            "%.6g" % d["mean"], "%.4g%%" % (100 * d["relative"]["mean"])])
        self.assertEqual(row("input to result, largest")[0],
                         "%.6g" % d["input_to_result"]["max"])
        self.assertEqual(row("result to input, mean")[0],
                         "%.6g" % d["result_to_input"]["mean"])
        self.assertEqual(row("flipped triangles")[0],
                         str(d["flipped_triangles"]))
        self.assertEqual(row("simplify")[0], "%.2f s" % s["seconds"]["simplify"])
        self.assertEqual(row("measure")[0], "%.2f s" % s["seconds"]["measure"])
        self.assertGreater(d["hausdorff"], 0)
        self.assertEqual(re.findall(r'class="measured-on"', self.dom), [])

    def test_legend_ticks_are_distinct(self):
        ticks = self.legend_ticks()
        self.assertEqual(len(ticks), 3, ticks)
        self.assertEqual(len(set(ticks)), 3, ticks)
        self.assertEqual(ticks[0], "0 (0%)")


class UnchangedReportInChromium(OpensInChromium, unittest.TestCase):
    """A tetrahedron, which nothing simplifies: its distances are rounding
    noise, shown as 0, and the legend has one tick."""
    NAME = "unchanged-report"

    @staticmethod
    def write_input(directory):
        mesh = os.path.join(directory, "tetrahedron.obj")
        with open(mesh, "w") as f:
            f.write("v 0.1 0.3 0.7\nv 1.3 0.2 0.1\nv 0.2 1.7 0.3\nv 0.5 0.5 1.9\n"
                    "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n")
        return mesh

    def test_noise_is_zero_and_the_legend_has_one_tick(self):
        self.assertEqual(self.summary["output"]["triangles"], 4)
        self.assertEqual(self.summary["distance"]["hausdorff"], 0)
        self.assertEqual(self.row("Hausdorff (both ways)"), ["0", "0%"])
        self.assertEqual(self.row("result to input, largest"), ["0", "0%"])
        self.assertEqual(self.legend_ticks(), ["0 (0%)"])


class SceneReportInChromium(OpensInChromium, unittest.TestCase):
    """A glTF scene that places one mesh twice, apart: the page draws and
    measures both instances where they stand, not one upon the other."""
    NAME = "scene-report"

    @staticmethod
    def write_input(directory):
        scene = os.path.join(directory, "two spheres.gltf")
        write_sphere_scene(scene, [-2.5, 2.5])
        return scene

    def test_the_page_says_the_scene_is_placed(self):
        self.assertEqual(
            re.findall(r'<p class="measured-on">(.*?)</p>', self.dom),
            ["Measured and drawn: the scene as placed: 2 mesh instances, "
             "node transforms applied."])
        d = self.summary["distance"]
        self.assertEqual(d["measured_on"], "placed scene")
        self.assertEqual(d["mesh_instances"], 2)

    def test_both_instances_stand_apart(self):
        width, height, pixels = read_png(self.screenshot)
        self.assertEqual((width, height), WINDOW)
        for left, top, w, h in self.views():
            # the columns that draw something: two runs, one per sphere,
            # with the view's middle between them
            columns = [x for x in range(int(left) + 2, int(left + w) - 2, 2)
                       if drawn_share(pixels, x, top + 2, x + 1,
                                      top + h - 2) > 0]
            runs = [[columns[0], columns[0]]]
            for x in columns[1:]:
                if x - runs[-1][1] > 2:
                    runs.append([x, x])
                runs[-1][1] = x
            self.assertEqual(len(runs), 2, (left, top, runs))
            self.assertLess(runs[0][1], left + w / 2, runs)
            self.assertGreater(runs[1][0], left + w / 2, runs)

    def test_tables_count_every_instance(self):
        s = self.summary
        triangles = len(bumpy_sphere()[1])
        self.assertEqual(s["input"]["triangles"], triangles)  # the mesh once
        self.assertEqual(s["distance"]["triangles"]["input"], 2 * triangles)
        self.assertEqual(self.row("triangles"), [
            str(2 * triangles), str(s["distance"]["triangles"]["result"])])
        self.assertEqual(self.row("components"), ["2", "2"])
        # the scene spans [-3.5, 3.5] across, 2 (and a bump) the other ways
        self.assertGreater(s["distance"]["diagonal"], math.sqrt(49 + 8))


if __name__ == "__main__":
    HOST = sys.argv[1]
    KEEP_DIR = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=sys.argv[:1], verbosity=2)
