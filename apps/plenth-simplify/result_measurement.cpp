/*
 * Measures how far a simplified surface lies from its input and gathers the figures for the
 * summary and the report page. The constructor must see the input before it is simplified: it
 * attaches the source vertices that later link the result back to it, and takes a snapshot.
 * measure() then takes the result through the same steps and compares the two, and write_report()
 * uses what both have stored. When glTF data describes a scene, one placement is applied to both
 * snapshots, so they are compared as the scene shows them.
 */
#include "result_measurement.h"

#include <set>

#include <absl/strings/str_cat.h>

#include "elapsed.h"
#include "files/file_problem.h"
#include "files/output_file.h"
#include "gltf/gltf_scene_instances.h"
#include "mesh_files.h"
#include "sources/source_vertices.h"

namespace varnel {
namespace host {
namespace {

// Gives each live input vertex the mesh its region belongs to, in the order of input_live. With
// region_meshes {0, 0, 2}, a vertex of region 2 gets mesh 2 and one of region 5 gets NO_ID.
// vertex_regions is indexed unchecked, so the caller must first make sure it has an entry for
// every vertex.
std::unique_ptr<measure::ScenePlacement> placement_of(
    const GltfScenePlacement& scene, const VertexAttributes& attributes,
    const std::vector<index_t>& input_live) {
  std::vector<index_t> vertex_meshes;
  vertex_meshes.reserve(input_live.size());
  for (const index_t v : input_live) {
    const index_t region = attributes.vertex_regions[v];
    vertex_meshes.push_back(region < scene.region_meshes.size()
                                ? index_t(scene.region_meshes[region])
                                : NO_ID);
  }
  std::vector<measure::MeshInstance> instances;
  instances.reserve(scene.instances.size());
  for (const GltfMeshInstance& instance : scene.instances) {
    instances.push_back({index_t(instance.mesh), instance.transform});
  }
  return std::make_unique<measure::ScenePlacement>(std::move(vertex_meshes),
                                                   std::move(instances));
}

// meshes read into the surface that the scene shows nowhere
std::size_t nb_unplaced_meshes(const GltfScenePlacement& scene) {
  // The set counts a mesh once however many regions it has. With region_meshes {0, 0, 1, 2} and
  // instances of 0, 2 and 2, only mesh 1 is left, so the answer is 1.
  std::set<int> unplaced(scene.region_meshes.begin(),
                         scene.region_meshes.end());
  for (const GltfMeshInstance& instance : scene.instances) {
    unplaced.erase(instance.mesh);
  }
  return unplaced.size();
}

}  // namespace

// Takes the input by non-const reference because the source vertices are attached to it, which has
// to happen before the simplification.
ResultMeasurement::ResultMeasurement(TriangulatedSurface<3>& input,
                                     const VertexAttributes& attributes,
                                     bool scene_file, bool for_report)
    : for_report_(for_report) {
  const auto start = Clock::now();
  attach_source_vertices(input);
  // Live vertices are listed in rising order, so the last is the largest; measure() sizes its
  // table by it.
  for (index_t v = 0; v < input.nb_vertices(); ++v) {
    if (!input.is_vertex_removed(v)) {
      input_live_.push_back(v);
    }
  }
  input_ = measure::take_snapshot(input);
  // The size test is what makes the lookup by vertex in placement_of valid.
  if (attributes.gltf &&
      attributes.vertex_regions.size() == input.nb_vertices()) {
    const GltfScenePlacement scene = gltf_scene_placement(*attributes.gltf);
    if (scene.has_scene) {
      placement_ = placement_of(scene, attributes, input_live_);
      // The placed snapshot takes the place of the plain one, so the topology, the deviation and
      // the report all see the placed scene.
      input_ = placement_->place(input_);
      measured_on_ = "placed scene";
      measured_on_note_ =
          absl::StrCat("the scene as placed: ", placement_->nb_instances(),
                       placement_->nb_instances() == 1 ? " mesh instance"
                                                       : " mesh instances",
                       ", node transforms applied");
      const std::size_t unplaced = nb_unplaced_meshes(scene);
      if (unplaced != 0) {
        absl::StrAppend(&measured_on_note_, "; ", unplaced,
                        unplaced == 1 ? " mesh" : " meshes",
                        " that no node places not measured");
      }
    } else {
      measured_on_ = "own coordinates";
      measured_on_note_ =
          "each mesh once, in its own coordinates: the file has no scene";
    }
  } else if (scene_file) {
    // The transforms are already in the coordinates, so no placement is made: applying them again
    // would move the surface twice.
    measured_on_ = "placed scene";
    measured_on_note_ = "the scene as placed: node transforms applied at load";
  }
  // Worked out only when a page will show it, and after the placement, so that it describes the
  // same triangles that are measured.
  if (for_report_) {
    input_topology_ = measure::summarize_topology(input_);
  }
  seconds_ = seconds_since(start);
}

// Snapshots the result, links its vertices to the input's snapshot, places it if the input was
// placed, and fills summary.distance.
void ResultMeasurement::measure(const TriangulatedSurface<3>& result,
                                RunSummary& summary) {
  const auto start = Clock::now();
  result_ = measure::take_snapshot(result);
  // the input numbered as its snapshot is
  std::vector<index_t> snapshot_index;
  // The table goes from an input vertex id to its place in the snapshot: live vertices {0, 2, 3}
  // give {0, NO_ID, 1, 2}. An empty input has no last vertex, and its table stays empty.
  if (!input_live_.empty()) {
    snapshot_index.assign(input_live_.back() + 1, NO_ID);
  }
  for (std::size_t i = 0; i < input_live_.size(); ++i) {
    snapshot_index[input_live_[i]] = index_t(i);
  }
  // Sources beyond the table, which include every source when it is empty, become NO_ID instead of
  // being read out of bounds.
  for (const index_t source : source_vertices(result)) {
    result_.input_vertices.push_back(
        source < snapshot_index.size() ? snapshot_index[source] : NO_ID);
  }
  // Done after the sources are translated, as the placement holds its mesh per vertex in the input
  // snapshot's numbering.
  if (placement_) {
    result_ = placement_->place(result_);
  }
  if (for_report_) {
    result_topology_ = measure::summarize_topology(result_);
  }
  deviation_ = measure::measure_deviation(
      input_, result_, {measure::area_samples_for(input_.triangles.size())});
  // Added to the constructor's time, so the figure covers the work on both surfaces but not the
  // simplification between them.
  seconds_ += seconds_since(start);

  MeasuredDistance& d = summary.distance.emplace();
  d.hausdorff = deviation_.hausdorff();
  d.mean = deviation_.mean();
  d.input_to_result_max = deviation_.input_to_result.max;
  d.input_to_result_mean = deviation_.input_to_result.mean;
  d.result_to_input_max = deviation_.result_to_input.max;
  d.result_to_input_mean = deviation_.result_to_input.mean;
  d.diagonal = deviation_.diagonal;
  d.nb_flipped = deviation_.nb_flipped;
  d.nb_samples = deviation_.input_to_result.nb_samples +
                 deviation_.result_to_input.nb_samples;
  d.seconds = seconds_;
  d.measured_on = measured_on_;
  d.measured_on_note = measured_on_note_;
  if (placement_) {
    d.nb_mesh_instances = placement_->nb_instances();
  }
  // Counted on the snapshots as measured, so in a placed scene these can differ from the surface's
  // own triangle counts.
  d.nb_input_triangles = input_.triangles.size();
  d.nb_result_triangles = result_.triangles.size();
}

// Must follow measure(), which fills the result and the deviation. The topologies are filled only
// if the object was made with for_report.
void ResultMeasurement::write_report(const RunSummary& summary,
                                     const std::string& path) const {
  report::RunFigures figures;
  figures.input_name =
      summary.input_path.empty() ? "built-in surface" : summary.input_path;
  figures.measured_on = measured_on_note_;
  figures.input_topology = input_topology_;
  figures.result_topology = result_topology_;
  figures.load_seconds = summary.load_seconds;
  figures.simplify_seconds = summary.simplify_seconds;
  figures.measure_seconds = seconds_;
  figures.peak_memory_bytes = summary.peak_memory_bytes;
  // The path is checked before the page is built, so a bad one is found without that work. The
  // page is built inside the wrapped call too, so a failure there is handled together with one
  // while writing.
  naming_the_file<OutputError>(path, "not enough memory to write it", [&] {
    check_output_path(path);
    write_file_replacing(
        path, report::report_page(figures, input_, result_, deviation_));
  });
}

}  // namespace host
}  // namespace varnel
