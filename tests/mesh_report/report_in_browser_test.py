#!/usr/bin/python3
"""The report page of a small run, opened in headless Chromium as a person
would: it logs no error, both views draw something other than their
background, and the tables show the run's figures.

Usage: report_in_browser_test.py PLENTH_SIMPLIFY [KEEP_DIR]
(KEEP_DIR keeps the page and the screenshot there, to look at.)
"""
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


def write_bumpy_sphere(path, nb_around=120, nb_across=60):
    """A closed sphere with bumps, about 14k triangles, as OBJ."""
    lines = []
    for j in range(1, nb_across):
        theta = math.pi * j / nb_across
        for i in range(nb_around):
            phi = 2 * math.pi * i / nb_around
            r = 1 + 0.08 * math.sin(5 * phi) * math.sin(4 * theta)
            lines.append("v %.9f %.9f %.9f" % (
                r * math.sin(theta) * math.cos(phi),
                r * math.sin(theta) * math.sin(phi), r * math.cos(theta)))
    lines.append("v 0 0 1.0")
    lines.append("v 0 0 -1.0")
    ring = lambda j, i: 1 + (j - 1) * nb_around + (i % nb_around)
    top, bottom = nb_around * (nb_across - 1) + 1, nb_around * (nb_across - 1) + 2
    for i in range(nb_around):
        lines.append("f %d %d %d" % (top, ring(1, i), ring(1, i + 1)))
        lines.append("f %d %d %d" % (bottom, ring(nb_across - 1, i + 1),
                                     ring(nb_across - 1, i)))
        for j in range(1, nb_across - 1):
            a, b = ring(j, i), ring(j, i + 1)
            c, d = ring(j + 1, i + 1), ring(j + 1, i)
            lines.append("f %d %d %d" % (a, d, c))
            lines.append("f %d %d %d" % (a, c, b))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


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


class ReportPageInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="plenth-report-")
        mesh = os.path.join(cls.dir, "bumpy sphere.obj")
        write_bumpy_sphere(mesh)
        cls.page = os.path.join(cls.dir, "report.html")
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

        cls.screenshot = os.path.join(cls.dir, "screenshot.png")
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
            for name in ("report.html", "screenshot.png"):
                shutil.copy(os.path.join(cls.dir, name), KEEP_DIR)
        shutil.rmtree(cls.dir, ignore_errors=True)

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

    def test_both_views_render(self):
        match = re.search(r'data-views="([^"]*)"', self.dom)
        self.assertIsNotNone(match)
        views = json.loads(match.group(1).replace("&quot;", '"'))
        self.assertEqual(len(views), 2)
        width, height, pixels = read_png(self.screenshot)
        self.assertEqual((width, height), WINDOW)
        for left, top, w, h in views:
            self.assertGreater(w * h, 10000)
            drawn = total = 0
            for y in range(int(top) + 2, int(top + h) - 2, 2):
                for x in range(int(left) + 2, int(left + w) - 2, 2):
                    total += 1
                    pixel = pixels[y][x]
                    if max(abs(a - b) for a, b in zip(pixel, BACKGROUND)) > 12:
                        drawn += 1
            # the mesh fills a good part of its view
            self.assertGreater(drawn / total, 0.05, (left, top, drawn, total))

    def test_tables_show_the_run(self):
        cells = [re.sub(r"\s+", " ", c).strip()
                 for c in re.findall(r"<td>(.*?)</td>", self.dom)]
        s = self.summary
        d = s["distance"]

        def row(label):
            at = cells.index(label)
            return cells[at + 1:at + 3]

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


if __name__ == "__main__":
    HOST = sys.argv[1]
    KEEP_DIR = sys.argv[2] if len(sys.argv) > 2 else None
    unittest.main(argv=sys.argv[:1], verbosity=2)
