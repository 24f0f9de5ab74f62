// Runs the built plenth-simplify binary the way a user does.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <absl/strings/escaping.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "mesh_format.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/triangulated_surface_io.h"
#include "unprivileged.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// What one finished run left behind. The exit code is the one the shell reports, or -1 when the
// shell did not end by exiting, so a killed run cannot pass for a code such as 2, 3 or 4. The two
// streams are kept apart because the tests check what goes to which.
struct Result {
  int exit_code;
  std::string out;
  std::string err;
};

// Wraps an argument in single quotes, inside which a shell expands nothing. A single quote in the
// text closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. An
// empty argument comes out as '' and still reaches the binary as an argument, which the empty file
// name cases rely on.
std::string quoted(const std::string& argument) {
  std::string text = "'";
  for (const char c : argument) {
    text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return text + "'";
}

// runs in the current directory after the shell commands `before` (limits,
// traps), stdout and stderr captured in files outside it (it may be
// read-only)
Result run_after(const std::string& before,
                 const std::vector<std::string>& arguments) {
  // The prefix is joined to the binary's path with no separator and no quoting, so it has to be
  // shell text that ends in its own "; ", as the limit prefixes in these tests do.
  std::vector<std::string> words{before + quoted(PLENTH_SIMPLIFY_PATH)};
  for (const auto& argument : arguments) {
    words.push_back(quoted(argument));
  }
  // The process id keeps test processes that run side by side out of each other's captures. Runs
  // within one process share the same two names and so must follow one another.
  // temp_directory_path looks at TMPDIR, so while a PrivateTemporaryFolder lives the captures land
  // in it.
  const std::string capture =
      (fs::temp_directory_path() / absl::StrCat("plenth-cli-", ::getpid()))
          .string();
  // The redirections belong to the binary, the last command on the line. Limits set by the prefix
  // are in force for the whole shell, so a file size limit also caps these two capture files.
  const std::string command =
      absl::StrCat(absl::StrJoin(words, " "), " > ", quoted(capture + ".out"),
                   " 2> ", quoted(capture + ".err"));
  const int status = std::system(command.c_str());
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                fixtures::read_file(capture + ".out"),
                fixtures::read_file(capture + ".err")};
  // The captures are removed before returning, not left for the next run to overwrite: tests list
  // the private temporary folder right after a run and expect it to be empty.
  fs::remove(capture + ".out");
  fs::remove(capture + ".err");
  return result;
}

Result run(const std::vector<std::string>& arguments) {
  return run_after("", arguments);
}

