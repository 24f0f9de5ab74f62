#pragma once

// The host's file layer: loads a triangulated surface from the usual mesh
// files and writes one back, choosing the format from the file extension.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>
#include <absl/types/optional.h>

#include <absl/types/span.h>

#include "attributes/vertex_attributes.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace host {

/// File formats, named after their extensions; `native` is ".tn_tsf3d".
enum class MeshFormat { obj, ply, stl, off, gltf, glb, native };

/// The format of the file extension (the text after the last dot of the
/// file name), compared case-insensitively; empty when there is none or it
/// is not one of ours.
absl::optional<MeshFormat> format_from_path(absl::string_view path);

/// The extension of the format, without the dot ("obj", ..., "tn_tsf3d").
absl::string_view extension_of(MeshFormat format);

/// True for the formats save_surface writes: all of them.
bool is_writable(MeshFormat format);

/// The formats a list of extensions names: all, those written, those that
/// keep a glTF scene whole, all but the library's own (native), those but
/// native written with every coordinate exact.
enum class FormatSet { all, written, scenes, interchange, exact };

/// The extensions of the set, in the order of MeshFormat, each after `dot`
/// ("." or ""), separated by `separator` and the last by `last`
/// (".obj, .ply or .stl"): every message naming formats is built from it.
std::string extension_list(FormatSet set, absl::string_view dot,
                           absl::string_view separator = ", ",
                           absl::string_view last = ", ");

/// A file that could not be read or written: names the file and the
/// problem, on one line.
class FileError : public std::runtime_error {
 public:
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 protected:
  FileError(absl::string_view verb, absl::string_view path,
            absl::string_view problem);

 private:
  std::string path_;
  std::string problem_;
};

/// An input file that cannot be read or is not a valid mesh. The message is
/// `cannot load "<path>": <problem>`.
class InputError : public FileError {
 public:
  InputError(absl::string_view path, absl::string_view problem)
      : FileError("load", path, problem) {}
};

/// A failure to write an output file. The message is
/// `cannot save "<path>": <problem>`.
class OutputError : public FileError {
 public:
  OutputError(absl::string_view path, absl::string_view problem)
      : FileError("save", path, problem) {}
};

/// What loading did to the file's content.
struct LoadReport {
  /// Vertices stored in the file (for STL, three per facet; for glTF, those
  /// of every mesh instance once node transforms are applied).
  index_t nb_file_vertices = 0;
  /// Triangles of the file once its polygons are triangulated; points and
  /// lines are not counted.
  index_t nb_file_triangles = 0;
  /// Vertices of the loaded surface: the distinct positions used by its
  /// triangles, after welding by exact position.
  index_t nb_welded_vertices = 0;
  /// Triangles left out because two of their corners are at the same
  /// position (degenerate: they would weld into one vertex).
  index_t nb_dropped_triangles = 0;
  /// Polygons of more than three corners, cut into triangles.
  index_t nb_triangulated_polygons = 0;
  /// What the reader let pass that a strict reading would refuse, and what
  /// it read but could not keep (glTF morph targets, malformed material
  /// properties), one line each, in file order.
  std::vector<std::string> warnings;
  /// Vertices kept apart from another at the same position because their
  /// attributes differ (texture seams, hard normal edges, material borders).
  index_t nb_seam_vertices = 0;
  /// Positions that several vertices hold, so kept apart: simplification
  /// never moves a vertex there, so the parts they join stay joined.
  index_t nb_joined_positions = 0;
};

/// Reads the file as the format of its extension. Only positions are kept:
/// normals, texture coordinates and colours are ignored, vertices at the
/// same exact position are welded (so seams do not cut the surface), node
/// transforms are applied and all meshes merged, polygons are triangulated
/// and points and lines left out. Vertices used by no kept triangle are not
/// kept. Native files are taken as they are, without welding. Non-manifold
/// and flat triangles are accepted. Throws InputError when the file cannot
/// be read, is malformed or truncated, holds a non-finite coordinate or a
/// vertex index out of range, or has no triangle.
std::unique_ptr<TriangulatedSurface<3>> load_surface(
    const std::string& path, LoadReport* report = nullptr);

/// What writing did to the surface's content.
struct SaveReport {
  /// Vertices the file holds: a vertex per triangle corner in STL and in
  /// PLY with face normals, per primitive in glTF, per placed instance of a
  /// glTF scene's mesh.
  index_t nb_vertices = 0;
  /// Triangles the file holds: more than the surface's when a glTF scene's
  /// meshes are placed once per node.
  index_t nb_triangles = 0;
  /// Live vertices that a format holding 32-bit floats only moved off their
  /// position, rounding a coordinate.
  index_t nb_rounded_vertices = 0;
  /// Live triangles that the rounding made degenerate (corners on one line
  /// or at one point), which were not.
  index_t nb_degenerate_triangles = 0;
  /// What the file could not hold (a texture that is not an image glTF
  /// holds, ...) and, on one line naming the formats that keep every
  /// position, the above when rounding moved a vertex.
  std::vector<std::string> warnings;
  /// Files written beside the output, with it: an OBJ's material library
  /// and the images it names that the input held inside.
  std::vector<std::string> files_beside;
};

