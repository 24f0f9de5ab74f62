// The `plenth` Python module: simplify on numpy arrays and on mesh files.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include "array_surface.h"
#include "files/file_problem.h"
#include "files/working_folder.h"
#include "mesh_files.h"
#include "sources/source_vertices.h"
#include "sources/surface_scale.h"
#include "varnel/plenth_qem_proxy.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace varnel {
namespace python {
namespace {

// the module writes its side files into the current folder, so one call at
// a time per process
std::mutex& call_lock() {
  // A function-local static is built on first use, and C++ makes that first use safe between
  // threads. Both Python entry points take this same mutex before they touch the current folder,
  // so a new entry point that runs the module or resolves relative paths has to take it too.
  static std::mutex lock;
  return lock;
}

/// A working folder that cannot be made or entered.
class FolderError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Clock = std::chrono::steady_clock;

// Filled in stages by the entry points and simplify_in_folder, then copied to Python by
// figures_dict. A stage that an entry point doesn't have keeps its zero: simplify_arrays neither
// loads nor saves, so its load_seconds and save_seconds are 0.
struct Figures {
  index_t input_vertices{0};
  index_t input_triangles{0};
  index_t output_vertices{0};
  index_t output_triangles{0};
  double load_seconds{0.};
  double simplify_seconds{0.};
  double save_seconds{0.};
  std::optional<std::string> workdir;  // empty for a temporary folder

