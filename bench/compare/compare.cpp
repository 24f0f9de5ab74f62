// Our simplify side by side with meshoptimizer, OpenMesh and CGAL on the
// same inputs: each peer is run to the triangle count ours ends at, and
// every output goes through the same checks. Markdown on stdout, progress
// on stderr. See README.md beside this file.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_split.h>

#include "built_surface.h"
#include "comparison_table.h"
#include "input_mesh.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace compare {
namespace {

struct ToolChoice {
  const char* key;
  std::function<std::unique_ptr<Tool>()> make;
};

// Built on the first call and kept until exit, so the reference stays valid. A new entry also
// needs its key in kUsage, and in the default list of parse_options if it is to run by default.
const std::vector<ToolChoice>& tool_choices() {
  static const std::vector<ToolChoice> choices = {
      {"ours", make_our_tool},
      {"meshoptimizer", make_meshoptimizer_tool},
      {"openmesh", make_openmesh_tool},
      {"cgal-lt", make_cgal_lindstrom_turk_tool},
      {"cgal-edge", make_cgal_edge_length_tool},
  };
  return choices;
}

// An empty csv or markdown means that file is not written; the report goes to stdout either way.
struct Options {
  std::vector<std::string> meshes;
  std::vector<std::string> tools;
  std::string csv;
  std::string markdown;
  RunPolicy policy;
  index_t nb_area_samples = 1000000;
};

constexpr const char* kUsage =
    "usage: compare [--csv FILE] [--markdown FILE] [--runs N]\n"
    "               [--repeat-below SECONDS] [--samples N] [--tools LIST]\n"
    "               MESH...\n"
    "MESH: sphere:RES | box:RES[:RADIUS] | torus:AROUND:ACROSS |\n"
    "      sheet:N[:NOISE] |\n"
    "      off:PATH[:TRIANGLES]\n"
    "LIST: comma-separated among ours,meshoptimizer,openmesh,cgal-lt,"
    "cgal-edge\n"
    "      (default all; ours always runs first, it sets the target)\n";

// Returns false for --help as for a bad command line, and main then prints the usage. An option in
// last place has no value, so it falls through to the leading-dash test and is refused.
bool parse_options(int argc, char** argv, Options& options) {
  std::string tools = "ours,meshoptimizer,openmesh,cgal-lt,cgal-edge";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--help" || word == "-h") {
      return false;
    } else if (word == "--csv" && has_value) {
      options.csv = argv[++i];
    } else if (word == "--markdown" && has_value) {
      options.markdown = argv[++i];
    } else if (word == "--runs" && has_value) {
      if (!absl::SimpleAtoi(argv[++i], &options.policy.nb_runs)) {
        return false;
      }
    } else if (word == "--repeat-below" && has_value) {
      if (!absl::SimpleAtod(argv[++i], &options.policy.repeat_below_seconds)) {
        return false;
      }
    } else if (word == "--samples" && has_value) {
      if (!absl::SimpleAtoi(argv[++i], &options.nb_area_samples)) {
        return false;
      }
    } else if (word == "--tools" && has_value) {
      tools = argv[++i];
    } else if (!word.empty() && word[0] == '-') {
      return false;
    } else {
      options.meshes.push_back(word);
    }
  }
  // ours first, whatever the order asked
  options.tools = {"ours"};
  // The list cgal-lt,ours,openmesh becomes ours, cgal-lt, openmesh. An empty piece, as after a
  // trailing comma, matches no key and is refused.
  for (const absl::string_view key : absl::StrSplit(tools, ',')) {
    bool known = false;
    for (const auto& choice : tool_choices()) {
      known = known || key == choice.key;
    }
    if (!known) {
      std::fprintf(stderr, "unknown tool '%s'\n", std::string(key).c_str());
      return false;
    }
    if (key != "ours") {
      options.tools.emplace_back(key);
    }
  }
  return !options.meshes.empty();
}

