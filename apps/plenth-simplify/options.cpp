/*
 * Turns argv into a ParsedCommandLine that holds options ready to run, an exit code to leave with,
 * or a usage failure. CLI11 writes straight into the Options fields and refuses options that
 * exclude or need one another while it parses. The checks after it cover what it cannot say well:
 * empty names, ranges, batch against single run, and output formats. They run one after another
 * and the first problem ends the parse, so a failure carries a single message.
 */
#include "options.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>
#include <CLI/CLI.hpp>

#include "exit_codes.h"
#include "mesh_files.h"

namespace varnel {
namespace host {
namespace {

constexpr const char* kVersion = "plenth-simplify 0.1.0";

constexpr const char* kExamples = R"(Examples:
  plenth-simplify                          simplify the built-in surface
  plenth-simplify scan.ply -o small.ply    simplify a file, write the result
  plenth-simplify part.stl -o part.glb --workdir runs/part --json
  plenth-simplify scan.ply --report scan.html   see the result beside the input
  plenth-simplify scans/*.ply --output-dir small -j 4   a batch, one process each

)";

// after the list of formats, which the file layer's table gives
constexpr const char* kFooter = R"( Texture
coordinates, normals, colours and OBJ groups and materials are kept
(--attributes keep): corners weld where they are all equal, so seams stay.
--attributes drop welds by position alone, for the most reduction.

The module also writes its "min_costs.csv" (appended) and
"modified_iter1.tn_tsf3d": into a temporary folder removed after the run,
or into --workdir DIR, where they are kept.

Exit codes:
  0  done
  2  refused before any work: bad arguments, unknown output format, OUTPUT
     equal to INPUT, INPUT being one of the module's files, an output or
     working folder that is missing or not writable, coordinates the
     output format cannot hold, an empty INPUT, a --report not named
     .html, an --output-dir that is a file or cannot be made
  3  the input cannot be read or is not a valid mesh
  4  failure while simplifying or writing (if only the module's files in
     --workdir fail, OUTPUT is written all the same), or not enough memory
     for the surface (found before the work)
A batch answers 0 when every input was done, 3 when the failed ones could
not be read, 4 otherwise, 2 before any job for bad arguments, 130 after
Ctrl-C.)";

// The format lists come from the file layer's table, so the help follows it when a format is
// added. kFooter starts with " Texture" because it carries on the line right after "(native).".
std::string footer() {
  return absl::StrCat(
      kExamples,
      "Formats: ", extension_list(FormatSet::interchange, ".", " ", " "),
      ", and .", extension_of(MeshFormat::native), " (native).", kFooter);
}

// the formats -o and --format take, for their refusal
std::string written_formats(absl::string_view dot) {
  // `dot` goes before each extension: "." for -o, where a file name is expected, and "" for
  // --format, which takes a bare extension.
  return absl::StrCat(
      "(use ", extension_list(FormatSet::written, dot, ", ", " or "), ")");
}

// batch or single run; fills `input` for a single run; empty when sound
std::string check_batch(Options& options) {
  // Checked before the mode is chosen, so an empty name is refused in a batch as well. The number
  // in the message counts from 1: an empty second input is "INPUT 2".
  for (std::size_t k = 0; k < options.inputs.size(); ++k) {
    // without it, "" would run the built-in surface
    if (options.inputs[k].empty()) {
      return options.inputs.size() == 1
                 ? std::string("INPUT is an empty file name")
                 : absl::StrCat("INPUT ", k + 1, " is an empty file name");
    }
  }
  // Without an output folder this is a single run, which takes one input at most. With none given,
  // options.input stays empty, which means the built-in surface.
  if (options.output_dir.empty()) {
    if (options.inputs.size() > 1) {
      return "several inputs need --output-dir DIR";
    }
    options.input = options.inputs.empty() ? "" : options.inputs.front();
    return {};
  }
  if (options.inputs.empty()) {
    return "--output-dir needs at least one INPUT";
  }
  // "ply" or ".ply" alike
  absl::string_view extension = options.format;
  // One leading dot is dropped, so "ply" and ".ply" both become "result.ply", a path
  // format_from_path can judge. With no --format the path is "result." and its outcome is ignored,
  // since the refusal asks for a non-empty options.format.
  absl::ConsumePrefix(&extension, ".");
  const auto format = format_from_path(absl::StrCat("result.", extension));
  if (!options.format.empty() && (!format || !is_writable(*format))) {
    return absl::StrCat("--format: unknown output format ",
                        written_formats(""));
  }
  return {};
}

}  // namespace

// Registers the options, parses, then checks, in that order. CLI11 keeps references to the fields
// of `parsed.options` and to the local `jobs`, so these must outlive the call to app.parse. A
// result with neither exit_code nor failure set is one to run with.
ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  CLI::App app{
      "Simplifies a triangulated surface by greedy shortest-edge collapse.",
      "plenth-simplify"};
  app.footer(footer());
  app.add_option("INPUT", options.inputs,
                 "mesh file to simplify (default: a built-in surface); "
                 "several with --output-dir");
  auto* output_dir = app.add_option(
      "--output-dir", options.output_dir,
      "batch: simplify every INPUT in a process of its own into DIR");
  auto* output = app.add_option(
      "-o,--output", options.output,
      "where to write the result; its extension picks the format");
  // A batch writes many results, so a single OUTPUT has no meaning there. CLI11 refuses the pair
  // during the parse, and the checks below can count on an empty options.output in a batch.
  output->excludes(output_dir);
  auto* workdir = app.add_option(
      "--workdir", options.workdir,
      "keep the module's two files in this folder (created if missing; in a "
      "batch, a folder per input in it); without it they go to a temporary "
      "folder, removed after the run");
  app.add_option("--format", options.format,
                 "batch: extension of the results (default: the input's, "
                 "ply for .off)")
      ->needs(output_dir);
  // checked below: CLI11's own range check names a 300-digit bound
  std::int64_t jobs = 0;
  // Parsed into a local and copied only once its range is checked. Leaving -j out keeps
  // options.jobs at 0, one per core, while an explicit "-j 0" is refused.
  auto* jobs_option =
      app.add_option("-j,--jobs", jobs,
                     "batch: inputs at once (default: one per core)")
          ->needs(output_dir);
  app.add_option("--attributes", options.attributes,
                 "keep (default) or drop the normals, texture coordinates, "
                 "colours and materials")
      ->check(CLI::IsMember({"keep", "drop"}));
  auto* scale = app.add_option(
      "--scale", options.scale,
      "simplify as if the surface were F times larger (the module's cost "
      "band is in the file's units: larger goes further on a small model); "
      "the result is written at the input's own positions");
  // a batch's table has no room for them yet: refused rather than ignored
  app.add_flag("--measure", options.measure,
               "measure the result's distance to the input")
      ->excludes(output_dir);
  // Only the path is stored: options.measure stays as it was when --report is given alone, so code
  // that needs the distance has to look at both fields.
  auto* report =
      app.add_option("--report", options.report,
                     "write an HTML page showing the input beside the result, "
                     "with the figures (implies --measure)");
  report->excludes(output_dir);
  app.add_flag("--json", options.json,
               "print the summary, or the error, as one JSON object on stdout");
  auto* verbose = app.add_flag("-v,--verbose", options.verbose,
                               "show the module's debug messages");
  app.add_flag("-q,--quiet", options.quiet, "print errors only")
      ->excludes(verbose);
  app.set_version_flag("--version", kVersion);

  // Only records the failure; the caller must still return, or a later check could replace the
  // message.
  const auto usage_error = [&](const std::string& message) {
    parsed.failure = RunFailure(kUsageError, "usage", message);
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI::Success derives from CLI::ParseError, so its handler has to come first, or --help would
    // end as a usage error. app.exit prints the text and gives the code to leave with.
    parsed.exit_code = app.exit(e);  // --help, --version
    return parsed;
  } catch (const CLI::ParseError& e) {
    // the JSON object is owed even when the rest does not parse
    options.json = false;
    // The flag may not have been stored when the parse threw, so argv is searched again, from 1 to
    // skip the program's name. Only the exact word "--json" counts.
    for (int a = 1; a < argc; ++a) {
      options.json = options.json || std::string(argv[a]) == "--json";
    }
    usage_error(std::string(e.what()) +
                " (run with --help for more information)");
    return parsed;
  }
  // count() tells -o "" from no -o at all, as both leave the string empty. Without this check an
  // empty name, say from an unset shell variable, would run and write no result.
  if (output->count() > 0 && options.output.empty()) {
    usage_error("-o: empty file name");
    return parsed;
  }
  if (report->count() > 0 && options.report.empty()) {
    usage_error("--report: empty file name");
    return parsed;
  }
  if (jobs_option->count() > 0) {
    // Keeps the cast below exact: with a 32-bit unsigned, 4294967296 would otherwise wrap to 0 and
    // mean one job per core.
    if (jobs < 1 || jobs > std::numeric_limits<unsigned>::max()) {
      usage_error(absl::StrCat("-j ", jobs, ": the number of jobs at once ",
                               "must be 1 or more"));
      return parsed;
    }
    options.jobs = static_cast<unsigned>(jobs);
  }
  if (workdir->count() > 0 && options.workdir.empty()) {
    usage_error("--workdir: empty folder name");
    return parsed;
  }
  // Written as the negation of what is allowed, so NaN, for which every comparison is false, is
  // refused along with infinity, 0 and negative factors.
  if (scale->count() > 0 &&
      !(std::isfinite(options.scale) && options.scale > 0.)) {
    usage_error(absl::StrCat("--scale ", options.scale,
                             ": the factor must be a finite number above 0"));
    return parsed;
  }
  // Not only a check: for a single run it also fills options.input, so it has to run before the
  // options are handed out.
  if (const std::string problem = check_batch(options); !problem.empty()) {
    usage_error(problem);
    return parsed;
  }
  // A format that is known but cannot be written is refused like an unknown one. An empty output
  // skips the check, since nothing is to be written.
  const auto format = format_from_path(options.output);
  if (!options.output.empty() && (!format || !is_writable(*format))) {
    usage_error(absl::StrCat(options.output, ": unknown output format ",
                             written_formats(".")));
  }
  return parsed;
}

}  // namespace host
}  // namespace varnel
