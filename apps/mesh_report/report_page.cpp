/*
 * Builds the report's HTML by filling the markers of a page template with a title, notices, three
 * tables and the meshes as JSON. The meshes to draw go through display_mesh and may be reduced
 * copies, while the tables count the full ones. Positions and indices travel as base64 of their
 * raw bytes, and both meshes are shifted by one centre taken from the input, so they line up. The
 * helpers return finished fragments that report_page joins in one last replacement.
 */
#include "report_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_replace.h>
#include <absl/strings/string_view.h>

#include "display_mesh.h"
#include "rounding_noise.h"

// These stand outside the namespace, so their definitions must be global too. A const object is
// private to its source file by default, so the defining file has to declare them extern as well.
extern const char* const kThreeJs;
extern const char* const kReportPageHtml;

namespace varnel {
namespace report {
namespace {

// The replacement is a single pass, so the ampersand of a new "&lt;" is not escaped again: "a<b"
// becomes "a&lt;b". Apostrophes stay as they are, which suits element text and double-quoted
// attributes.
std::string html_escape(absl::string_view text) {
  return absl::StrReplaceAll(
      text, {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}});
}

// The bytes are taken as they lie in memory, so T must be a plain number type and the page has to
// read them with the same width and byte order. An empty vector gives an empty string.
template <typename T>
std::string base64_of(const std::vector<T>& values) {
  return absl::Base64Escape(absl::string_view(
      reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)));
}

// positions as floats around `center`, so that far-off coordinates keep
// their detail; both meshes share the center and so stay in place
std::string mesh_json(const DisplayMesh& display,
                      const measure::Coordinates& center) {
  std::vector<float> positions;
  positions.reserve(3 * display.mesh.points.size());
  for (const auto& p : display.mesh.points) {
    for (int a = 0; a < 3; ++a) {
      // The difference is taken before the narrowing: floats near 1000000 lie 0.0625 apart, so an
      // offset of 0.01 would vanish if each side became a float first.
      positions.push_back(float(p[a] - center[a]));
    }
  }
  std::vector<index_t> indices;
  indices.reserve(3 * display.mesh.triangles.size());
  for (const auto& t : display.mesh.triangles) {
    indices.insert(indices.end(), t.begin(), t.end());
  }
  std::string json =
      absl::StrCat("{\"positions\":\"", base64_of(positions),
                   "\",\"indices\":\"", base64_of(indices), "\"");
  // report_page passes no values for the result, so its object has no "distances" key and the page
  // must accept that.
  if (!display.vertex_values.empty()) {
    absl::StrAppend(&json, ",\"distances\":\"",
                    base64_of(display.vertex_values), "\"");
  }
  return json + "}";
}

// Takes a fraction, not a percentage: 0.0123 becomes "1.23%".
std::string percent(double relative) {
  return absl::StrFormat("%.4g%%", 100 * relative);
}

// Cells go in unescaped: the callers here pass fixed labels and formatted numbers, and other text
// would need html_escape first.
std::string row(absl::string_view label, absl::string_view a,
                absl::string_view b) {
  return absl::StrCat("<tr><td>", label, "</td><td>", a, "</td><td>", b,
                      "</td></tr>\n");
}

std::string table(absl::string_view caption, absl::string_view a,
                  absl::string_view b, absl::string_view rows) {
  return absl::StrCat("<table><thead><tr><th>", caption, "</th><th>", a,
                      "</th><th>", b, "</th></tr></thead><tbody>\n", rows,
                      "</tbody></table>\n");
}

std::string surface_table(const RunFigures& f,
                          const measure::MeshSnapshot& input,
                          const measure::MeshSnapshot& result) {
  const auto& in = f.input_topology;
  const auto& out = f.result_topology;
  // Generic because the counts come in different integer types; StrCat turns each into text.
  const auto counts = [](absl::string_view label, auto a, auto b) {
    return row(label, absl::StrCat(a), absl::StrCat(b));
  };
  return table(
      "Surface", "input", "result",
      absl::StrCat(
          counts("vertices", input.points.size(), result.points.size()),
          counts("triangles", input.triangles.size(), result.triangles.size()),
          counts("components", in.nb_components, out.nb_components),
          counts("genus", in.genus(), out.genus()),
          counts("borders", in.nb_boundary_loops, out.nb_boundary_loops),
          counts("non-manifold edges", in.nb_non_manifold_edges,
                 out.nb_non_manifold_edges),
          counts("non-manifold vertices", in.nb_non_manifold_vertices,
                 out.nb_non_manifold_vertices)));
}

std::string distance_table(const measure::SurfaceDeviation& d) {
  const auto length = [&](absl::string_view label, double value) {
    // The noise is dealt with before either column is written, so the length and its percentage
    // come from the same number.
    value = measure::above_rounding_noise(value, d.diagonal);
    return row(label, format_length(value), percent(d.relative(value)));
  };
  return table(
      "Distance", "input's units", "% of the diagonal",
      absl::StrCat(
          length("Hausdorff (both ways)", d.hausdorff()),
          length("mean (both ways)", d.mean()),
          length("input to result, largest", d.input_to_result.max),
          length("input to result, mean", d.input_to_result.mean),
          length("result to input, largest", d.result_to_input.max),
          length("result to input, mean", d.result_to_input.mean),
          row("bounding-box diagonal", format_length(d.diagonal), "100%"),
          row("flipped triangles", absl::StrCat(d.nb_flipped), ""),
          row("samples on the input",
              absl::StrCat(d.input_to_result.nb_samples), ""),
          row("samples on the result",
              absl::StrCat(d.result_to_input.nb_samples), "")));
}

// Written out by hand because it has two columns where table() makes three. Memory is divided by
// 1024 * 1024, so 52428800 bytes read "50.0 MiB".
std::string run_table(const RunFigures& f) {
  const auto seconds = [](double s) { return absl::StrFormat("%.2f s", s); };
  return absl::StrCat(
      "<table><thead><tr><th>Run</th><th></th></tr></thead><tbody>\n",
      "<tr><td>load</td><td>", seconds(f.load_seconds), "</td></tr>\n",
      "<tr><td>simplify</td><td>", seconds(f.simplify_seconds), "</td></tr>\n",
      "<tr><td>measure</td><td>", seconds(f.measure_seconds), "</td></tr>\n",
      "<tr><td>peak memory</td><td>",
      absl::StrFormat("%.1f MiB", f.peak_memory_bytes / 1048576.),
      "</td></tr>\n</tbody></table>\n");
}

}  // namespace

