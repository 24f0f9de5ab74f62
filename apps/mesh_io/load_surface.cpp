/*
 * Turns a mesh file into a welded surface with its attributes and a report of what loading did.
 * load_mesh runs load under naming_the_file, and load picks the loader from the table row of the
 * path's extension. glTF and GLB go to load_scene_file, which keeps the scene beside the surface
 * or, when attributes are dropped, flattens it and hands it to weld_loaded. load_surface is
 * load_mesh with the attributes dropped.
 */
#include <filesystem>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include "files/file_problem.h"
#include "files/input_file.h"
#include "gltf/flattened_scene.h"
#include "gltf/gltf_document.h"
#include "mesh_files.h"
#include "mesh_format.h"
#include "mesh_readers.h"
#include "weld/polygon_triangulation.h"
#include "weld/surface_welding.h"

namespace varnel {
namespace host {
namespace {

LoadedMesh load(const std::string& path, AttributeMode mode,
                LoadReport& report) {
  if (path.empty()) {
    fail("empty file name");
  }
  const auto format = format_from_path(path);
  if (!format) {
    fail("unknown extension (known: ", extension_list(FormatSet::all, "."),
         ")");
  }
  return file_format(*format).load(path, mode, report);
}

// counts the polygons cut into triangles; those not simple in their plane
// have no right cut and are cut all the same, which one line says
void check_polygons(const RawMesh& mesh, LoadReport& report) {
  std::size_t nb_not_simple = 0;
  std::size_t first = 0;
  for (std::size_t p = 0; p < mesh.nb_polygons(); ++p) {
    const auto corners = mesh.polygon(p);
    if (corners.size() == 3) {
      continue;
    }
    ++report.nb_triangulated_polygons;
    // The count goes up only for a polygon that is not simple, and its index is noted only while
    // the count is still 0: with polygons 4 and 9 not simple, first stays 4 and the count ends at
    // 2.
    if (polygon_shape(corners, mesh.points()) == PolygonShape::not_simple &&
        nb_not_simple++ == 0) {
      first = p;
    }
  }
  if (nb_not_simple > 0) {
    const std::string which = absl::StrCat(
        "polygon ", first, " (", mesh.polygon(first).size(), " corners)");
    report.warnings.push_back(
        nb_not_simple == 1
            ? absl::StrCat(which,
                           " is not simple in its plane (sides cross, or "
                           "bound no area once round): cut as a fan, whose "
                           "triangles may overlap")
            : absl::StrCat(nb_not_simple,
                           " polygons are not simple in their plane (sides "
                           "cross, or bound no area once round), the first ",
                           which,
                           ": cut as fans, whose triangles may "
                           "overlap"));
  }
}

}  // namespace

LoadedMesh weld_loaded(const RawMesh& mesh, AttributeMode mode,
                       LoadReport& report) {
  LoadedMesh loaded;
  loaded.surface = weld_surface(mesh, mode, report, &loaded.attributes);
  // This assignment replaces the whole list, and check_polygons appends its line to it, so the
  // check has to come after.
  report.warnings = mesh.warnings();
  check_polygons(mesh, report);
  return loaded;
}

LoadedMesh load_scene_file(const std::string& path, AttributeMode mode,
                           LoadReport& report) {
  check_input_file(path);
  RawMesh mesh;
  auto document = read_gltf_document(path, mode, mesh, mesh.warnings());
  if (mode == AttributeMode::drop) {
    return weld_loaded(flattened_scene(mesh, *document), mode, report);
  }
  LoadedMesh loaded;
  loaded.surface = weld_surface(mesh, mode, report, &loaded.attributes);
  // The file list is copied out before the document is moved into the attributes below. The loaded
  // path itself, made absolute, then goes in front of it.
  loaded.attributes.input_files = document->files;
  loaded.attributes.input_files.insert(
      loaded.attributes.input_files.begin(),
      std::filesystem::absolute(path).lexically_normal().string());
  loaded.attributes.gltf = std::move(document);
  report.warnings = mesh.warnings();
  return loaded;
}

LoadedMesh load_mesh(const std::string& path, AttributeMode mode,
                     LoadReport* report) {
  // Loading fills a local report that is copied out at the end, so the caller's report stays
  // untouched when loading throws, and the loaders get a report to fill even when the caller
  // passes null.
  LoadReport filled;
  auto loaded =
      naming_the_file<InputError>(path, "not enough memory to load it",
                                  [&] { return load(path, mode, filled); });
  if (report != nullptr) {
    *report = filled;
  }
  return loaded;
}

std::unique_ptr<TriangulatedSurface<3>> load_surface(const std::string& path,
                                                     LoadReport* report) {
  return load_mesh(path, AttributeMode::drop, report).surface;
}

}  // namespace host
}  // namespace varnel
