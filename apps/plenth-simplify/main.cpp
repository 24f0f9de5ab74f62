// plenth-simplify: loads a mesh file (or makes the built-in surface),
// registers the module as a host does, simplifies, writes the result.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include "batch_run.h"
#include "elapsed.h"
#include "exit_codes.h"
#include "files/file_problem.h"
#include "files/working_folder.h"
#include "folder_removed_on_signal.h"
#include "memory_budget.h"
#include "mesh_files.h"
#include "options.h"
#include "platform/mesh/basic/logger.h"
#include "platform/mesh/surface/surface_generators.h"
#include "preflight.h"
#include "progress_line.h"
#include "result_measurement.h"
#include "run_failure.h"
#include "run_summary.h"
#include "sources/source_vertices.h"
#include "sources/surface_scale.h"
#include "varnel/plenth_qem_proxy.h"

namespace fs = std::filesystem;

namespace varnel {
namespace host {
namespace {

// the first line of every run's part of the module's trace
constexpr absl::string_view kTraceHeader = "nb_triangles,min_cost\n";

// warnings shown one by one on stderr; the rest are counted
constexpr std::size_t kWarningLines = 3;

void print_error(const std::string& message) {
  std::fprintf(stderr, "plenth-simplify: error: %s\n", message.c_str());
}

void print_warnings(const std::string& path,
                    const std::vector<std::string>& warnings) {
  for (std::size_t w = 0; w < warnings.size() && w < kWarningLines; ++w) {
    std::fprintf(stderr, "plenth-simplify: warning: \"%s\": %s\n", path.c_str(),
                 warnings[w].c_str());
  }
  if (warnings.size() > kWarningLines) {
    std::fprintf(stderr, "plenth-simplify: warning: \"%s\": %zu more\n",
                 path.c_str(), warnings.size() - kWarningLines);
  }
}

// a late allocation failure, in words, with the figures that explain it
RunFailure out_of_memory(absl::string_view while_doing) {
  return RunFailure(
      kRunError, "memory",
      absl::StrCat("ran out of memory", while_doing.empty() ? "" : " ",
                   while_doing, " (", memory_figure(peak_memory_bytes()),
                   " in use at the peak)"));
}

// the run would most likely fail for memory: refused before the work
void check_memory(index_t nb_triangles, bool attributes,
                  const Options& options) {
  for (const MemoryHeadroom& headroom : memory_headroom()) {
    const std::uint64_t needed =
        estimated_run_bytes(nb_triangles, attributes, options.measure,
                            !options.report.empty(), headroom.address_space);
    if (needed > headroom.bytes) {
      throw RunFailure(
          kRunError, "memory",
          absl::StrCat("simplifying ", nb_triangles, " triangles needs about ",
                       memory_figure(needed), " more ",
                       headroom.address_space ? "address space" : "memory",
                       ", but ", headroom.bound, " leaves ",
                       memory_figure(headroom.bytes), ": not started"));
    }
  }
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

// SIGINT, SIGTERM and SIGHUP wait while it lives, then end the process as
// usual: a save is never cut off with its temporary file left behind
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      sigaddset(&held, signal);
    }
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// the size of the file, or -1 when there is none
std::intmax_t file_size_or_none(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<std::intmax_t>(size);
}

// what the module's trace run lacks, or nothing: it writes a header, then
// whole rows; a full disk leaves it short or untouched, without a word
std::string trace_problem(const fs::path& trace, std::intmax_t size_before) {
  std::error_code error;
  if (fs::exists(trace, error) && !fs::is_regular_file(trace, error)) {
    return {};  // a device: nothing to check
  }
  const std::intmax_t size = file_size_or_none(trace);
  const std::intmax_t appended = size - std::max<std::intmax_t>(size_before, 0);
  if (size < 0 || appended <= 0) {
    return "nothing was written to it (is the disk full?)";
  }
  std::ifstream file(trace, std::ios::binary);
  file.seekg(size - appended);
  std::string text(static_cast<std::size_t>(appended), '\0');
  file.read(text.data(), appended);
  if (!file || !absl::StartsWith(text, kTraceHeader) ||
      !absl::EndsWith(text, "\n") ||
      std::count(text.begin(), text.end(), '\n') < 2) {
    return absl::StrCat("it is incomplete (", appended,
                        " bytes written, not the whole trace; is the disk "
                        "full?)");
  }
  return {};
}

// a run that threw only from its last step, the dump, has finished its
// clean-up: edges off and the normals attribute gone
bool finished_before_failing(const TriangulatedSurface<3>& surface) {
  return !surface.are_edges_enabled() &&
         !surface.vertex_attribute_manager().attribute_exists("vertex normal");
}

// `from`: the input vertex each result vertex takes its attributes from,
// when the input has any
void save_output(const TriangulatedSurface<3>& surface,
                 const LoadedMesh& loaded, const std::vector<index_t>* from,
                 const Options& options, ProgressLine& progress,
                 RunSummary& summary) {
  progress.set_phase("saving " + options.output);
  const auto start = Clock::now();
  SaveReport saved;
  try {
    SignalsHeld held;
    // back in the caller's directory: the path is as the user gave it
    if (from) {
      save_surface(surface, loaded.attributes, *from, options.output, &saved);
    } else {
      save_surface(surface, options.output, &saved);
    }
  } catch (const OutputError& e) {
    throw RunFailure(kRunError, "output", e.what());
  }
  summary.save_seconds = seconds_since(start);
  summary.written_vertices = saved.nb_vertices;
  summary.written_triangles = saved.nb_triangles;
  summary.files_beside = saved.files_beside;
  if (!saved.warnings.empty()) {
    progress.clear();
  }
  for (const std::string& warning : saved.warnings) {
    warn(summary, warning);
  }
}

// a glTF scene is read flattened for a format that holds no attribute
AttributeMode attribute_mode(const Options& options, RunSummary& summary) {
  const AttributeMode requested =
      options.attributes == "drop" ? AttributeMode::drop : AttributeMode::keep;
  const AttributeMode mode =
      attribute_mode_for(options.input, options.output, requested);
  if (mode != requested) {
    summary.attributes = "drop";
    warn(summary, flattened_scene_warning());
  }
  return mode;
}

LoadedMesh load_input(const Options& options, const RunPaths& paths,
                      ProgressLine& progress, RunSummary& summary) {
  progress.set_phase(paths.input.empty() ? "making the built-in surface"
                                         : "loading " + options.input);
  LoadedMesh loaded;
  const auto start = Clock::now();
  try {
    if (paths.input.empty()) {
      loaded.surface = default_surface();
    } else {
      loaded = load_mesh(options.input, attribute_mode(options, summary),
                         &summary.load);
    }
  } catch (const InputError& e) {
    throw RunFailure(kInputError, "input", e.what());
  }
  summary.load_seconds = seconds_since(start);
  return loaded;
}

// what went wrong with the module's two files, each empty when nothing did
struct ModuleFileProblems {
  std::string dump;   // the module's exception
  std::string trace;  // what the trace lacks