/// A surface read from a file, with what its vertices carry.
struct LoadedMesh {
  std::unique_ptr<TriangulatedSurface<3>> surface;
  VertexAttributes attributes;
};

/// Reads the file as load_surface does and, with AttributeMode::keep, also
/// its normals, texture coordinates, colours and regions: corners weld only
/// when position and attributes are equal, so a seam becomes a border of
/// the surface. Normals given one per face are not welded on. An OBJ
/// file's material libraries are read (one that cannot be read is a
/// warning). A glTF file is then read whole: its meshes each once, in their
/// own coordinates, and its scene kept for writing back (`attributes.gltf`:
/// whole into glTF, placed by its nodes into other formats). Throws
/// InputError as load_surface does, and for an attribute index out of
/// range or a non-finite attribute value.
LoadedMesh load_mesh(const std::string& path, AttributeMode mode,
                     LoadReport* report = nullptr);

/// The mode to load `input` with when the result goes to `output` (empty:
/// not written): `requested`, but `drop` for a glTF or GLB input written to
/// a format that holds no attribute (STL, native): read flattened, welded
/// by position.
AttributeMode attribute_mode_for(absl::string_view input,
                                 absl::string_view output,
                                 AttributeMode requested);

/// The warning of a run whose output drops these attributes
/// (attributes_not_written): "the output format does not keep ...:
/// dropped".
std::string dropped_attributes_warning(const std::vector<std::string>& dropped);

/// The warning of a run whose glTF scene is read flattened for its output
/// (attribute_mode_for answering drop where keep was asked).
std::string flattened_scene_warning();

/// What the attributes hold, for a summary: the channels ("texcoord",
/// "normal", "color"), "face normals", "N regions" and "N materials".
std::vector<std::string> attribute_names(const VertexAttributes& attributes);

/// Those of attribute_names that the format does not write, and "color
/// alpha" where it holds colours without their alpha and one is not opaque,
/// "glTF scene (its meshes placed by their nodes)" where a scene read whole
/// goes to another format: STL and
/// native files write positions alone, PLY and OFF no regions or materials,
/// OFF no face normals, a format other than glTF no tangents, joints or
/// weights.
std::vector<std::string> attributes_not_written(
    const VertexAttributes& attributes, MeshFormat format);

/// Those of attribute_names that the format writes: what the output holds.
std::vector<std::string> attributes_written(const VertexAttributes& attributes,
                                            MeshFormat format);

/// Writes the live vertices and triangles of the surface to the file, in the
/// format of its extension: OBJ, OFF or native (coordinates exact), binary
/// PLY (coordinates exact: as 32-bit floats when they all are floats, else
/// as doubles), binary STL, glTF (one file, the buffer embedded) or GLB
/// (coordinates as 32-bit floats, the vertices that rounding moves counted
/// in the report). The data goes to a temporary file beside the target,
/// renamed onto it at the end, so the target is either untouched or the
/// complete new file. Throws OutputError, having written nothing, for an
/// extension it does not write, a surface without triangles, a non-finite
/// coordinate (or one too large for a 32-bit float in a format that holds
/// floats only), and when writing fails.
void save_surface(const TriangulatedSurface<3>& surface,
                  const std::string& path, SaveReport* report = nullptr);

/// Throws the OutputError that save_surface would throw for this surface's
/// content (no triangles, a non-finite coordinate, one beyond a 32-bit
/// float in a format that holds floats only) and, given the attributes, for
/// a file it would write beside the output that is one the input was read
/// from, without writing anything: a host checks right after loading what
/// it could otherwise find only at the end.
void check_savable(const TriangulatedSurface<3>& surface,
                   const std::string& path,
                   const VertexAttributes* attributes = nullptr);

/// Writes the surface as save_surface does, each live vertex (in order)
/// with the attributes of record `sources[i]` of `attributes`: OBJ with
/// colours, "vt", "vn", its "g" and "usemtl" parts and its material library
/// "<stem>.mtl" beside it (texture files named from its folder, images the
/// input held written beside it); PLY and OFF with normals, texture
/// coordinates and colours; glTF and GLB with those, a primitive per region
/// and its material, or the scene read whole around the result. A glTF
/// scene goes into other formats as its nodes place it. Face normals are
/// computed from the triangles. Throws OutputError, having written nothing,
/// as save_surface does, when `sources` does not fit the surface and when a
/// file beside the output would replace one the input was read from.
void save_surface(const TriangulatedSurface<3>& surface,
                  const VertexAttributes& attributes,
                  absl::Span<const index_t> sources, const std::string& path,
                  SaveReport* report = nullptr);

}  // namespace host
}  // namespace varnel