  // Has to run before simplify_in_folder, because the surface is decimated in place and its input
  // counts are gone afterwards.
  void count_input(const TriangulatedSurface<3>& surface) {
    input_vertices = surface.nb_active_vertices();
    input_triangles = surface.nb_active_polygons();
  }
  // Taken once the surface has been simplified. For a mesh file these two counts are provisional:
  // simplify_mesh_file replaces them with those of the save report.
  void count_output(const TriangulatedSurface<3>& surface) {
    output_vertices = surface.nb_active_vertices();
    output_triangles = surface.nb_active_polygons();
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// runs the module in the working folder (temporary when `workdir` is empty)
// and comes back to the caller's folder on every path
void simplify_in_folder(TriangulatedSurface<3>& surface,
                        const std::optional<fs::path>& workdir,
                        Figures& figures) {
  // left before the temporary folder is removed: declared after it
  std::optional<host::TemporaryFolder> temporary;
  std::optional<host::CurrentFolder> entered;
  fs::path folder;
  try {
    if (workdir) {
      // Made absolute while the caller's folder is still current, so a relative workdir refers to
      // that folder, and the path reported later still holds after the process has moved.
      folder = fs::absolute(*workdir);
      fs::create_directories(folder);
    } else {
      temporary.emplace();
      folder = temporary->path();
    }
    entered.emplace(folder);
  } catch (const fs::filesystem_error& e) {
    // filesystem_error derives from runtime_error, so this handler has to stand before the next
    // one. It builds the message from the folder and the error code's text alone, without the
    // paths that what() may add.
    throw FolderError(absl::StrCat("cannot work in \"", folder.string(),
                                   "\": ", e.code().message()));
  } catch (const std::runtime_error& e) {
    // Retyped so that the module's exception translator raises OSError; a plain runtime_error
    // would reach Python as RuntimeError.
    throw FolderError(e.what());
  }
  // Recorded only once the folder has been entered. A temporary folder leaves it unset, since its
  // path means nothing after the call.
  if (workdir) {
    figures.workdir = folder.string();
  }
  const auto start = Clock::now();
  // Initialization stands inside the try too, so its failures carry the same prefix. Wrapping each
  // std::exception as a runtime_error makes Python see RuntimeError; an std::invalid_argument let
  // through would show up as ValueError, as if the caller's arguments were bad.
  try {
    PlenthQEMProxyLibrary::initialize();
    simplify(surface);
  } catch (const std::exception& e) {
    throw std::runtime_error(absl::StrCat("simplification failed: ", e.what()));
  }
  // Covers initialization and the simplification, but not the making of the folder. A run that
  // throws never gets here.
  figures.simplify_seconds = seconds_since(start);
}

// Creates Python objects, so the caller must hold the GIL; both entry points call it after their
// unlocked block. An unset workdir becomes None.
py::dict figures_dict(const Figures& f) {
  py::dict d;
  d["input_vertices"] = f.input_vertices;
  d["input_triangles"] = f.input_triangles;
  d["output_vertices"] = f.output_vertices;
  d["output_triangles"] = f.output_triangles;
  d["load_seconds"] = f.load_seconds;
  d["simplify_seconds"] = f.simplify_seconds;
  d["save_seconds"] = f.save_seconds;
  d["workdir"] = f.workdir;
  return d;
}

// an (n, 3) array of `what` as C-contiguous T, or a TypeError / ValueError
// naming the argument
template <typename T>
py::array_t<T, py::array::c_style> rows_argument(py::handle given,
                                                 const char* name,
                                                 const char* kinds,
                                                 const char* what) {
  // Accepts whatever numpy can turn into an array, such as nested lists, and not just arrays.
  auto array = py::array::ensure(given);
  if (!array) {
    PyErr_Clear();
    throw py::type_error(
        absl::StrCat(name, " must be an (n, 3) array of ", what));
  }
  // `kinds` lists the accepted numpy kind letters: f for floating, i for signed and u for unsigned
  // integers. The test has to come before the forced cast below, which would quietly cut a face
  // index of 1.5 down to 1. An empty list becomes a float64 array, so given as faces it is refused
  // here and not for its shape.
  if (std::string(kinds).find(array.dtype().kind()) == std::string::npos) {
    throw py::type_error(
        absl::StrCat(name, " must hold ", what, ", not ",
                     py::str(array.dtype()).cast<std::string>()));
  }
  // The dimension count is tested first because shape(1) does not exist for a one-dimensional
  // array.
  if (array.ndim() != 2 || array.shape(1) != 3) {
    std::string shape;
    for (py::ssize_t k = 0; k < array.ndim(); ++k) {
      absl::StrAppend(&shape, k == 0 ? "" : ", ", array.shape(k));
    }
    // Writes the shape as Python prints a tuple: (4, 2) for two dimensions, and (6,) with its
    // trailing comma for one.
    throw py::value_error(absl::StrCat(name, " must be an (n, 3) array, not (",
                                       shape, array.ndim() == 1 ? ",)" : ")"));
  }
  // C order puts the three values of a row side by side, which lets the callers read data() as one
  // flat run of size() values. A transposed or strided input is copied into that layout.
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(
      array);
}

// hands the vector's storage to numpy without a copy
template <typename T>
py::array_t<T> numpy_rows(std::vector<T>&& values, py::ssize_t width) {
  // The capsule becomes the array's base object, so the vector lives as long as numpy refers to it
  // and is deleted with the last reference. The GIL must be held here.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule release(owned,
                      [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // The size has to be a multiple of the width: 12 values of width 3 make 4 rows. Width 1 gives a
  // one-dimensional array of shape (n,), not (n, 1).
  const py::ssize_t nb_rows = static_cast<py::ssize_t>(owned->size()) / width;
  if (width == 1) {
    return py::array_t<T>({nb_rows}, owned->data(), release);
  }
  return py::array_t<T>({nb_rows, width}, owned->data(), release);
}

// unsigned 64-bit indices past the signed range would turn negative in the
// int64 copy: reported as they are
void check_unsigned_indices(py::handle faces, py::ssize_t nb_vertices) {
  // Looks at the caller's own object again, since the int64 copy has already lost the large
  // values. The result isn't tested for null because rows_argument has accepted the same object
  // before.
  const auto array = py::array::ensure(faces);
  // Narrower unsigned types and the signed ones fit in int64, so they need no scan.
  if (array.dtype().kind() != 'u' || array.itemsize() != 8) {
    return;
  }
  const auto values =
      py::array_t<std::uint64_t,
                  py::array::c_style | py::array::forcecast>::ensure(array);
  for (py::ssize_t k = 0; k < values.size(); ++k) {
    // For example 9223372036854775808, one past INT64_MAX, would turn into -9223372036854775808 in
    // the copy. The flat position gives the face: k = 7 lies in face 2. Smaller indices that are
    // still out of range pass here and are left to surface_from_arrays.
    if (values.data()[k] > std::uint64_t{INT64_MAX}) {
      throw py::value_error(absl::StrCat("face ", k / 3, " has vertex index ",
                                         values.data()[k], ", out of range (",
                                         nb_vertices, " vertices)"));
    }
  }
}

// Python objects are handled before and after the unlocked block, and inside it just their raw
// buffers. The two array objects are locals of the whole function, so those buffers outlive the
// work done without the GIL.
py::tuple simplify_arrays(py::handle vertices, py::handle faces,
                          const std::optional<fs::path>& workdir) {
  const auto xyz =
      rows_argument<double>(vertices, "vertices", "fiu", "real numbers");
  const auto corners =
      rows_argument<std::int64_t>(faces, "faces", "iu", "integers");
  check_unsigned_indices(faces, xyz.size() / 3);
  Figures figures;
  // Declared outside the block so that the rows survive it; turning them into numpy arrays needs
  // the GIL back.
  SurfaceRows rows;
  {
    // The GIL is released before the mutex is awaited; a thread that waited while holding it would
    // stall the rest of the interpreter. Destruction runs in reverse, so the mutex is freed before
    // the GIL is taken again, also when an exception leaves the block, and no thread waits for the
    // GIL while holding the mutex.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> one_at_a_time(call_lock());
    auto surface = surface_from_arrays(
        absl::MakeConstSpan(xyz.data(), static_cast<std::size_t>(xyz.size())),
        absl::MakeConstSpan(corners.data(),
                            static_cast<std::size_t>(corners.size())));
    figures.count_input(*surface);
    // Has to be built on the untouched surface and resolved on the simplified one, since it links
    // the result's vertices back to the input's.
    const host::AttributeSources sources(*surface);
    simplify_in_folder(*surface, workdir, figures);
    figures.count_output(*surface);
    rows = rows_of(*surface, sources.resolve(*surface));
  }
  return py::make_tuple(numpy_rows(std::move(rows.xyz), 3),
                        numpy_rows(std::move(rows.corners), 3),
                        numpy_rows(std::move(rows.source), 1),
                        figures_dict(figures));
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // Recognizes one existing file under two names, such as a link. An output that doesn't exist yet
  // cannot match here, and the error code keeps that from throwing. The normalized paths are
  // compared next, so "a/../m.obj" matches "m.obj".
  if (fs::equivalent(a, b, error)) {
    return true;
  }
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// the run overwrites the dump and appends to the trace in its folder
void check_not_a_module_file(const fs::path& input, const fs::path& workdir) {
  for (const char* name : {kTraceFile, kDumpFile}) {
    std::error_code error;
    // In a new workdir neither file exists; the error code overload then answers false where the
    // other would throw. A relative workdir is still resolved from the caller's folder, as the run
    // hasn't entered it yet.
    if (fs::equivalent(input, workdir / name, error)) {
      throw std::invalid_argument(absl::StrCat(
          "\"", input.string(), "\" is the module's \"", name, "\" in \"",
          workdir.string(),
          "\", which the run overwrites; copy it elsewhere first or use "
          "another workdir"));
    }
  }
}

// Argument checks come first, so that a bad option costs no loading. The order after that is load,
// check that the result can be saved, scale, record the sources, simplify, resolve, restore the
// positions, save. Loading and saving both happen in the caller's folder, because
// simplify_in_folder comes back before it returns.
py::dict simplify_mesh_file(const fs::path& input, const fs::path& output,
                            const std::optional<fs::path>& workdir,
                            const std::string& attributes, double scale) {
  const std::string input_name = input.string();
  const std::string output_name = output.string();
  if (input_name.empty() || output_name.empty()) {
    throw py::value_error(absl::StrCat(input_name.empty() ? "path" : "output",
                                       ": empty file name"));
  }
  const auto format = host::format_from_path(output_name);
  if (!format || !host::is_writable(*format)) {
    throw py::value_error(absl::StrCat(
        output_name, ": unknown output format (use ",
        host::extension_list(host::FormatSet::written, ".", ", ", " or "),
        ")"));
  }
  if (attributes != "keep" && attributes != "drop") {
    throw py::value_error(
        absl::StrCat("attributes must be \"keep\" or "
                     "\"drop\", not \"",
                     attributes, "\""));
  }
  // Written as a negated condition so that NaN is refused along with infinity, zero and negative
  // factors.
  if (!(std::isfinite(scale) && scale > 0.)) {
    throw py::value_error(
        absl::StrCat("scale must be a finite number above 0, not ", scale));
  }
  Figures figures;
  std::vector<std::string> kept;
  std::vector<std::string> dropped;
  std::vector<std::string> warnings;
  std::vector<std::string> beside;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> one_at_a_time(call_lock());
    // under the lock the current folder is the caller's: relative paths are
    // the caller's
    if (same_file(fs::absolute(input), fs::absolute(output))) {
      // pybind11 turns std::invalid_argument into ValueError once the exception has left the
      // unlocked block.
      throw std::invalid_argument(absl::StrCat(
          output_name, ": the output is the input file; write it elsewhere"));
    }
    if (workdir) {
      check_not_a_module_file(input, *workdir);
    }
    auto start = Clock::now();
    // a glTF scene goes to a format that holds no attribute welded by
    // position, as the host does
    const host::AttributeMode requested = attributes == "drop"
                                              ? host::AttributeMode::drop
                                              : host::AttributeMode::keep;
    const host::AttributeMode mode =
        host::attribute_mode_for(input_name, output_name, requested);
    host::LoadReport loading;
    host::LoadedMesh loaded = host::load_mesh(input_name, mode, &loading);
    figures.load_seconds = seconds_since(start);
    // Refers into `loaded`, which has to stay alive until the save: the surface is changed in
    // place, while the attributes remain those of the input vertices.
    TriangulatedSurface<3>& surface = *loaded.surface;
    figures.count_input(surface);
    // what the output holds and drops, and the warnings, as plenth-simplify
    // says them
    kept = host::attributes_written(loaded.attributes, *format);
    dropped = host::attributes_not_written(loaded.attributes, *format);
    if (mode != requested) {
      warnings.push_back(host::flattened_scene_warning());
    }
    warnings.insert(warnings.end(), loading.warnings.begin(),
                    loading.warnings.end());
    if (!dropped.empty()) {
      warnings.push_back(host::dropped_attributes_warning(dropped));
    }
    // what cannot be saved now never can: the collapses keep input points
    host::check_savable(surface, output_name, &loaded.attributes);
    std::optional<host::SurfaceScale> scaled;
    // A factor of 1 leaves `scaled` empty, which skips the restoring step as well.
    if (scale != 1.) {
      try {
        scaled.emplace(surface, scale);
      } catch (const host::FileProblem& e) {
        throw std::invalid_argument(
            absl::StrCat("scale ", scale, ": ", e.what()));
      }
    }
    // the source of each result vertex: its attributes and, scaled, its
    // position
    std::optional<host::AttributeSources> sources;
    // With neither attributes nor a scale nobody asks where a vertex came from, so `from` stays
    // empty and the plain save below is used.
    if (loaded.attributes.has_any() || scaled) {
      sources.emplace(surface);
    }
    simplify_in_folder(surface, workdir, figures);
    figures.count_output(surface);
    std::vector<index_t> from;
    if (sources) {
      from = sources->resolve(surface);
    }
    if (scaled) {
      // Needs the resolved sources, and has to run before the save so that the file gets the
      // input's positions.
      scaled->restore(surface, from);
    }
    start = Clock::now();
    host::SaveReport saved;
    if (loaded.attributes.has_any()) {
      host::save_surface(surface, loaded.attributes, from, output_name, &saved);
    } else {
      host::save_surface(surface, output_name, &saved);
    }
    figures.save_seconds = seconds_since(start);
    // what the file holds, as plenth-simplify reports it
    figures.output_vertices = saved.nb_vertices;
    figures.output_triangles = saved.nb_triangles;
    warnings.insert(warnings.end(), saved.warnings.begin(),
                    saved.warnings.end());
    // Copied out because the save report ends with this block, whereas the Python dict is built
    // after it.
    beside = saved.files_beside;
  }
  // each also through Python's warnings, which may make it an error
  for (const std::string& warning : warnings) {
    // A nonzero result means that a warning filter turned the warning into an exception. It is
    // already set in Python, and error_already_set carries it on. The output file has been written
    // by then, so the caller can get an exception and still find the result on disk. Needs the
    // GIL.
    if (PyErr_WarnEx(PyExc_UserWarning,
                     absl::StrCat(input_name, ": ", warning).c_str(), 1) != 0) {
      throw py::error_already_set();
    }
  }
  py::dict result = figures_dict(figures);
  result["attributes"] = kept;
  result["dropped"] = dropped;
  result["warnings"] = warnings;
  result["files_beside"] = beside;
  result["scale"] = scale;
  result["input"] = input_name;
  result["output"] = output_name;
  return result;
}

constexpr const char* kSimplifyDoc =
    R"(Simplifies a triangle mesh by greedy shortest-edge collapse.

vertices: (n, 3) array of real numbers; faces: (m, 3) array of integer
vertex indices. The arrays are taken as they are: vertices are not welded,
and vertices used by no face stay in the result.

Returns (vertices, faces, source_vertex, figures): vertices (k, 3)
float64, faces (l, 3) int64, source_vertex (k,) int64, for each output
vertex the input vertex whose position it has and whose data it should
take (texture coordinates, colours...), and figures, a dict of counts and
seconds.

The module writes its trace "min_costs.csv" and dump
"modified_iter1.tn_tsf3d" into the process's current folder, so the call
changes the current folder for its duration: to `workdir` (created if
missing, the files kept there) or, by default, to a fresh temporary folder
removed afterwards. The previous folder is restored on every path. Calls are
serialised by a lock (relative paths used by other threads meanwhile see
the working folder); the GIL is released while the call works.

Raises TypeError or ValueError for bad arrays (wrong shape or dtype, a
non-finite coordinate, an index out of range, a face repeating a vertex, no
face), OSError when the working folder cannot be used, RuntimeError when the
simplification fails.)";

constexpr const char* kSimplifyFileDoc =
    R"(Simplifies a mesh file and writes the result.

Reads `path` as plenth-simplify does (.obj .ply .stl .off .gltf .glb
.tn_tsf3d) and writes `output` in the format of its extension (the same),
through a temporary file renamed at the end.
attributes="keep" (the default) carries texture coordinates, normals,
colours, OBJ groups and materials and glTF primitives to the formats that
hold them, corners welding only where they are all equal; "drop" welds by
position alone.
scale=F simplifies the surface as if it were F times larger (the module's
cost band is in the file's units, so the scale decides how far a run goes)
and writes the result at the input's own positions.
Returns a dict of counts (output_vertices and output_triangles: those the
file holds, which a format may store once per triangle corner or a glTF
scene's mesh once per node), seconds, paths, the attributes the output holds
("attributes") and those it dropped ("dropped"), the files written beside it
("files_beside": an OBJ's material library and images), the scale, and the
run's warnings ("warnings": what loading let pass or left out, the attributes
dropped, what saving could not hold or rounded), each also issued as a
UserWarning.

The current folder, the lock, the GIL and `workdir` behave as in simplify();
relative paths are taken from the caller's current folder.

Raises plenth.InputError (a ValueError) when the input cannot be read or is
not a valid mesh, plenth.OutputError (an OSError) when the output cannot be
written, ValueError for an unknown output format, an output equal to the input
or an input that is one of the module's files in `workdir`, OSError for an unusable working folder, RuntimeError when the
simplification fails. The message is plenth-simplify's one line.)";

}  // namespace
}  // namespace python
}  // namespace varnel

// The name has to match the built extension's file name, because Python looks for the init
// function PyInit__plenth in it.
PYBIND11_MODULE(_plenth, m) {
  using namespace varnel::python;
  m.doc() = "Greedy edge-collapse simplification (Varnel-Plenth_qem_proxy).";
  py::register_exception<varnel::host::InputError>(m, "InputError",
                                                   PyExc_ValueError);
  py::register_exception<varnel::host::OutputError>(m, "OutputError",
                                                    PyExc_OSError);
  // pybind11 tries the translators registered last first. FolderError would otherwise be taken for
  // its base runtime_error and raise RuntimeError. Other exceptions leave this lambda again and go
  // on to the next translator.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) {
        std::rethrow_exception(thrown);
      }
    } catch (const FolderError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });
  // The arrays are bound as plain handles, so pybind11 converts nothing itself and rows_argument
  // decides what is accepted and how the error reads. None for workdir arrives as an empty
  // optional, which selects the temporary folder.
  m.def("simplify", &simplify_arrays, py::arg("vertices"), py::arg("faces"),
        py::arg("workdir") = py::none(), kSimplifyDoc);
  m.def("simplify_file", &simplify_mesh_file, py::arg("path"),
        py::arg("output"), py::arg("workdir") = py::none(),
        py::arg("attributes") = "keep", py::arg("scale") = 1.,
        kSimplifyFileDoc);
}