  bool any() const { return !dump.empty() || !trace.empty(); }
  // "the module's dump failed: ..." and the like, joined
  std::string describe(const fs::path& workdir) const {
    std::vector<std::string> parts;
    if (!trace.empty()) {
      parts.push_back(absl::StrCat("the module's trace \"",
                                   (workdir / kTraceFile).string(),
                                   "\" was not written whole: ", trace));
    }
    if (!dump.empty()) {
      parts.push_back(absl::StrCat("the module's dump failed: ", dump));
    }
    return absl::StrJoin(parts, "; ");
  }
};

// simplifies in the working folder; answers what went wrong with the
// module's files: a run that fails before its dump throws
ModuleFileProblems simplify_in_workdir(TriangulatedSurface<3>& surface,
                                       const RunPaths& paths,
                                       ProgressLine& progress,
                                       RunSummary& summary) {
  progress.set_phase("simplifying", surface.nb_polygons());
  const fs::path trace = paths.workdir / kTraceFile;
  const std::intmax_t trace_size = file_size_or_none(trace);
  auto workdir = std::make_unique<CurrentFolder>(paths.workdir);
  // as the file system names it: links and ".." resolved
  const std::string entered = fs::current_path().string();
  ModuleFileProblems problems;
  const auto start = Clock::now();
  try {
    PlenthQEMProxyLibrary::initialize();
    simplify(surface);
    summary.simplify_seconds = seconds_since(start);
  } catch (const std::bad_alloc&) {
    throw out_of_memory(absl::StrCat(
        "while simplifying ", summary.input_triangles, " triangles (about ",
        memory_figure(estimated_run_bytes(summary.input_triangles, false, false,
                                          false, false)),
        " needed)"));
  } catch (const std::exception& e) {
    if (!finished_before_failing(surface)) {
      throw RunFailure(kRunError, "simplify",
                       std::string("simplification failed: ") + e.what());
    }
    summary.simplify_seconds = seconds_since(start);
    problems.dump = e.what();
  }
  workdir.reset();
  problems.trace = trace_problem(trace, trace_size);
  if (paths.keeps_module_files()) {
    summary.workdir = entered;
    summary.trace_written = problems.trace.empty();
    summary.dump_written = problems.dump.empty();
    return problems;
  }
  // files no one asked for, about to be removed: the result is sound
  if (problems.any()) {
    warn(summary, absl::StrCat("in the temporary working folder, ",
                               problems.describe(paths.workdir),
                               "; the result is not affected"));
  }
  return {};
}

// progress needs the module's debug messages in a listener; the console
// shows them only with --verbose. Answers whether progress is shown
bool set_log_levels(const Options& options) {
  const bool live = !options.quiet && ::isatty(STDERR_FILENO);
  Logger::set_level(live || options.verbose ? Logger::Level::debug
                                            : Logger::Level::info);
  Logger::set_console_level(options.verbose ? Logger::Level::debug
                            : options.quiet ? Logger::Level::err
                                            : Logger::Level::info);
  return live;
}

// what OUTPUT holds of what the input carries, and what it drops
void note_attributes(const Options& options, const LoadedMesh& loaded,
                     RunSummary& summary) {
  if (summary.attributes != "drop") {
    summary.attributes = options.attributes;
  }
  summary.seam_vertices = summary.load.nb_seam_vertices;
  const auto format = format_from_path(options.output);
  if (options.output.empty() || !format) {
    summary.kept_attributes = attribute_names(loaded.attributes);
  } else {
    summary.kept_attributes = attributes_written(loaded.attributes, *format);
    summary.dropped_attributes =
        attributes_not_written(loaded.attributes, *format);
  }
  if (!summary.dropped_attributes.empty()) {
    warn(summary, dropped_attributes_warning(summary.dropped_attributes));
  }
}

// collapses keep existing points: what cannot be saved now never can
void check_output(const Options& options, const LoadedMesh& loaded) {
  if (options.output.empty()) {
    return;
  }
  try {
    check_savable(*loaded.surface, options.output, &loaded.attributes);
  } catch (const OutputError& e) {
    throw RunFailure(kUsageError, "output", e.what());
  }
}

// simplify changes the surface in place: what the measures need of the
// input is kept first, at its own scale; null when nothing is measured
std::unique_ptr<ResultMeasurement> measurement_of_input(
    const Options& options, const LoadedMesh& loaded) {
  if (!options.measure && options.report.empty()) {
    return nullptr;
  }
  const auto input_format = format_from_path(options.input);
  return std::make_unique<ResultMeasurement>(
      *loaded.surface, loaded.attributes,
      input_format == MeshFormat::gltf || input_format == MeshFormat::glb,
      !options.report.empty());
}

// the surface made --scale times larger; null at scale 1
std::unique_ptr<SurfaceScale> scaled(const Options& options,
                                     TriangulatedSurface<3>& surface) {
  if (options.scale == 1.) {
    return nullptr;
  }
  try {
    return std::make_unique<SurfaceScale>(surface, options.scale);
  } catch (const FileProblem& e) {
    throw RunFailure(kUsageError, "usage",
                     absl::StrCat("--scale ", options.scale, ": ", e.what()));
  }
}

// which input vertex each result vertex comes from, to find its
// attributes and, scaled, its position; null when neither is needed
std::unique_ptr<AttributeSources> attach_sources(LoadedMesh& loaded,
                                                 bool scaled,
                                                 RunSummary& summary) {
  if (!loaded.attributes.has_any() && !scaled) {
    return nullptr;
  }
  const auto start = Clock::now();
  auto sources = std::make_unique<AttributeSources>(*loaded.surface);
  summary.attribute_seconds = seconds_since(start);
  return sources;
}

// the input vertex of each result vertex (none without sources), and a
// scaled result put back at the input's positions
std::vector<index_t> resolve_sources(const AttributeSources* sources,
                                     const SurfaceScale* scale,
                                     TriangulatedSurface<3>& surface,
                                     RunSummary& summary) {
  std::vector<index_t> from;
  if (sources == nullptr) {
    return from;
  }
  const auto start = Clock::now();
  from = sources->resolve(surface);
  if (scale != nullptr) {
    scale->restore(surface, from);
  }
  summary.attribute_seconds += seconds_since(start);
  return from;
}

void measure_result(const TriangulatedSurface<3>& surface,
                    ResultMeasurement& measurement, ProgressLine& progress,
                    RunSummary& summary) {
  progress.set_phase("measuring the result");
  try {
    measurement.measure(surface, summary);
  } catch (const std::bad_alloc&) {
    throw out_of_memory("while measuring the result");
  } catch (const std::exception& e) {
    throw RunFailure(kRunError, "measure",
                     std::string("measuring the result failed: ") + e.what());
  }
}

// a failed save also says what went wrong with the module's files
void save_result(const TriangulatedSurface<3>& surface,
                 const LoadedMesh& loaded, const std::vector<index_t>& from,
                 const Options& options, const RunPaths& paths,
                 const ModuleFileProblems& module_files, ProgressLine& progress,
                 RunSummary& summary) {
  try {
    save_output(surface, loaded, loaded.attributes.has_any() ? &from : nullptr,
                options, progress, summary);
  } catch (const RunFailure& failure) {
    if (!module_files.any()) {
      throw;
    }
    throw RunFailure(kRunError, "output",
                     absl::StrCat(failure.what(), "; as well, ",
                                  module_files.describe(paths.workdir)));
  }
  summary.output_path = options.output;
  summary.output_absolute = paths.output.string();
}

void write_report(const ResultMeasurement& measurement, const Options& options,
                  ProgressLine& progress, RunSummary& summary) {
  progress.set_phase("writing " + options.report);
  summary.peak_memory_bytes = peak_memory_bytes();
  try {
    SignalsHeld held;
    measurement.write_report(summary, options.report);
  } catch (const OutputError& e) {
    throw RunFailure(kRunError, "report", e.what());
  }
  summary.report_path = options.report;
}

// the simplified surface is sound: it was saved first, if asked for
[[noreturn]] void fail_for_module_files(const ModuleFileProblems& module_files,
                                        const Options& options,
                                        const RunPaths& paths) {
  throw RunFailure(
      kRunError, module_files.dump.empty() ? "trace" : "dump",
      absl::StrCat(options.output.empty()
                       ? "the result is not saved (no -o)"
                       : absl::StrCat("the result was saved to \"",
                                      options.output, "\""),
                   ", but ", module_files.describe(paths.workdir)));
}

void run(const Options& options, RunSummary& summary) {
  const RunPaths paths = check_before_loading(options);
  // a run stopped by a signal takes its temporary folder along
  std::unique_ptr<FolderRemovedOnSignal> removed_on_signal;
  if (!paths.keeps_module_files()) {
    removed_on_signal = std::make_unique<FolderRemovedOnSignal>(paths.workdir);
  }
  summary.input_path = options.input;
  summary.input_absolute = paths.input.string();
  ProgressLine progress(set_log_levels(options));

  LoadedMesh loaded = load_input(options, paths, progress, summary);
  TriangulatedSurface<3>& surface = *loaded.surface;
  summary.input_vertices = surface.nb_vertices();
  summary.input_triangles = surface.nb_polygons();
  progress.clear();
  if (!options.quiet) {
    print_warnings(options.input, summary.load.warnings);
  }
  note_attributes(options, loaded, summary);
  check_output(options, loaded);
  check_memory(surface.nb_polygons(), loaded.attributes.has_any(), options);
  const std::unique_ptr<ResultMeasurement> measurement =
      measurement_of_input(options, loaded);
  const std::unique_ptr<SurfaceScale> scale = scaled(options, surface);
  summary.scale = options.scale;
  const std::unique_ptr<AttributeSources> sources =
      attach_sources(loaded, scale != nullptr, summary);

  const ModuleFileProblems module_files =
      simplify_in_workdir(surface, paths, progress, summary);
  summary.output_vertices = surface.nb_vertices();
  summary.output_triangles = surface.nb_polygons();
  const std::vector<index_t> from =
      resolve_sources(sources.get(), scale.get(), surface, summary);
  if (measurement) {
    measure_result(surface, *measurement, progress, summary);
  }
  if (!options.output.empty()) {
    save_result(surface, loaded, from, options, paths, module_files, progress,
                summary);
  }
  if (!options.report.empty()) {
    write_report(*measurement, options, progress, summary);
  }
  progress.clear();
  if (module_files.any()) {
    fail_for_module_files(module_files, options, paths);
  }
  summary.peak_memory_bytes = peak_memory_bytes();
  if (options.json) {
    std::fputs(summary_json(summary).c_str(), stdout);
  } else if (!options.quiet) {
    std::fputs(summary_text(summary).c_str(), stdout);
  }
}

int report_failure(const RunFailure& failure, bool json) {
  print_error(failure.what());
  if (json) {
    std::fputs(failure_json(failure).c_str(), stdout);
  }
  return failure.exit_code();
}

}  // namespace
}  // namespace host
}  // namespace varnel

int main(int argc, char** argv) {
  using namespace varnel::host;
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  if (parsed.failure) {
    return report_failure(*parsed.failure, parsed.options.json);
  }
  if (parsed.exit_code) {
    return *parsed.exit_code;
  }
  RunSummary summary;
  try {
    if (!parsed.options.output_dir.empty()) {
      return run_batch(parsed.options);
    }
    run(parsed.options, summary);
    return kDone;
  } catch (const RunFailure& failure) {
    return report_failure(failure, parsed.options.json);
  } catch (const std::bad_alloc&) {
    return report_failure(out_of_memory(""), parsed.options.json);
  } catch (const std::exception& e) {
    // anything unforeseen still gets one line and a failure code
    return report_failure(RunFailure(kRunError, "internal", e.what()),
                          parsed.options.json);
  }
}