// Null for an unknown key; run can dereference the result because parse_options lets only known
// keys through.
std::unique_ptr<Tool> make_tool(const std::string& key) {
  for (const auto& choice : tool_choices()) {
    if (key == choice.key) {
      return choice.make();
    }
  }
  return nullptr;
}

// getloadavg returns how many samples it filled in, so anything but 1 means there is no figure,
// reported as -1.
double load_average() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1.;
}

// module side outputs land in a scratch folder, removed at the end
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // mkdtemp replaces the six X in place, which is why path_ is filled first and passed as a
    // writable buffer.
    path_ = (std::filesystem::temp_directory_path() / "plenth-compare-XXXXXX")
                .string();
    if (::mkdtemp(path_.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch folder");
    }
    // Saved before the move, as the destructor has to return there.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    // The error_code overloads report failures without throwing, since an exception leaving a
    // destructor would end the program. The process leaves the folder before removing it.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

// Builds the bullet list under the tables, with the run policy and sample count put in so that the
// text matches the options in use.
std::string notes(const std::vector<std::string>& tool_notes,
                  const Options& options, double least_load, double most_load) {
  std::string text = absl::StrCat(
      "- seconds: the simplification step alone (steady clock), the median "
      "of ",
      options.policy.nb_runs, " runs on fresh copies where the first run ",
      "took under ", options.policy.repeat_below_seconds,
      " s, else 1 run (column runs); loading into the tool's structure and "
      "reading the result back are not timed\n",
      "- peak heap bytes: the step's largest heap growth above what was live "
      "when it began, per input triangle, counted through this program's "
      "global operator new and delete: meshoptimizer (its default allocator "
      "is operator new), OpenMesh and CGAL (standard containers) allocate "
      "through it in these calls; blocks from malloc or realloc are not "
      "counted there. Peak resident bytes: the growth of the resident size "
      "over the step (after malloc_trim), which covers malloc too. Structure "
      "bytes: the heap of the tool's copy of the input before the step\n",
      "- Hausdorff and mean distance: sampled symmetric distance to the "
      "input (every vertex plus ",
      options.nb_area_samples,
      " area samples each way, the same for every tool), relative to the "
      "input's bounding-box diagonal\n",
      "- topology kept: same components, genus and boundary loops as the "
      "input; flipped: against the closest input triangle; degenerate: "
      "triangles without a normal or with merged corners; non-manifold: "
      "edges plus vertices\n",
      "- every peer is run to the triangle count ours ends at\n");
  for (const auto& note : tool_notes) {
    absl::StrAppend(&text, "- ", note, "\n");
  }
  absl::StrAppend(
      &text, absl::StrFormat("- machine: %u hardware threads, shared; "
                             "1-minute load average %.1f to %.1f "
                             "during the runs\n",
                             std::thread::hardware_concurrency(), least_load,
                             most_load));
  return text;
}

// Takes the meshes one at a time and runs the tools in order on each. An exception from reading a
// mesh leaves this function and ends the comparison, whereas one from measuring a tool only marks
// its row.
int run(const Options& options) {
  PlenthQEMProxyLibrary::initialize();
  ScratchDirectory scratch;
  std::vector<ComparisonRow> rows;
  std::vector<std::string> tool_notes;
  for (const auto& key : options.tools) {
    // This tool serves only for its note and is gone before the first measurement.
    const std::string note = make_tool(key)->note();
    if (!note.empty()) {
      tool_notes.push_back(note);
    }
  }
  double least_load = 1e300;
  double most_load = 0;
  for (const auto& word : options.meshes) {
    const bench::InputMesh input = bench::make_input_mesh(word);
    // Built once per mesh: each tool's output is compared with this same surface and topology.
    const auto reference = bench::to_surface(input.mesh).surface;
    const auto before = checks::summarize_topology(*reference);
    std::fprintf(stderr,
                 "%s: %zu triangles, %u components, genus %ld, %u "
                 "boundary loops\n",
                 input.name.c_str(), input.mesh.nb_triangles(),
                 before.nb_components, before.genus(),
                 before.nb_boundary_loops);
    // Ours is given 0, and its output count then replaces it: when ours ends at 12000 triangles,
    // each later tool on this mesh is asked for 12000.
    std::size_t nb_target = 0;
    for (const auto& key : options.tools) {
      ComparisonRow row;
      row.mesh = input.name;
      row.nb_input_triangles = input.mesh.nb_triangles();
      row.input_topology = before;
      // A new tool per row, destroyed at the end of the iteration, so what it owns is released
      // before the next tool is measured.
      const auto tool = make_tool(key);
      row.tool = tool->name();
      const double load = load_average();
      row.load_average = load;
      least_load = std::min(least_load, load);
      most_load = std::max(most_load, load);
      try {
        row.run = measure_run(*tool, input.mesh, nb_target, options.policy);
        row.quality = measure_output_quality(*reference, before, row.run.output,
                                             options.nb_area_samples);
        // Rows live until the report, so the output mesh is dropped once its quality is measured;
        // otherwise the meshes of all rows would pile up in memory.
        row.run.output = MeshArrays();
      } catch (const std::exception& error) {
        row.error = error.what();
      }
      if (key == "ours") {
        // Without ours there is no target for the peers, so the break drops them for this mesh;
        // the next mesh still runs.
        if (!row.error.empty()) {
          std::fprintf(stderr, "  ours failed: %s\n", row.error.c_str());
          rows.push_back(row);
          break;
        }
        nb_target = row.run.nb_output_triangles;
      }
      std::fprintf(stderr,
                   "  %-20s -> %zu triangles in %.2f s (%zu runs, load %.1f), "
                   "Hausdorff %.5f %s\n",
                   row.tool.c_str(), row.run.nb_output_triangles,
                   row.run.seconds, row.run.nb_runs, load,
                   row.quality.distance.max, row.error.c_str());
      rows.push_back(std::move(row));
      // The whole file is rewritten after each row, so a run that is cut short leaves the rows
      // finished before it.
      if (!options.csv.empty()) {
        write_csv(rows, options.csv);
      }
    }
  }
  const std::string report = absl::StrCat(
      markdown_table(rows), "\nours / peer:\n\n", markdown_ratios(rows), "\n",
      notes(tool_notes, options, least_load, most_load));
  std::fputs(report.c_str(), stdout);
  if (!options.markdown.empty()) {
    std::ofstream{options.markdown} << report;
  }
  return 0;
}

}  // namespace
}  // namespace compare
}  // namespace varnel

