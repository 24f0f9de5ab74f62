#include "options.h"

#include <string>

#include <CLI/CLI.hpp>

#include "exit_codes.h"
#include "mesh_files.h"

namespace varnel {
namespace host {
namespace {

constexpr const char* kVersion = "plenth-simplify 0.1.0";

constexpr const char* kFooter = R"(Examples:
  plenth-simplify                          simplify the built-in surface
  plenth-simplify scan.ply -o small.ply    simplify a file, write the result
  plenth-simplify part.stl -o part.glb --workdir runs/part --json

Formats: .obj .ply .stl .off .gltf .glb, and .tn_tsf3d (native). Texture
coordinates, normals, colours and OBJ groups and materials are kept
(--attributes keep): corners weld where they are all equal, so seams stay.
--attributes drop welds by position alone, for the most reduction.

Every run also writes the module's "min_costs.csv" (appended) and
"modified_iter1.tn_tsf3d" into the working directory (see --workdir).

Exit codes:
  0  done
  2  refused before any work: bad arguments, unknown output format, OUTPUT
     equal to INPUT, INPUT being one of the module's files, an output or
     working folder that is missing or not writable, coordinates the
     output format cannot hold
  3  the input cannot be read or is not a valid mesh
  4  failure while simplifying or writing (if only the module's dump
     fails, OUTPUT is written all the same))";

}  // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  CLI::App app{
      "Simplifies a triangulated surface by greedy shortest-edge collapse.",
      "plenth-simplify"};
  app.footer(kFooter);
  app.add_option("INPUT", options.input,
                 "mesh file to simplify (default: a built-in surface)");
  auto* output = app.add_option(
      "-o,--output", options.output,
      "where to write the result; its extension picks the format");
  auto* workdir =
      app.add_option("--workdir", options.workdir,
                     "folder for the module's outputs (created if missing)");
  app.add_option("--attributes", options.attributes,
                 "keep (default) or drop the normals, texture coordinates, "
                 "colours and materials")
      ->check(CLI::IsMember({"keep", "drop"}));
  app.add_flag("--json", options.json,
               "print the summary, or the error, as one JSON object on stdout");
  auto* verbose = app.add_flag("-v,--verbose", options.verbose,
                               "show the module's debug messages");
  app.add_flag("-q,--quiet", options.quiet, "print errors only")
      ->excludes(verbose);
  app.set_version_flag("--version", kVersion);

  const auto usage_error = [&](const std::string& message) {
    parsed.failure = RunFailure(kUsageError, "usage", message);
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    parsed.exit_code = app.exit(e);  // --help, --version
    return parsed;
  } catch (const CLI::ParseError& e) {
    // the JSON object is owed even when the rest does not parse
    options.json = false;
    for (int a = 1; a < argc; ++a) {
      options.json = options.json || std::string(argv[a]) == "--json";
    }
    usage_error(std::string(e.what()) +
                " (run with --help for more information)");
    return parsed;
  }
  if (output->count() > 0 && options.output.empty()) {
    usage_error("-o: empty file name");
    return parsed;
  }
  if (workdir->count() > 0 && options.workdir.empty()) {
    usage_error("--workdir: empty folder name");
    return parsed;
  }
  const auto format = format_from_path(options.output);
  if (!options.output.empty() && (!format || !is_writable(*format))) {
    usage_error(options.output +
                ": unknown output format (use .obj, .ply, .stl, .gltf, .glb "
                "or .tn_tsf3d)");
  }
  return parsed;
}

}  // namespace host
}  // namespace varnel