std::string format_length(double value) {
  return absl::StrFormat("%.6g", value);
}

std::string report_page(const RunFigures& figures,
                        const measure::MeshSnapshot& input,
                        const measure::MeshSnapshot& result,
                        const measure::SurfaceDeviation& deviation,
                        std::size_t max_display_triangles) {
  const DisplayMesh shown_input = display_mesh(
      input, deviation.input_vertex_distances, max_display_triangles);
  const DisplayMesh shown_result =
      display_mesh(result, {}, max_display_triangles);

  const measure::Coordinates center = measure::bounding_box(input).center();
  // The floor keeps the radius above zero when the input's diagonal is 0, as for a mesh shrunk to
  // one point.
  const double radius = std::max(0.5 * deviation.diagonal, 1e-30);
  float legend_max = 0;
  // The scale comes from the full mesh's distances, not from the reduced copy's. Values that are
  // not finite are skipped, so 0.2, infinity and 0.5 give 0.5; with no values it stays 0.
  for (const float d : deviation.input_vertex_distances) {
    legend_max = std::isfinite(d) ? std::max(legend_max, d) : legend_max;
  }
  // an unchanged surface is one colour, with one tick: 0
  legend_max = static_cast<float>(
      measure::above_rounding_noise(legend_max, deviation.diagonal));

  const std::string meshes =
      absl::StrCat("{\"input\":", mesh_json(shown_input, center),
                   ",\"result\":", mesh_json(shown_result, center),
                   ",\"radius\":", radius, ",\"diagonal\":", deviation.diagonal,
                   ",\"legend_max\":", legend_max, "}");

  std::string notice;
  if (!figures.measured_on.empty()) {
    absl::StrAppend(&notice, "<p class=\"measured-on\">Measured and drawn: ",
                    html_escape(figures.measured_on), ".</p>\n");
  }
  for (const auto* shown : {&shown_input, &shown_result}) {
    if (!shown->reduced) {
      continue;
    }
    // Comparing addresses tells which of the two meshes this is, and so which full mesh to count.
    // Both may be reduced, and then the page carries two notices.
    const bool is_input = shown == &shown_input;
    const auto& full = is_input ? input : result;
    absl::StrAppend(
        &notice, "<p class=\"notice\">The ", is_input ? "input" : "result",
        " has ", full.triangles.size(),
        " triangles, too many to draw here: it is shown reduced to ",
        shown->mesh.triangles.size(),
        " triangles, for display only. The figures are those of the full "
        "mesh.</p>\n");
  }

  const std::string title = html_escape(figures.input_name);
  // All markers are replaced in one call because inserted text is not searched again: a marker
  // that happened to occur inside the three.js source or the mesh data would stay as it is.
  return absl::StrReplaceAll(
      kReportPageHtml,
      {{"<!--@title@-->", title},
       {"<!--@notice@-->", notice},
       {"<!--@figures@-->",
        absl::StrCat(surface_table(figures, input, result),
                     distance_table(deviation), run_table(figures))},
       {"/*@meshes@*/", meshes},
       {"/*@three@*/", kThreeJs}});
}

}  // namespace report
}  // namespace varnel