// Exit codes: 0 after a full run, 1 for an exception out of run, 2 for a refused command line or
// --help.
int main(int argc, char** argv) {
  varnel::compare::Options options;
  if (!varnel::compare::parse_options(argc, argv, options)) {
    std::fputs(varnel::compare::kUsage, stderr);
    return 2;
  }
  // relative paths given on the command line stay valid in the scratch folder
  for (auto* path : {&options.csv, &options.markdown}) {
    // An empty path stays empty, since that is how run knows the file is not wanted.
    if (!path->empty()) {
      *path = std::filesystem::absolute(*path).string();
    }
  }
  for (auto& word : options.meshes) {
    // From /data, off:a.off:5000 becomes off:/data/a.off:5000. The prefix guarantees a colon, so
    // fields[1] exists; words of the other kinds name no path and stay as they are.
    if (word.rfind("off:", 0) == 0) {
      const std::vector<std::string> fields = absl::StrSplit(word, ':');
      word =
          absl::StrCat("off:", std::filesystem::absolute(fields[1]).string(),
                       fields.size() > 2 ? absl::StrCat(":", fields[2]) : "");
    }
  }
  // By the time the handler prints, unwinding has destroyed the ScratchDirectory, so its cleanup
  // runs after a failure too.
  try {
    return varnel::compare::run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "compare: %s\n", error.what());
    return 1;
  }
}
