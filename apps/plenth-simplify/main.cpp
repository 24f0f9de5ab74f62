// plenth-simplify: loads a mesh file (or makes the built-in surface),
// registers the module as a host does, simplifies, writes the result.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include "exit_codes.h"
#include "mesh_files.h"
#include "options.h"
#include "platform/mesh/basic/logger.h"
#include "platform/mesh/surface/surface_generators.h"
#include "progress_line.h"
#include "run_summary.h"
#include "source_vertices.h"
#include "varnel/plenth_qem_proxy.h"

namespace fs = std::filesystem;

namespace varnel {
namespace host {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void print_error(const std::string& message) {
  std::fprintf(stderr, "plenth-simplify: error: %s\n", message.c_str());
}

// on stderr at once, and in the summary
void warn(RunSummary& summary, const std::string& message) {
  std::fprintf(stderr, "plenth-simplify: warning: %s\n", message.c_str());
  summary.warnings.push_back(message);
}

// flat faces and curved edges and corners, about 300k triangles
std::unique_ptr<TriangulatedSurface<3>> default_surface() {
  return create_rounded_box(160, 0.35);
}

// returns to the directory it left when it goes out of scope
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& directory)
      : previous_(fs::current_path()) {
    fs::create_directories(directory);
    fs::current_path(directory);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }

 private:
  fs::path previous_;
};

bool is_gltf(const std::string& path) {
  const auto format = format_from_path(path);
  return format == MeshFormat::gltf || format == MeshFormat::glb;
}

// a glTF scene is kept whole, each mesh in its own coordinates: only glTF
// can take it back
AttributeMode attribute_mode(const Options& options, RunSummary& summary) {
  if (options.attributes == "drop") {
    return AttributeMode::drop;
  }
  if (is_gltf(options.input) && !options.output.empty() &&
      !is_gltf(options.output)) {
    summary.attributes = "drop";
    warn(summary,
         "the glTF scene and its attributes are kept only in a .gltf or .glb "
         "output: welded by position, node transforms applied");
    return AttributeMode::drop;
  }
  return AttributeMode::keep;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) {
    return true;
  }
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

int run(const Options& options) {
  RunSummary summary;
  const fs::path input =
      options.input.empty() ? fs::path() : fs::absolute(options.input);
  const fs::path output =
      options.output.empty() ? fs::path() : fs::absolute(options.output);
  if (!output.empty() && !input.empty() && same_file(input, output)) {
    print_error(options.output +
                ": OUTPUT is the INPUT file; write the result elsewhere");
    return kUsageError;
  }

  // progress needs the module's debug messages in a listener; the console
  // shows them only with --verbose
  const bool live = !options.json && !options.quiet && ::isatty(STDOUT_FILENO);
  Logger::set_level(live || options.verbose ? Logger::Level::debug
                                            : Logger::Level::info);
  Logger::set_console_level(options.verbose ? Logger::Level::debug
                            : options.quiet ? Logger::Level::err
                                            : Logger::Level::info);
  ProgressLine progress(live);

  progress.set_phase(input.empty() ? "building the default surface"
                                   : "loading " + options.input);
  LoadedMesh loaded;
  LoadReport report;
  auto start = Clock::now();
  try {
    if (input.empty()) {
      loaded.surface = default_surface();
    } else {
      loaded =
          load_mesh(options.input, attribute_mode(options, summary), &report);
    }
  } catch (const InputError& e) {
    progress.clear();
    print_error(e.what());
    return kInputError;
  }
  TriangulatedSurface<3>* surface = loaded.surface.get();
  summary.load_seconds = seconds_since(start);
  summary.input_path = options.input;
  summary.input_vertices = surface->nb_vertices();
  summary.input_triangles = surface->nb_polygons();
  if (summary.attributes != "drop") {
    summary.attributes = options.attributes;
  }
  for (const auto& warning : report.warnings) {
    warn(summary, warning);
  }
  summary.kept_attributes = attribute_names(loaded.attributes);
  summary.seam_vertices = report.nb_seam_vertices;
  const auto format = format_from_path(options.output);
  const auto not_written =
      output.empty() || !format
          ? std::vector<std::string>()
          : attributes_not_written(loaded.attributes, *format);
  if (!not_written.empty()) {
    warn(summary, absl::StrCat("the output format does not keep ",
                               absl::StrJoin(not_written, ", "), ": dropped"));
  }
  // which input vertex each result vertex comes from, to find its attributes
  std::unique_ptr<AttributeSources> sources;
  if (loaded.attributes.has_any()) {
    const auto attributes_start = Clock::now();
    sources = std::make_unique<AttributeSources>(*surface);
    summary.attribute_seconds = seconds_since(attributes_start);
  }

  progress.set_phase("simplifying");
  std::unique_ptr<WorkingDirectory> workdir;
  if (!options.workdir.empty()) {
    try {
      workdir = std::make_unique<WorkingDirectory>(options.workdir);
    } catch (const std::exception& e) {
      progress.clear();
      print_error("cannot work in \"" + options.workdir + "\": " + e.what());
      return kRunError;
    }
  }
  summary.workdir = fs::current_path().string();
  try {
    PlenthQEMProxyLibrary::initialize();
    start = Clock::now();
    simplify(*surface);
    summary.simplify_seconds = seconds_since(start);
  } catch (const std::exception& e) {
    progress.clear();
    print_error(std::string("simplification failed: ") + e.what());
    return kRunError;
  }
  workdir.reset();
  summary.output_vertices = surface->nb_vertices();
  summary.output_triangles = surface->nb_polygons();

  if (!output.empty()) {
    progress.set_phase("saving " + options.output);
    start = Clock::now();
    try {
      // back in the caller's directory: the path is as the user gave it
      if (sources) {
        const auto attributes_start = Clock::now();
        const std::vector<index_t> from = sources->resolve(*surface);
        summary.attribute_seconds += seconds_since(attributes_start);
        save_surface(*surface, loaded.attributes, from, options.output);
      } else {
        save_surface(*surface, options.output);
      }
    } catch (const OutputError& e) {
      progress.clear();
      print_error(e.what());
      return kRunError;
    }
    summary.save_seconds = seconds_since(start);
    summary.output_path = options.output;
  }
  progress.clear();
  summary.peak_memory_bytes = peak_memory_bytes();

  if (options.json) {
    std::fputs(summary_json(summary).c_str(), stdout);
  } else if (!options.quiet) {
    std::fputs(summary_text(summary).c_str(), stdout);
  }
  return kDone;
}

}  // namespace
}  // namespace host
}  // namespace varnel

int main(int argc, char** argv) {
  using namespace varnel::host;
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  if (parsed.exit_code) {
    return *parsed.exit_code;
  }
  try {
    return run(parsed.options);
  } catch (const std::exception& e) {
    // anything unforeseen still gets one line and a failure code
    print_error(e.what());
    return kRunError;
  }
}