// TMPDIR, where a run's temporary working folder goes, set to the empty
// folder "tmp" of the current one while it lives
class PrivateTemporaryFolder {
 public:
  // The path is made absolute from the current directory, so an object of this class has to be
  // created after the test has switched to its scratch directory. TMPDIR is read in the
  // initializer list, before the body replaces it. The binary sees the new value because child
  // processes inherit the environment.
  PrivateTemporaryFolder()
      : path_((fs::current_path() / "tmp").string()),
        previous_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
    fs::create_directory(path_);
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  // Puts TMPDIR back for the tests that follow in the same process. An unset and an empty TMPDIR
  // are both remembered as an empty string, and both end as unset. The folder itself is left in
  // place.
  ~PrivateTemporaryFolder() {
    if (previous_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", previous_.c_str(), 1);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Lists the names directly inside a folder, subfolders included but not entered. Directory
// iteration has no defined order, so the names are sorted, and the lists that tests compare
// against must be written in sorted order too.
std::vector<std::string> files_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// each entry's name and, for a file, its content: what a refused run must
// leave as it was
std::map<std::string, std::string> snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    // With an error code passed in, an entry whose type cannot be determined counts as not a file
    // instead of throwing out of the test.
    std::error_code error;
    entries[entry.path().filename().string()] =
        entry.is_regular_file(error)
            ? fixtures::read_file(entry.path().string())
            : std::string("(not a file)");
  }
  return entries;
}

// Binary mode keeps the bytes as given, which the truncated binary inputs need. The stream is a
// temporary, so it is flushed and closed at the end of the statement, before a run can open the
// file. A plain literal with a zero byte in it would be cut there on conversion; such content
// needs a string built with a length.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// a small closed input, saved in the native format
std::string make_input(const std::string& name = "input.tn_tsf3d") {
  // The tests count 12 * 12 * 12 = 1728 triangles in this box, so changing the 12 means changing
  // those expectations. The name is relative, so the file lands in the directory that is current
  // at the time of the call.
  save_triangulated_surface(*create_rounded_box(12, 0.4), name);
  return name;
}

// With no arguments the binary simplifies its own built-in surface. The test fixes both what is
// printed and what is left on disk: a summary on stdout, an empty stderr, and no file apart from
// the "tmp" folder that the test made.
TEST(PlenthSimplify, DefaultRunSimplifiesTheBuiltInSurface) {
  fixtures::ScopedWorkingDirectory directory;
  const PrivateTemporaryFolder temporary;
  const Result result = run({});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("built-in surface: "), std::string::npos);
  EXPECT_NE(result.out.find(" (made in "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("triangles removed"), std::string::npos);
  // stderr is no terminal here: no live progress line
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_EQ(result.err, "");
  // the module's files went to a temporary folder, removed with them
  EXPECT_EQ(files_in(directory.path()), std::vector<std::string>{"tmp"});
  // This holds only because the run's own capture files, which also went through TMPDIR, were
  // deleted before run returned. What remains to be checked is the binary's working folder.
  EXPECT_EQ(files_in(temporary.path()), std::vector<std::string>{});
  EXPECT_EQ(result.out.find("module "), std::string::npos) << result.out;
}

// Runs the same input twice, first without and then with --workdir. The first run must report null
// for the folder, the trace and the dump, since paths to deleted files would mislead a script; the
// second must list the paths of the files it kept.
TEST(PlenthSimplify, TheModulesFilesAreKeptOnlyWithWorkdir) {
  fixtures::ScopedWorkingDirectory directory;
  const PrivateTemporaryFolder temporary;
  const std::string input = make_input();
  const Result plain = run({input, "-o", "out.ply", "--json"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const auto json = nlohmann::json::parse(plain.out);
  EXPECT_TRUE(json["workdir"].is_null()) << json;
  EXPECT_TRUE(json["trace_file"].is_null()) << json;
  EXPECT_TRUE(json["dump_file"].is_null()) << json;
  // The first run may add just its output. The listing comes before the second run, which puts the
  // trace and the dump into this same folder.
  EXPECT_EQ(files_in(directory.path()),
            (std::vector<std::string>{"input.tn_tsf3d", "out.ply", "tmp"}));
  EXPECT_EQ(files_in(temporary.path()), std::vector<std::string>{});

  const Result kept = run({input, "--workdir", "."});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  // The expected text covers the line break and the ten spaces that align the second path under
  // the first, so a change to the summary's layout shows up here. Although the option was ".", the
  // paths are printed in absolute form.
  EXPECT_NE(kept.out.find(absl::StrCat(
                "module    ", directory.path(), "/min_costs.csv\n          ",
                directory.path(), "/modified_iter1.tn_tsf3d\n")),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(files_in(temporary.path()), std::vector<std::string>{});
}

// Neither "runs" nor "runs/first" exists beforehand, so the run has to create nested folders. The
// output name is resolved against the caller's folder and not the working folder, which is why
// out.ply is looked for at the top.
TEST(PlenthSimplify, WorkdirTakesTheModuleOutputs) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result result =
      run({input, "--workdir", "runs/first", "-o", "out.ply"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::is_regular_file("runs/first/min_costs.csv"));
  EXPECT_TRUE(fs::is_regular_file("runs/first/modified_iter1.tn_tsf3d"));
  EXPECT_FALSE(fs::exists("min_costs.csv"));
  EXPECT_TRUE(fs::is_regular_file("out.ply"));  // relative to the caller
  EXPECT_NE(
      result.out.find(
          (fs::path(directory.path()) / "runs/first/min_costs.csv").string()),
      std::string::npos)
      << result.out;
}

// Checks the JSON numbers against the file itself by loading it again, so a summary that was
// merely consistent with itself would not pass. Paths are expected in absolute form even though
// they were given as relative ones.
TEST(PlenthSimplify, JsonSummaryMatchesTheWrittenFile) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result result = run({input, "-o", "out.tn_tsf3d", "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  const auto written = load_triangulated_surface("out.tn_tsf3d");
  EXPECT_EQ(json["input"]["path"],
            (fs::path(directory.path()) / input).string());
  EXPECT_EQ(json["input"]["triangles"], 12 * 12 * 12);
  EXPECT_EQ(json["output"]["path"],
            (fs::path(directory.path()) / "out.tn_tsf3d").string());
  EXPECT_EQ(json["output"]["triangles"], written->nb_polygons());
  EXPECT_EQ(json["output"]["vertices"], written->nb_vertices());
  EXPECT_LT(written->nb_polygons(), 12u * 12u * 12u);
  // The reduction is the share of triangles removed, between 0 and 1: if 432 of the 1728 triangles
  // were left, it would be 1 - 432 / 1728 = 0.75. Casting the divisor to double keeps the division
  // from being done in integers.
  EXPECT_DOUBLE_EQ(json["reduction"].get<double>(),
                   1. - written->nb_polygons() / double(12 * 12 * 12));
  EXPECT_GT(json["peak_memory_bytes"].get<double>(), 0.);
  const auto kept =
      nlohmann::json::parse(run({input, "--json", "--workdir", "w"}).out);
  EXPECT_EQ(kept["workdir"], directory.path() + "/w");
  EXPECT_EQ(kept["trace_file"], directory.path() + "/w/min_costs.csv");
  EXPECT_EQ(kept["dump_file"], directory.path() + "/w/modified_iter1.tn_tsf3d");
  // The phases are only required to be present and not negative, because a short phase may measure
  // as 0 on a coarse clock.
  for (const char* phase : {"load", "simplify", "save"}) {
    EXPECT_GE(json["seconds"][phase].get<double>(), 0.) << phase;
  }
}

// Takes the formats from the host's own table, so a newly added one is covered without touching
// the test. Each is written by one run and read by a second, whose "input" and "load" sections are
// then compared with what the first run reported.
TEST(PlenthSimplify, RoundTripThroughEveryOutputFormat) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  for (const host::FileFormat& format : host::file_formats()) {
    // A format without a save function cannot be used as an output, so there is nothing to write
    // and read back.
    if (format.save == nullptr) {
      continue;
    }
    const absl::string_view extension = format.extension;
    SCOPED_TRACE(extension);
    const std::string output = absl::StrCat("result.", extension);
    const Result first = run({input, "-o", output, "--json"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const auto summary = nlohmann::json::parse(first.out);
    const auto& written = summary["output"];
    // and back: the file holds the same surface, and as many vertices as
    // the summary said (STL stores three a triangle)
    const Result second = run({output, "--json", "--workdir", "back"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const auto back = nlohmann::json::parse(second.out);
    const auto& read = back["input"];
    EXPECT_EQ(read["triangles"], written["triangles"]);
    // Two different counts are checked. The surface's own vertices must come back after loading,
    // while the raw number stored in the file must equal the one in "output". For STL the second
    // is three times the triangle count, and welding brings it back to the first.
    EXPECT_EQ(read["vertices"], summary["result"]["vertices"]);
    EXPECT_EQ(back["load"]["file_vertices"], written["vertices"]);
  }
}

TEST(PlenthSimplify, AFloatOutputSaysOnOneLineWhatRoundingMoved) {
  fixtures::ScopedWorkingDirectory directory;
  // two lone triangles (borders: nothing collapses), in doubles; floats
  // spaced 1 apart near 1e7 make the first flat and move the second
  write_text("doubles.obj",
             "v 1e7 0 0\nv 10000000.25 1 0\nv 1e7 2 0\n"
             "v 0 0 0\nv 1 0 0\nv 0.1 1 0.3\nf 1 2 3\nf 4 5 6\n");
  for (const host::FileFormat& format : host::file_formats()) {
    if (format.save == nullptr) {
      continue;
    }
    SCOPED_TRACE(format.extension);
    const std::string output = absl::StrCat("out.", format.extension);
    const Result result = run({"doubles.obj", "-o", output, "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto warnings = nlohmann::json::parse(result.out)["warnings"];
    // Formats that keep doubles must stay silent on both channels. The flag comes from the format
    // table, so the expectation follows the format and not a list of names kept here.
    if (!format.floats.coordinates) {
      EXPECT_EQ(warnings, nlohmann::json::array());
      EXPECT_EQ(result.err, "");
      continue;
    }
    // The 2 of 6 are the second vertex, whose x of 10000000.25 rounds to 10000000, and the sixth,
    // since neither 0.1 nor 0.3 has an exact float. The first rounding puts three corners at the
    // same x with y = 0, 1 and 2, which is a line, hence the 1 degenerate triangle. The second
    // triangle moves a little but keeps its area.
    const std::string line = absl::StrCat(
        ".", format.extension,
        " holds 32-bit floats only: rounding moved 2 of 6 vertices off their "
        "positions and made 1 triangle degenerate; .obj, .ply or .off keep "
        "every position exact");
    EXPECT_EQ(warnings, nlohmann::json({line}));
    EXPECT_EQ(result.err,
              absl::StrCat("plenth-simplify: warning: ", line, "\n"));
  }
}

// the lists of extensions are what a user reads to pick another name
TEST(PlenthSimplify, FormatListsInHelpAndRefusals) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result help = run({"--help"});
  EXPECT_NE(help.out.find("Formats: .obj .ply .stl .off .gltf .glb, and "
                          ".tn_tsf3d (native). Texture\ncoordinates"),
            std::string::npos)
      << help.out;
  EXPECT_EQ(run({input, "-o", "out.xyz"}).err,
            "plenth-simplify: error: out.xyz: unknown output format (use "
            ".obj, .ply, .stl, .off, .gltf, .glb or .tn_tsf3d)\n");
  EXPECT_EQ(run({input, "--output-dir", "x", "--format", "xyz"}).err,
            "plenth-simplify: error: --format: unknown output format (use "
            "obj, ply, stl, off, gltf, glb or tn_tsf3d)\n");
}

// Quiet leaves both streams empty on a run without problems. Verbose adds its log to stderr, so
// stdout stays usable for the summary. Help and version count as successes with exit code 0, not
// as usage errors.
TEST(PlenthSimplify, QuietVerboseHelpAndVersion) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result quiet = run({input, "-q"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");

  const Result verbose = run({input, "-v"});
  EXPECT_EQ(verbose.exit_code, 0);
  EXPECT_NE(verbose.err.find("mesh_.nb_polygons() = "), std::string::npos)
      << verbose.err;

  const Result help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
  EXPECT_NE(help.out.find("--workdir"), std::string::npos);
  const Result version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_NE(version.out.find("plenth-simplify"), std::string::npos);
}

// The smallest valid input: one triangle whose three edges are all borders. A run leaves it as it
// is, which makes it the example for a run that removes nothing.
constexpr const char* kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// a refused run: exit code, a fragment of its one line, and the kind its
// --json object names
struct Refusal {
  std::vector<std::string> arguments;
  int exit_code;
  std::string message;
  std::string kind;
};

// each refusal prints its one line on stderr and nothing on stdout; with
// --json, stdout holds one object with the same code and line; no file is
// added, removed or changed either way
void expect_refusals(const std::vector<Refusal>& cases) {
  const fs::path folder = fs::current_path();
  // Taken once for the whole list, so a row that leaves something behind also makes the later rows
  // fail. The first failure is the one to look at.
  const auto before = snapshot(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(absl::StrJoin(c.arguments, " "));
    const Result result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Exactly one newline means one finished line: neither a second message nor a line without an
    // end would pass.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(folder), before);

    auto arguments = c.arguments;
    arguments.push_back("--json");
    const Result json_run = run(arguments);
    EXPECT_EQ(json_run.exit_code, c.exit_code);
    EXPECT_EQ(json_run.err, result.err);
    // With exceptions turned off, text that is not JSON gives a discarded value, for which
    // is_object is false. The assertion after it then reports the raw output instead of an
    // exception hiding it, and keeps the lookups below away from a value without members.
    const auto json = nlohmann::json::parse(json_run.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << json_run.out;
    EXPECT_EQ(json.size(), 3u) << json_run.out;
    EXPECT_EQ(json["exit_code"], c.exit_code);
    EXPECT_EQ(json["error"], c.kind);
    // The message member is the stderr line without its program prefix and newline, so rebuilding
    // the line from it must give stderr back exactly.
    EXPECT_EQ(absl::StrCat("plenth-simplify: error: ",
                           json["message"].get<std::string>(), "\n"),
              result.err);
    EXPECT_EQ(snapshot(folder), before);
  }
}

// Prepares one file per kind of defect, then lists the refusal for each, followed by bad options,
// output names, folders and scale factors. Most rows name an output, so the folder comparison in
// expect_refusals also shows that no output file was begun.
TEST(PlenthSimplify, BadInputGetsOneLineTheRightCodeAndNoOutput) {
  fixtures::ScopedWorkingDirectory directory;
  make_input();
  fs::create_directory("folder.obj");
  write_text("unknown.xyz", "1 2 3\n");
  write_text("malformed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 banana\n");
  write_text("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
  // The second vertex is the bad one, and the message is expected to say vertex 2, counting from 1
  // as someone reading the file would.
  write_text("nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
  // The face refers to vertex 9 while the file has three.
  write_text("range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  // 1e300 is a valid double, so the file loads. It is far beyond the largest float, about 3.4e38,
  // so an STL output is refused, and scaling it by 1e10 would give 1e310, beyond the largest
  // double of about 1.8e308. The scale message calls it vertex 1, counting from 0.
  write_text("huge.obj", "v 0 0 0\nv 1e300 0 0\nv 0 1 0\nf 1 2 3\n");
  // The header promises three vertices of three floats, 36 bytes, and a face after them, but only
  // 3 bytes follow.
  write_text("cut.ply",
             "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
             "property float x\nproperty float y\nproperty float z\n"
             "element face 1\nproperty list uchar int vertex_indices\n"
             "end_header\n\x01\x02\x03");
  // An 80-byte header and a little-endian count of 5 call for 5 * 50 = 250 bytes of triangles, but
  // 20 follow. The count is built with an explicit length because its last three bytes are zero
  // and would otherwise end the string.
  write_text("cut.stl", std::string(80, ' ') + std::string("\x05\0\0\0", 4) +
                            std::string(20, '\0'));
  // Rows that look alike cover different checks. "out.OBJ.bak" shows that the last extension
  // decides, and "./input.tn_tsf3d" that the output is recognised as the input although it is
  // spelled differently. A path that runs through an ordinary file is told apart from one whose
  // folder is missing.
  expect_refusals({
      {{"missing.obj", "-o", "out.obj"}, 3, "missing.obj", "input"},
      {{"folder.obj", "-o", "out.obj"}, 3, "folder.obj", "input"},
      {{"unknown.xyz", "-o", "out.obj"}, 3, "unknown.xyz", "input"},
      {{"malformed.obj", "-o", "out.obj"}, 3, "malformed.obj", "input"},
      {{"lines.obj", "-o", "out.obj"}, 3, "lines.obj", "input"},
      {{"nan.obj", "-o", "out.obj"}, 3, "vertex 2", "input"},  // as in the file
      {{"range.obj", "-o", "out.obj"}, 3, "range.obj", "input"},
      {{"cut.ply", "-o", "out.obj"}, 3, "cut.ply", "input"},
      {{"cut.stl", "-o", "out.obj"}, 3, "cut.stl", "input"},
      {{"input.tn_tsf3d", "--bogus"}, 2, "--bogus", "usage"},
      // not the built-in surface
      {{"", "-o", "out.obj"}, 2, "INPUT is an empty file name", "usage"},
      {{"input.tn_tsf3d", "--report", "r.txt"},
       2,
       "--report r.txt: the report is an HTML page; name it .html",
       "report"},
      {{"input.tn_tsf3d", "-o", ""}, 2, "-o: empty file name", "usage"},
      {{"input.tn_tsf3d", "-o", "out.xyz"}, 2, "out.xyz", "usage"},
      {{"input.tn_tsf3d", "-o", "out.OBJ.bak"}, 2, "out.OBJ.bak", "usage"},
      {{"input.tn_tsf3d", "-o", "./input.tn_tsf3d"}, 2, "INPUT", "output"},
      {{"input.tn_tsf3d", "-o", "no/such/dir/out.obj"},
       2,
       "folder \"no/such/dir\" does not exist",
       "output"},
      {{"input.tn_tsf3d", "-o", "input.tn_tsf3d/out.obj"},
       2,
       "\"input.tn_tsf3d\" is not a folder",
       "output"},
      {{"input.tn_tsf3d", "-o", "folder.obj"}, 2, "a directory", "output"},
      {{"input.tn_tsf3d", "--workdir", "input.tn_tsf3d/runs"},
       2,
       "cannot create the working folder",
       "workdir"},
      // found right after loading, before the work
      {{"huge.obj", "-o", "out.stl"}, 2, "32-bit floats", "output"},
      {{"huge.obj", "--scale", "1e10"},
       2,
       "--scale 1e+10: vertex 1 scaled by 1e+10 leaves the range of doubles",
       "usage"},
      {{"input.tn_tsf3d", "--scale", "0"},
       2,
       "--scale 0: the factor must be a finite number above 0",
       "usage"},
      {{"input.tn_tsf3d", "--scale", "-2"}, 2, "--scale -2: ", "usage"},
      {{"input.tn_tsf3d", "--scale", "inf"}, 2, "--scale inf: ", "usage"},
      {{"input.tn_tsf3d", "--scale", "nan"}, 2, "--scale nan: ", "usage"},
      {{"input.tn_tsf3d", "--scale", "big"}, 2, "--scale", "usage"},
  });
}

// The module writes its dump and trace under fixed names in the working folder, so an input with
// the dump's name in that same folder would be overwritten while it is being used. The rows reach
// the clash by the plain name, a symbolic link, a detour through "sub/.." and a nested folder, so
// comparing path strings would not be enough.
TEST(PlenthSimplify, TheModulesFilesAreNeverTakenAsInput) {
  fixtures::ScopedWorkingDirectory directory;
  make_input("modified_iter1.tn_tsf3d");
  write_text("min_costs.csv", "nb_triangles,min_cost\n");
  fs::create_directories("runs/first");
  make_input("runs/first/modified_iter1.tn_tsf3d");
  fs::create_symlink("modified_iter1.tn_tsf3d", "link.tn_tsf3d");
  fs::create_directory("sub");
  const std::string dump = fixtures::read_file("modified_iter1.tn_tsf3d");
  expect_refusals({
      {{"modified_iter1.tn_tsf3d", "-o", "out.obj", "--workdir", "."},
       2,
       "\"modified_iter1.tn_tsf3d\" is the module's "
       "\"modified_iter1.tn_tsf3d\"",
       "input"},
      {{"link.tn_tsf3d", "--workdir", "."}, 2, "is the module's", "input"},
      {{"sub/../modified_iter1.tn_tsf3d", "--workdir", "sub/.."},
       2,
       "is the module's",
       "input"},
      {{"runs/first/modified_iter1.tn_tsf3d", "--workdir", "runs/first"},
       2,
       "--workdir",
       "input"},
  });
  // The bytes are compared with those read before the refusals, a direct check that the file
  // survived them.
  EXPECT_EQ(fixtures::read_file("modified_iter1.tn_tsf3d"), dump);
  // in another working folder, or a temporary one, it is an input like any
  // other
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"link.tn_tsf3d", "--workdir", "runs/second"},
        std::vector<std::string>{"modified_iter1.tn_tsf3d"}}) {
    // The working folder is now a different one, so the dump lands elsewhere and the input keeps
    // its bytes even though it bears the dump's name, directly or through the link.
    const Result result = run(arguments);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fixtures::read_file("modified_iter1.tn_tsf3d"), dump);
  }
}

TEST(PlenthSimplify, UnwritableFoldersAreRefusedBeforeLoading) {
  fixtures::ScopedWorkingDirectory directory;
  // All the files and folders have to be made before the last permissions call below, which takes
  // write permission off the current folder.
  make_input();
  write_text("secret.obj", kTriangleObj);
  // File modes do not hold back root, so a test started as root would read this file and write
  // into the locked folder. That is why the rows run through as_unprivileged_user.
  fs::permissions("secret.obj", fs::perms::none);
  fs::create_directory("locked");
  // Reading and entering are allowed for owner and others and writing for nobody, so the refusals
  // come from missing write permission and not from a folder that cannot be reached.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::others_read |
                                fs::perms::others_exec);
  fs::create_directory("open");
  fs::permissions("open", fs::perms::all);
  // the current folder, where the module writes by default, is read-only
  fs::permissions(directory.path(),
                  fs::perms::owner_read | fs::perms::owner_exec);
  fixtures::as_unprivileged_user(
      [] {
        expect_refusals({
            {{"input.tn_tsf3d", "--workdir", ".", "-o", "open/out.obj"},
             2,
             "cannot write the module's files into",
             "workdir"},
            {{"input.tn_tsf3d", "--workdir", "locked"},
             2,
             "run with --workdir on a folder you can write",
             "workdir"},
            {{"input.tn_tsf3d", "--workdir", "locked/runs"},
             2,
             "cannot create the working folder",
             "workdir"},
            {{"input.tn_tsf3d", "--workdir", "open/runs", "-o",
              "locked/out.obj"},
             2,
             "cannot write into its folder: Permission denied",
             "output"},
            {{"secret.obj", "--workdir", "open/runs"},
             3,
             "cannot open it: Permission denied",
             "input"},
        });
        // The snapshots in expect_refusals do not look inside subfolders, so the locked folder is
        // listed here to show that nothing was created in it.
        EXPECT_EQ(files_in("locked"), std::vector<std::string>{});
        const Result result = run(
            {"input.tn_tsf3d", "--workdir", "open/runs", "-o", "open/out.obj"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // After the successful run the folder holds the output and the working folder and nothing
        // else, so no file from the check for write permission was left behind.
        EXPECT_EQ(files_in("open"),
                  (std::vector<std::string>{"out.obj", "runs"}));
        // a read-only current folder is no hindrance: the module works in a
        // temporary folder
        const Result elsewhere =
            run({"input.tn_tsf3d", "-o", "open/elsewhere.obj"});
        EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
        EXPECT_TRUE(fs::is_regular_file("open/elsewhere.obj"));
      },
      {PLENTH_SIMPLIFY_PATH});
}

// neither the test nor its unprivileged child
constexpr unsigned kOtherUser = fixtures::kUnprivilegedId - 1;

// Produces a failure late in the run: the simplification works and the output is written, but the
// module cannot replace its dump. The run must report exit code 4 and the kind "dump", and still
// leave a usable output file.
TEST(PlenthSimplify, AFailedDumpStillSavesTheResult) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs a dump owned by another user, which only root "
                    "can make";
  }
  fixtures::ScopedWorkingDirectory directory;
  make_input();
  // someone else's dump in a shared sticky folder: the probe passes, the
  // dump's rename onto it does not
  fs::create_directory("shared");
  make_input("shared/modified_iter1.tn_tsf3d");
  // In a folder with the sticky bit, anyone may add files, but an entry can be replaced only by
  // its owner, the folder's owner or a privileged user. Creating the trace therefore works and
  // renaming over the existing dump does not. The folder has to change owner along with the file,
  // or its owner could still replace it.
  fs::permissions("shared", fs::perms::all | fs::perms::sticky_bit);
  // owned by a third user, so that neither uid 65534 nor a root without
  // its file capabilities may replace the dump
  for (const char* path : {"shared", "shared/modified_iter1.tn_tsf3d"}) {
    ASSERT_EQ(::chown(path, kOtherUser, kOtherUser), 0) << path;
  }
  fs::create_directory("open");
  fs::permissions("open", fs::perms::all);
  const std::string theirs =
      fixtures::read_file("shared/modified_iter1.tn_tsf3d");
  fixtures::as_unprivileged_user(
      [] {
        const Result result = run({"input.tn_tsf3d", "--workdir", "shared",
                                   "-o", "open/out.obj", "--json"});
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_NE(result.err.find("the result was saved to \"open/out.obj\", "
                                  "but the module's dump failed: "),
                  std::string::npos)
            << result.err;
        const auto json = nlohmann::json::parse(result.out, nullptr, false);
        EXPECT_EQ(json["error"], "dump") << result.out;
        // Listed before the next run, which creates its own working folder inside "open".
        EXPECT_EQ(files_in("open"), std::vector<std::string>{"out.obj"});
        // The trace is new and the dump is the one that was there; a leftover temporary file of
        // the failed rename would show as a third name.
        EXPECT_EQ(files_in("shared"),
                  (std::vector<std::string>{"min_costs.csv",
                                            "modified_iter1.tn_tsf3d"}));
        // the saved result is the simplified surface
        const Result again =
            run({"open/out.obj", "--json", "--workdir", "open/runs"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        // Fewer than 1728 triangles means that the output holds the simplified surface and not a
        // copy of the input.
        EXPECT_LT(nlohmann::json::parse(again.out)["input"]["triangles"],
                  12 * 12 * 12);
      },
      {PLENTH_SIMPLIFY_PATH});
  // Read outside the unprivileged part and compared with the bytes taken before it: the other
  // user's dump must be unchanged.
  EXPECT_EQ(fixtures::read_file("shared/modified_iter1.tn_tsf3d"), theirs);
}

// Each small file triggers one kind of repair or leniency during loading. The same facts are then
// checked in three places: warnings on stderr, the "loading" line on stdout and the "load" object
// in the JSON.
TEST(PlenthSimplify, TheSummarySaysWhatLoadingDid) {
  fixtures::ScopedWorkingDirectory directory;
  // free text in the header, as old Blender exports write, and a quad
  write_text("blender.ply",
             "ply\nformat ascii 1.0\nCreated by Blender\nfor a test\n"
             "element vertex 4\nproperty float x\nproperty float y\n"
             "property float z\nelement face 1\n"
             "property list uchar int vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n");
  write_text("texts.ply",
             "ply\nformat ascii 1.0\none\ntwo\nthree\nfour\nfive\n"
             "element vertex 3\nproperty float x\nproperty float y\n"
             "property float z\nelement face 1\n"
             "property list uchar int vertex_indices\nend_header\n"
             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  // more faces than declared: read as declared
  write_text("extra.off",
             "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"
             "3 0 2 1\n3 1 2 0\n");
  // a seam welded, and a triangle whose corners weld into an edge
  write_text("seam.obj",
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
             "f 1 2 3\nf 4 5 6\nf 1 2 4\n");
  // a texture seam along (2, 3): kept apart, 6 vertices from the file's 4
  write_text("split.obj",
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
             "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\nvt 0.5 0\nvt 0 0.5\n"
             "f 1/1 2/2 3/3\nf 2/5 4/4 3/6\n");
  struct Case {
    const char* input;
    std::vector<std::string> warnings;  // fragments, one per stderr line
    std::string load_line;
    nlohmann::json load;  // the fields of "load" that must match
  };
  const Case cases[] = {
      {"blender.ply",
       {"header line 3: skipped \"Created by Blender\" (not a PLY keyword)",
        "header line 4: skipped \"for a test\""},
       "loading   1 polygon triangulated, 2 warnings\n",
       {{"triangulated_polygons", 1}, {"file_triangles", 2}}},
      {"texts.ply",
       {"header line 3", "header line 4", "header line 5", "2 more"},
       "loading   5 warnings\n",
       {{"triangulated_polygons", 0}}},
      {"extra.off",
       {"line 7: 2 lines after the 1 face the header declares, ignored"},
       "loading   1 warning\n",
       {{"file_triangles", 1}}},
      {"seam.obj",
       {},
       "loading   2 vertices welded or unused, 1 triangle dropped (two "
       "corners at the same position)\n",
       {{"file_vertices", 6},
        {"welded_or_unused_vertices", 2},
        {"dropped_triangles", {{"degenerate", 1}}},
        {"warnings", nlohmann::json::array()}}},
      // more vertices than the file holds: none welded, and no wrap-around
      {"split.obj",
       {},
       "",
       {{"file_vertices", 4}, {"welded_or_unused_vertices", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Result text = run({c.input});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    const std::vector<std::string> lines =
        absl::StrSplit(text.err, '\n', absl::SkipEmpty());
    // An assertion and not an expectation, because the loop indexes the expected fragments by
    // stderr line and would run past their end if the counts differed.
    ASSERT_EQ(lines.size(), c.warnings.size()) << text.err;
    for (std::size_t w = 0; w < lines.size(); ++w) {
      // Position 0 means the line starts with the program's prefix and the quoted file name. This
      // goes for the closing "2 more" line as well.
      EXPECT_EQ(lines[w].find(absl::StrCat("plenth-simplify: warning: \"",
                                           c.input, "\": ")),
                0u)
          << lines[w];
      EXPECT_NE(lines[w].find(c.warnings[w]), std::string::npos) << lines[w];
    }
    // An empty load_line is found in any text, so for split.obj this line checks nothing.
    EXPECT_NE(text.out.find(c.load_line), std::string::npos) << text.out;

    const Result json_run = run({c.input, "--json"});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    EXPECT_EQ(json_run.err, text.err);
    const auto json = nlohmann::json::parse(json_run.out);
    for (const auto& [key, value] : c.load.items()) {
      EXPECT_EQ(json["load"][key], value) << key;
    }
    // every warning in full, where stderr counts the ones beyond three
    const auto& warnings = json["load"]["warnings"];
    // stderr shows up to three warnings and sums up the rest in one more line. The 5 warnings of
    // texts.ply therefore take 4 lines there, while the JSON array has all 5; with three or fewer,
    // both counts are equal.
    EXPECT_EQ(warnings.size(), lines.size() > 3 ? 5u : lines.size());
  }
}

// A result equal to the input could look like a failure, so the run must explain itself, in the
// text and in the JSON "note". It still counts as a success.
TEST(PlenthSimplify, ARunThatRemovesNothingSaysWhy) {
  fixtures::ScopedWorkingDirectory directory;
  write_text("one.obj", kTriangleObj);
  const Result result = run({"one.obj"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("one.obj: 3 vertices, 1 triangle (loaded in "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("result    3 vertices, 1 triangle: 0.0% of the "
                            "triangles removed"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("nothing removed: no collapse passed"),
            std::string::npos)
      << result.out;
  const auto json = nlohmann::json::parse(run({"one.obj", "--json"}).out);
  EXPECT_EQ(json["reduction"], 0.);
  // Position 0 again: the note has to start with this phrase, whatever reason follows it.
  EXPECT_EQ(json["note"].get<std::string>().find("nothing removed: "), 0u);
  // nothing moved: the distances are rounding noise, shown as 0
  const Result measured = run({"one.obj", "--measure"});
  EXPECT_NE(measured.out.find("distance  Hausdorff 0 (0% of the diagonal), "
                              "mean 0 (0%); 0 flipped triangles"),
            std::string::npos)
      << measured.out;
  const auto distance =
      nlohmann::json::parse(run({"one.obj", "--measure", "--json"}).out)
          .at("distance");
  // The zeros are compared exactly, which works only because the binary reports rounding noise as
  // a plain 0, both for the distances and for their share of the diagonal.
  for (const auto* key : {"hausdorff", "mean"}) {
    EXPECT_EQ(distance.at(key), 0.) << key;
    EXPECT_EQ(distance.at("relative").at(key), 0.) << key;
  }
  for (const auto* side : {"input_to_result", "result_to_input"}) {
    EXPECT_EQ(distance.at(side).at("max"), 0.) << side;
  }
  // a run that removes something needs no note
  const std::string input = make_input();
  // The presence of the note is itself a signal, so it must be absent when triangles were removed.
  EXPECT_FALSE(
      nlohmann::json::parse(run({input, "--json"}).out).contains("note"));
}

// A folder that bears the trace's name cannot be opened as a file for writing. The run has to
// notice this beforehand rather than fail once the work has begun.
TEST(PlenthSimplify, AKeptTraceTheModuleCannotWriteIsRefusedFirst) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  fs::create_directories("folder/min_costs.csv");
  expect_refusals({
      {{input, "--workdir", "folder"},
       2,
       "the module cannot write its \"min_costs.csv\" in",
       "workdir"},
  });
}

// a full disk, as the module meets it: the file size limit (in 512-byte
// blocks, the shell's unit) makes writes past it fail, SIGXFSZ ignored
constexpr const char* kDiskFullAt512 = "trap '' XFSZ; ulimit -f 1; ";

// a trace of whole rows, `size` bytes long
std::string trace_of_size(std::size_t size) {
  std::string trace = "nb_triangles,min_cost\n";
  while (trace.size() < size) {
    trace += "4,0\n";
  }
  trace.resize(size - 1);
  return trace + "\n";
}

TEST(PlenthSimplify, ATraceTheDiskCannotTakeIsAFailure) {
  fixtures::ScopedWorkingDirectory directory;
  write_text("tet.obj",
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
             "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n");
  struct Case {
    std::size_t trace_size;  // before the run, limit 512
    std::string problem;
  };
  // With files limited to 512 bytes, the size of the old trace decides how much can still be
  // added: nothing after 512 bytes, and 512 - 500 = 12 bytes after 500. The two cases lead to
  // different messages, one for nothing written and one for a partial trace.
  const Case cases[] = {
      {512, "nothing was written to it (is the disk full?)"},
      {500,
       "it is incomplete (12 bytes written, not the whole trace; is the "
       "disk full?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace_size);
    // Made anew for each case and removed at the end of it, so the second case starts from its own
    // trace and without a dump from the first.
    fs::create_directories("w");
    write_text("w/min_costs.csv", trace_of_size(c.trace_size));
    // An ignored signal stays ignored in the program the shell starts, so a write past the limit
    // comes back as an error the binary can report, where the default would be to kill it.
    const Result result =
        run_after(kDiskFullAt512, {"tet.obj", "--workdir", "w", "--json"});
    EXPECT_EQ(result.exit_code, 4) << result.err;
    EXPECT_EQ(result.err,
              absl::StrCat("plenth-simplify: error: the result is not saved "
                           "(no -o), but the module's trace \"",
                           directory.path(),
                           "/w/min_costs.csv\" was not written whole: ",
                           c.problem, "\n"));
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_EQ(json["error"], "trace") << result.out;
    // the dump, small enough, was written
    EXPECT_TRUE(fs::is_regular_file("w/modified_iter1.tn_tsf3d"));
    fs::remove_all("w");
  }
  // in a temporary folder no one keeps the files: a warning, and done (the
  // limit holds for the captured stderr too: -q keeps it to that line)
  const PrivateTemporaryFolder temporary;
  const std::string input = make_input();  // its dump is past the limit
  // With no --workdir the trace and dump were going to be deleted anyway, so losing the dump must
  // not fail the run: exit code 0 and one warning, in contrast to the code 4 above.
  const Result temporary_run = run_after(kDiskFullAt512, {input, "-q"});
  EXPECT_EQ(temporary_run.exit_code, 0) << temporary_run.err;
  EXPECT_THAT(temporary_run.err,
              testing::MatchesRegex(
                  "plenth-simplify: warning: in the temporary working folder, "
                  "the module's dump failed: .*; the result is not "
                  "affected\n"));
  EXPECT_EQ(files_in(temporary.path()), std::vector<std::string>{});
}

// starts the binary in the background, stdout and stderr to /dev/null
pid_t start(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{PLENTH_SIMPLIFY_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must stay alive and unchanged until execv.
  // The array is completed before the fork, so the child only has to redirect and execute.
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

TEST(PlenthSimplify, ASignalDuringTheSaveLeavesNoTemporaryFile) {
  fixtures::ScopedWorkingDirectory directory;
  // separate triangles: every edge on a border, nothing collapses, so the
  // output is as large as the input and its save takes a while
  std::string separate;
  for (int t = 0; t < 20000; ++t) {
    // Negative face indices count back from the latest vertex, so the same face text fits every
    // triangle and no numbers have to be worked out.
    absl::StrAppend(&separate, "v ", t, " 0 0\nv ", t, " 1 0\nv ", t,
                    " 0 1\nf -3 -2 -1\n");
  }
  write_text("separate.obj", separate);
  fs::create_directory("out");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // the signal is sent as soon as the temporary file beside OUTPUT appears
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is in place before the binary starts, so the creation of the temporary file cannot
    // slip by unseen.
    ASSERT_GE(::inotify_add_watch(watch, "out", IN_CREATE), 0);
    const pid_t child = start({"separate.obj", "-o", "out/result.gltf"});
    // (the check of the folder before loading makes and removes a probe)
    bool temporary = false;
    while (!temporary) {
      // One read may return several events, and they are accessed through a struct pointer, so the
      // buffer needs that struct's alignment.
      alignas(inotify_event) char events[4096];
      const ssize_t size = ::read(watch, events, sizeof events);
      ASSERT_GT(size, 0);
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // Other files created in the folder, such as the probe mentioned above, do not end in .tmp
        // and leave the flag as it was. Once set, it stays set for the rest of the batch.
        temporary = temporary || absl::EndsWith(event->name, ".tmp");
        // Events vary in length: a fixed header followed by len bytes of name with its padding.
        // Advancing by the header alone would land inside the name.
        at += sizeof(inotify_event) + event->len;
      }
    }
    ::kill(child, signal);
    ::close(watch);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // ended by the signal, or done before it came
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
    // the save ran to its end: the complete file, nothing beside it
    EXPECT_EQ(files_in("out"), std::vector<std::string>{"result.gltf"});
    // Loading the file again shows that it is complete and not merely present. The working folder
    // is kept out of "out", whose listing must show the result alone.
    const Result back = run({"out/result.gltf", "--workdir", "back"});
    EXPECT_EQ(back.exit_code, 0) << back.err;
    // The next signal has to start from an empty folder, or the listing could be satisfied by the
    // file from this round.
    fs::remove("out/result.gltf");
  }
}

// In contrast to a signal during the save, one that arrives during the work should end the run at
// once. Here the run must have died from that signal, and its working folder must be gone.
TEST(PlenthSimplify, ASignalWhileSimplifyingRemovesTheTemporaryFolder) {
  fixtures::ScopedWorkingDirectory directory;
  const PrivateTemporaryFolder temporary;
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // the built-in surface takes a second or so; the trace appears once the
    // work has begun
    const pid_t child = start({});
    bool working = false;
    // Polls about once a millisecond, up to 60000 times, so a binary that does not begin its work
    // fails the test after a minute or so instead of hanging it. The trace is looked for one level
    // down, in the working folder that the run creates inside the temporary one.
    for (int k = 0; k < 60000 && !working; ++k) {
      for (const auto& entry : fs::directory_iterator(temporary.path())) {
        working = working || fs::exists(entry.path() / "min_costs.csv");
      }
      ::usleep(1000);
    }
    ASSERT_TRUE(working);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Requires termination by the very signal that was sent. A run that cleaned up and then exited
    // with a code would fail, since the calling shell could no longer tell that it had been
    // interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(files_in(temporary.path()), std::vector<std::string>{});
  }
}

// what a command prints on stdout
std::string output_of(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t size = 0;
    while ((size = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      text.append(buffer, size);
    }
    ::pclose(pipe);
  }
  return text;
}

// The progress line appears only when stderr is a terminal, which the captured runs never give it.
// A detached tmux session provides one, and its screen is read while the binary works.
TEST(PlenthSimplify, TheProgressLineShowsOnATerminalAlone) {
  if (std::system("command -v tmux > /dev/null") != 0) {
    GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  }
  fixtures::ScopedWorkingDirectory directory;
  // a terminal of its own on a private server; stdout to a file, so the
  // terminal shows stderr alone
  const std::string tmux =
      absl::StrCat("tmux -L plenth-test-", ::getpid(), " ");
  // The binary's exit code is written to done.txt after it ends, so the appearance of that file
  // tells the loop below to stop, and its content replaces the exit status that tmux does not hand
  // back.
  const std::string command = absl::StrCat(
      quoted(PLENTH_SIMPLIFY_PATH), " > summary.txt; echo $? > done.txt");
  // The command already contains a quoted path and is quoted once more for the outer shell, which
  // quoted supports by escaping the inner quotes. The trailing sleep keeps the session open after
  // the run, so the final screen can still be captured; kill-server then ends it early.
  ASSERT_EQ(std::system((tmux + "new-session -d -x 120 -y 10 " +
                         quoted(command + "; sleep 60"))
                            .c_str()),
            0);
  std::string progress;
  std::string screen;
  while (!fs::exists("done.txt")) {
    screen = output_of(tmux + "capture-pane -p");
    // Keeps the first screen that shows progress, while screen goes on being overwritten. The two
    // are needed separately: progress must have been visible at some point, and the last screen
    // must no longer show it.
    if (progress.empty() && screen.find("% removed") != std::string::npos) {
      progress = screen;
    }
    ::usleep(10000);
  }
  ::usleep(100000);
  screen = output_of(tmux + "capture-pane -p");
  std::system((tmux + "kill-server").c_str());
  EXPECT_EQ(fixtures::read_file("done.txt"), "0\n");
  // the built-in surface starts at 307200 triangles
  EXPECT_THAT(progress,
              testing::ContainsRegex("simplifying: [0-9]+ of 307200 triangles, "
                                     "[0-9]+\\.[0-9]% removed"))
      << progress;
  // gone once the run is over, and never in the summary
  EXPECT_EQ(screen.find("simplifying"), std::string::npos) << screen;
  const std::string summary = fixtures::read_file("summary.txt");
  EXPECT_EQ(summary.find("simplifying"), std::string::npos);
  EXPECT_EQ(summary.find('\r'), std::string::npos);
  EXPECT_NE(summary.find("triangles removed"), std::string::npos) << summary;
}

// Runs one textured mesh through the modes and formats and checks that the counts agree with the
// seam in it. The file has 8 positions, and positions 3 and 7 each carry two texture coordinates,
// which makes 10 vertices when these are kept.
TEST(PlenthSimplify, AttributesAreKeptOrDroppedAndTheSummarySaysWhich) {
  fixtures::ScopedWorkingDirectory directory;
  // three squares in a row; the line between the second and the third is a
  // texture seam (u = 1 on its left, 0 on its right)
  write_text("strip.obj",
             "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\n"
             "v 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
             "vt 0 0\nvt 0.5 0\nvt 1 0\nvt 0 1\nvt 0.5 1\nvt 1 1\n"
             "vt 0 0\nvt 0.5 0\nvt 0 1\nvt 0.5 1\n"
             "f 1/1 2/2 6/5 5/4\nf 2/2 3/3 7/6 6/5\nf 3/7 4/8 8/10 7/9\n");
  const auto summary = [](const Result& result) {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return nlohmann::json::parse(result.out);
  };
  const auto kept = summary(run({"strip.obj", "--json", "-o", "out.obj"}));
  EXPECT_EQ(kept["attributes"]["mode"], "keep");
  EXPECT_EQ(kept["attributes"]["kept"], nlohmann::json({"texcoord"}));
  EXPECT_EQ(kept["attributes"]["seam_vertices"], 2);
  EXPECT_EQ(kept["attributes"]["joined_positions"], 2);
  EXPECT_EQ(kept["input"]["vertices"], 10);
  EXPECT_EQ(kept["warnings"], nlohmann::json::array());
  EXPECT_NE(fixtures::read_file("out.obj").find("\nvt "), std::string::npos);

  // Without texture coordinates there is no seam left to respect, so positions 3 and 7 become one
  // vertex each and the count falls from 10 to 8.
  const auto dropped = summary(
      run({"strip.obj", "--json", "--attributes", "drop", "-o", "out.obj"}));
  EXPECT_EQ(dropped["attributes"]["mode"], "drop");
  EXPECT_EQ(dropped["attributes"]["seam_vertices"], 0);
  EXPECT_EQ(dropped["attributes"]["joined_positions"], 0);
  EXPECT_EQ(dropped["input"]["vertices"], 8);
  EXPECT_EQ(fixtures::read_file("out.obj").find("\nvt "), std::string::npos);

  // a format that cannot hold them says so, on stderr and in the summary
  const Result to_stl = run({"strip.obj", "--json", "-o", "out.stl"});
  const auto warned = summary(to_stl);
  // The loss is reported because it happens at saving: the coordinates were read and the seam was
  // respected during the work, but STL has no place for them. In "drop" mode the user asked for
  // it.
  EXPECT_EQ(warned["warnings"],
            nlohmann::json({"the output format does not keep texcoord: "
                            "dropped"}));
  EXPECT_NE(to_stl.err.find("warning: the output format does not keep "
                            "texcoord"),
            std::string::npos);
  // the summary says what the output holds, and what it dropped
  EXPECT_EQ(warned["attributes"]["kept"], nlohmann::json::array());
  EXPECT_EQ(warned["attributes"]["dropped"], nlohmann::json({"texcoord"}));
  EXPECT_EQ(kept["attributes"]["dropped"], nlohmann::json::array());
  const Result stl_text = run({"strip.obj", "-o", "out.stl"});
  EXPECT_NE(stl_text.out.find("\nattributes written: none; dropped: "
                              "texcoord; 2 seam vertices kept apart"),
            std::string::npos)
      << stl_text.out;

  const Result text = run({"strip.obj"});
  EXPECT_NE(text.out.find("\nattributes kept: texcoord; 2 seam vertices kept "
                          "apart, at 2 joined positions that never move\n"),
            std::string::npos)
      << text.out;
  // An unknown mode is a usage error.
  EXPECT_EQ(run({"strip.obj", "--attributes", "some"}).exit_code, 2);
}

// a run that cannot have the memory it needs says so before the work
TEST(PlenthSimplify, ARunWithoutTheMemoryItNeedsIsRefusedFirst) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit";
#endif
  fixtures::ScopedWorkingDirectory directory;
  const PrivateTemporaryFolder temporary;
  // about 117 MiB of address space: enough to start and make the built-in
  // surface, not enough for its 307200 triangles
  const Result result = run_after("ulimit -v 120000; ", {"--json"});
  EXPECT_EQ(result.exit_code, 4) << result.err;
  EXPECT_THAT(result.err,
              testing::MatchesRegex(
                  "plenth-simplify: error: simplifying 307200 triangles needs "
                  "about [0-9.]+ MiB more address space, but the "
                  "address-space limit \\(ulimit -v\\) leaves [0-9.]+ "
                  "MiB: not started\n"));
  const auto json = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_EQ(json["error"], "memory") << result.out;
  // The refusal must not leave a working folder behind.
  EXPECT_EQ(files_in(temporary.path()), std::vector<std::string>{});
}

// --scale F: the run of a copy F times larger, written at the input's own
// positions; the measures in the input's units
TEST(PlenthSimplify, ScaleSimplifiesAsIfLargerAndWritesTheInputsPositions) {
  fixtures::ScopedWorkingDirectory directory;
  const auto box = create_rounded_box(12, 0.4);
  save_triangulated_surface(*box, "box.tn_tsf3d");
  // Holds the input's positions as exact doubles. Looking up the written vertices in it requires
  // equality to the last bit, so scaling up and back down with a rounding error would be caught.
  std::set<std::array<double, 3>> positions;
  for (index_t v = 0; v < box->nb_vertices(); ++v) {
    positions.insert(box->point(v).values());
  }
  std::set<int> triangle_counts;
  // One factor shrinks and the other enlarges, so the option is tested in both directions.
  for (const double factor : {0.001, 100.}) {
    SCOPED_TRACE(factor);
    const std::string f = absl::StrCat(factor);
    const auto larger = fixtures::scaled_copy(*box, factor);
    save_triangulated_surface(*larger, "larger.tn_tsf3d");
    const Result scaled = run({"box.tn_tsf3d", "--scale", f, "-o",
                               "out.tn_tsf3d", "--json", "--measure"});
    ASSERT_EQ(scaled.exit_code, 0) << scaled.err;
    const auto json = nlohmann::json::parse(scaled.out);
    // The reference is a real copy scaled by the same factor and simplified without the option.
    // Both runs must end with the same number of triangles.
    const Result reference = run({"larger.tn_tsf3d", "--json"});
    const auto expected = nlohmann::json::parse(reference.out);
    EXPECT_EQ(json["scale"], factor);
    EXPECT_EQ(json["output"]["triangles"], expected["output"]["triangles"]);
    const auto written = load_triangulated_surface("out.tn_tsf3d");
    EXPECT_EQ(json["output"]["triangles"], written->nb_polygons());
    for (index_t v = 0; v < written->nb_vertices(); ++v) {
      EXPECT_EQ(positions.count(written->point(v).values()), 1u) << v;
    }
    // the input's diagonal: the distances are in its units
    EXPECT_DOUBLE_EQ(json["distance"]["diagonal"].get<double>(),
                     2 * std::sqrt(3.));
    triangle_counts.insert(json["output"]["triangles"].get<int>());
    const Result text = run({"box.tn_tsf3d", "--scale", f});
    EXPECT_NE(text.out.find(absl::StrCat("\nscale     simplified ", f,
                                         " times larger, written at the "
                                         "input's positions\n")),
              std::string::npos)
        << text.out;
  }
  // The two factors have to give different triangle counts. If --scale were ignored, both counts
  // would be the same and the set would hold one value.
  EXPECT_EQ(triangle_counts.size(), 2u);
  // no line without the option
  EXPECT_EQ(run({"box.tn_tsf3d"}).out.find("scale "), std::string::npos);
}

TEST(PlenthSimplify, MeasureGivesTheSameDistancesOnEveryRun) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result first = run({input, "--measure", "--json"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto json = nlohmann::json::parse(first.out);
  const auto& d = json.at("distance");
  // the rounded box spans [-1, 1] on every axis
  EXPECT_DOUBLE_EQ(d.at("diagonal").get<double>(), 2 * std::sqrt(3.));
  const double hausdorff = d.at("hausdorff");
  EXPECT_GT(hausdorff, 0.);
  // The Hausdorff distance is the larger of the two one-sided maxima. One side alone could miss a
  // part of the other surface that has nothing near it. The comparison is exact because the
  // reported value must be one of these two.
  EXPECT_EQ(hausdorff,
            std::max(d.at("input_to_result").at("max").get<double>(),
                     d.at("result_to_input").at("max").get<double>()));
  EXPECT_DOUBLE_EQ(d.at("relative").at("hausdorff").get<double>(),
                   hausdorff / (2 * std::sqrt(3.)));
  EXPECT_EQ(d.at("flipped_triangles"), 0);
  EXPECT_GE(json.at("seconds").at("measure").get<double>(), 0.);

  const Result again = run({input, "--measure", "--json"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  // Compares the whole object for exact equality, so a measurement that depended on random
  // sampling or on thread timing would fail here.
  EXPECT_EQ(nlohmann::json::parse(again.out).at("distance"), d);
  const Result text = run({input, "--measure"});
  EXPECT_NE(text.out.find("distance  Hausdorff "), std::string::npos)
      << text.out;
  // not asked for, not measured
  const Result plain = run({input, "--json"});
  EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("distance"));
}

TEST(PlenthSimplify, AReportThatCannotBeWrittenIsRefusedFirst) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  // A successful run comes first, to show that the option works and that the later refusals are
  // due to their arguments.
  const Result written = run({input, "--report", "page.html", "--json"});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(nlohmann::json::parse(written.out).at("report"),
            (fs::path(directory.path()) / "page.html").string());
  EXPECT_NE(fixtures::read_file("page.html").find("</html>"),
            std::string::npos);

  fs::create_directory("folder.html");
  const auto input_bytes = fixtures::read_file(input);
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
  };
  // The last two rows name files without .html, yet the expected complaint is that the report
  // would replace the input or the output, so that check comes before the one on the extension.
  const Case cases[] = {
      // refused before any work
      {{input, "--report", "folder.html"},
       2,
       "cannot write the report \"folder.html\": it is a directory"},
      {{input, "--report", "missing/page.html"},
       2,
       "folder \"missing\" does not exist"},
      {{input, "--report", ""}, 2, "--report: empty file name"},
      {{input, "--report", input}, 2, "the report would replace"},
      {{input, "-o", "out.obj", "--report", "out.obj"},
       2,
       "the report would replace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(absl::StrJoin(c.arguments, " "));
    const auto before = files_in(directory.path());
    const Result result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    auto after = files_in(directory.path());
    // Only names are compared here. The content of the input is checked separately, because a
    // report written over it would leave the listing unchanged.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty("folder.html"));
    EXPECT_EQ(fixtures::read_file(input), input_bytes);
  }
}

// the tetrahedron (0,0,0) (1,0,0) (0,1,0) (0,0,1) as glTF mesh 0, of
// material "chalk", with `scene`: the members that place it ("scene",
// "scenes", "nodes"), or none
void write_tetra_gltf(const std::string& path, absl::string_view scene) {
  const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::uint16_t indices[] = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  // Four positions of three floats take 48 bytes and twelve 16-bit indices take 24, which gives
  // the 72 bytes, the offset 48 and the two view lengths written into the JSON below. Changing
  // either array means changing those numbers. The bytes are copied in the machine's own order,
  // and glTF expects little-endian.
  const std::string buffer =
      std::string(reinterpret_cast<const char*>(positions), sizeof positions) +
      std::string(reinterpret_cast<const char*>(indices), sizeof indices);
  write_text(path, absl::StrCat(
                       R"({"asset": {"version": "2.0"}, )", scene,
                       R"("materials": [{"name": "chalk"}],
          "meshes": [{"primitives": [{"attributes": {"POSITION": 0},
          "indices": 1, "material": 0}]}], "buffers": [{"byteLength": 72,
          "uri": "data:application/octet-stream;base64,)",
                       absl::Base64Escape(buffer),
                       R"("}], "bufferViews": [{"buffer": 0, "byteLength": 48},
          {"buffer": 0, "byteOffset": 48, "byteLength": 24}], "accessors": [
          {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
          "min": [0, 0, 0], "max": [1, 1, 1]}, {"bufferView": 1,
          "componentType": 5123, "count": 12, "type": "SCALAR"}]})"));
}

// the summary counts the vertices the file holds, which a format may store
// once per triangle corner
TEST(PlenthSimplify, TheOutputsVertexCountIsWhatTheFileHolds) {
  fixtures::ScopedWorkingDirectory directory;
  // a tetrahedron with one normal per face: PLY gives each corner its own
  // vertex, STL always does
  write_text("faceted.obj",
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
             "vn 0 0 -1\nvn 0 -1 0\nvn 0.57735 0.57735 0.57735\nvn -1 0 0\n"
             "f 1//1 3//1 2//1\nf 1//2 2//2 4//2\nf 2//3 3//3 4//3\n"
             "f 1//4 4//4 3//4\n");
  // With one normal per face, each of the 4 positions belongs to three faces with different
  // normals. A format that stores one normal per vertex needs 4 * 3 = 12 vertices. OBJ indexes
  // positions and normals separately and stays at 4.
  const struct {
    const char* output;
    int vertices;
  } cases[] = {
      {"out.obj", 4}, {"out.ply", 12}, {"out.stl", 12}, {"out.tn_tsf3d", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const Result result = run({"faceted.obj", "-o", c.output, "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["output"]["vertices"], c.vertices);
    // The surface itself has 4 vertices whatever the format; only the "output" count depends on
    // how the file stores them.
    EXPECT_EQ(json["result"]["vertices"], 4);
    EXPECT_EQ(json["result"]["triangles"], 4);
    const Result text = run({"faceted.obj", "-o", c.output});
    EXPECT_NE(text.out.find(absl::StrCat("\noutput    ", c.output, ": ",
                                         c.vertices, " vertices (saved in ")),
              std::string::npos)
        << text.out;
  }
  // read back without welding: the file holds that many
  EXPECT_NE(fixtures::read_file("out.ply").find("element vertex 12\n"),
            std::string::npos);
}

// a glTF scene is kept in glTF; a format that holds attributes gets it as
// its nodes place it, one that holds none welded by position; the summary
// says what the output holds
TEST(PlenthSimplify, AGltfSceneIsKeptInGltfAndPlacedElsewhere) {
  fixtures::ScopedWorkingDirectory directory;
  write_tetra_gltf("tetra.gltf", R"("scene": 0, "scenes": [{"nodes": [0, 1]}],
          "nodes": [{"name": "one", "mesh": 0}, {"name": "two", "mesh": 0,
          "translation": [5, 0, 0]}], )");
  const Result kept = run({"tetra.gltf", "-o", "out.glb", "--json"});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  const auto scene = nlohmann::json::parse(kept.out);
  EXPECT_EQ(scene["attributes"]["mode"], "keep");
  EXPECT_EQ(scene["attributes"]["kept"],
            nlohmann::json({"1 region", "1 material"}));
  EXPECT_EQ(scene["attributes"]["dropped"], nlohmann::json::array());
  EXPECT_EQ(scene["input"]["triangles"], 4);  // the mesh once
  EXPECT_EQ(scene["output"]["triangles"], 4);
  // The second node must survive by name, since the triangle count alone would look the same if
  // that placement were lost.
  EXPECT_NE(fixtures::read_file("out.glb").find("\"name\":\"two\""),
            std::string::npos);

  const Result placed = run({"tetra.gltf", "-o", "out.obj", "--json"});
  ASSERT_EQ(placed.exit_code, 0) << placed.err;
  const auto both = nlohmann::json::parse(placed.out);
  EXPECT_EQ(both["attributes"]["mode"], "keep");
  EXPECT_EQ(both["input"]["triangles"], 4);
  // the file holds the mesh once per node, a region each
  EXPECT_EQ(both["output"]["triangles"], 8);
  // Two copies of 4 vertices. The copies lie 5 apart, so they have no position in common.
  EXPECT_EQ(both["output"]["vertices"], 8);
  EXPECT_EQ(both["output"]["files_beside"],
            nlohmann::json({fs::absolute("out.mtl").string()}));
  EXPECT_EQ(both["attributes"]["kept"],
            nlohmann::json({"2 regions", "1 material"}));
  const std::string placing = "glTF scene (its meshes placed by their nodes)";
  EXPECT_EQ(both["attributes"]["dropped"], nlohmann::json({placing}));
  EXPECT_EQ(both["warnings"],
            nlohmann::json({absl::StrCat("the output format does not keep ",
                                         placing, ": dropped")}));
  const std::string obj = fixtures::read_file("out.obj");
  EXPECT_NE(obj.find("\ng one\nusemtl chalk\nf "), std::string::npos) << obj;
  // The second group goes straight to its faces: both use the same material, which is in force
  // from the first group on.
  EXPECT_NE(obj.find("\ng two\nf "), std::string::npos) << obj;
  EXPECT_NE(fixtures::read_file("out.mtl").find("newmtl chalk\n"),
            std::string::npos);

  const Result flattened = run({"tetra.gltf", "-o", "out.stl", "--json"});
  ASSERT_EQ(flattened.exit_code, 0) << flattened.err;
  const auto merged = nlohmann::json::parse(flattened.out);
  EXPECT_EQ(merged["attributes"]["mode"], "drop");
  EXPECT_EQ(merged["input"]["triangles"], 8);  // once per node
  EXPECT_EQ(merged["warnings"],
            nlohmann::json({"the output format holds no attributes: the glTF "
                            "scene is welded by position, node transforms "
                            "applied"}));
}

// the measures and the report take a scene read whole as its nodes place
// it, every instance in its place, and say so
TEST(PlenthSimplify, AGltfSceneIsMeasuredWhereItsNodesPlaceIt) {
  fixtures::ScopedWorkingDirectory directory;
  // once as it is, once mirrored, doubled, turned a quarter about z (x to
  // y) and moved by a parent: the scene spans [0, 10] x [-2, 1] x [0, 2]
  write_tetra_gltf("scene.gltf", R"("scene": 0, "scenes": [{"nodes": [0, 1]}],
      "nodes": [{"mesh": 0}, {"translation": [10, 0, 0], "children": [2]},
      {"mesh": 0, "scale": [-2, 2, 2],
       "rotation": [0, 0, 0.7071067811865476, 0.7071067811865476]}], )");
  write_tetra_gltf("no scene.gltf", "");
  write_tetra_gltf("unplaced.gltf", R"("scene": 0, "scenes": [{"nodes": [0]}],
      "nodes": [{"name": "empty"}], )");
  // The scene spans 10, 3 and 2 along the axes, so its diagonal is the root of 100 + 9 + 4 = 113.
  // For example, corner (0,1,0) of the second copy is doubled to (0,2,0), turned to (-2,0,0) and
  // moved by 10 to (8,0,0), while (1,0,0) ends at (10,-2,0), which gives the lowest y.
  const double placed = std::sqrt(113.);
  struct Case {
    std::vector<std::string> arguments;
    std::string measured_on;
    double diagonal;
    int triangles;       // measured
    int mesh_instances;  // placed by the host; -1: not placed there
    std::string note;    // in the text summary
  };
  // In unplaced.gltf the one node carries no mesh, so nothing is measured: 0 triangles, a diagonal
  // of 0 and a note about the mesh left out. Without a scene at all, the mesh is measured as it
  // is, with the diagonal of the unit cube, the root of 3.
  const Case cases[] = {
      {{"scene.gltf"},
       "placed scene",
       placed,
       8,
       2,
       "measured on the scene as placed: 2 mesh instances, node transforms "
       "applied (8 and 8 triangles)"},
      {{"scene.gltf", "--attributes", "drop"},
       "placed scene",
       placed,
       8,
       -1,
       "measured on the scene as placed: node transforms applied at load (8 "
       "and 8 triangles)"},
      {{"unplaced.gltf"},
       "placed scene",
       0.,
       0,
       0,
       "measured on the scene as placed: 0 mesh instances, node transforms "
       "applied; 1 mesh that no node places not measured (0 and 0 "
       "triangles)"},
      {{"no scene.gltf"},
       "own coordinates",
       std::sqrt(3.),
       4,
       -1,
       "measured on each mesh once, in its own coordinates: the file has no "
       "scene (4 and 4 triangles)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(absl::StrJoin(c.arguments, " "));
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--measure", "--json"});
    const Result result = run(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto d = nlohmann::json::parse(result.out).at("distance");
    EXPECT_EQ(d.at("measured_on"), c.measured_on);
    // the flattening reader places in floats
    EXPECT_NEAR(d.at("diagonal").get<double>(), c.diagonal, 1e-6);
    EXPECT_EQ(d.at("triangles"), nlohmann::json({{"input", c.triangles},
                                                 {"result", c.triangles}}));
    // A missing member reads as -1, which separates a summary without the field from one that
    // reports 0 instances.
    EXPECT_EQ(d.value("mesh_instances", -1), c.mesh_instances);
    // Mirroring reverses the orientation of the second copy, but it does so for input and result
    // alike, so it must not be counted as flipped triangles.
    EXPECT_EQ(d.at("flipped_triangles"), 0);
    // Takes off the trailing --json, so the same measurement is repeated with the text summary.
    // This relies on --json being the last argument added above.
    arguments.pop_back();
    const Result text = run(arguments);
    EXPECT_NE(text.out.find("\n          " + c.note + "\n"), std::string::npos)
        << text.out;
  }
  // a surface is measured as loaded, which needs no word
  const Result plain = run({make_input(), "--measure"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out.find("measured on"), std::string::npos) << plain.out;

  // The report has to describe the same placed scene as the summary. Its table shows 8 triangles
  // and 2 components because the two copies do not touch: the first ends at x = 1 and the second
  // begins at x = 8.
  const Result report = run({"scene.gltf", "--report", "page.html"});
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::string page = fixtures::read_file("page.html");
  EXPECT_NE(page.find("Measured and drawn: the scene as placed: 2 mesh "
                      "instances, node transforms applied."),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>triangles</td><td>8</td><td>8</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>components</td><td>2</td><td>2</td></tr>"),
            std::string::npos);
}

}  // namespace
}  // namespace varnel
