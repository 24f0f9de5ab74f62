// plenth-simplify IN... --output-dir DIR: a batch, one process per input.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <absl/strings/match.h>
#include <absl/strings/str_split.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/triangulated_surface_io.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// the host started as a shell starts a foreground job: in a process group
// of its own, which is where a Ctrl-C on the terminal goes
class Host {
 public:
  // runs the host with these arguments in the current directory. Its two streams go to host.out
  // and host.err there, so a second Host in the same directory has to wait until the first one's
  // wait() has read and removed them. A child that cannot redirect ends with 126 and one that
  // cannot exec with 127, codes no test here expects
  explicit Host(const std::vector<std::string>& arguments) {
    pid_ = ::fork();
    // both sides of the fork set the group, since either may run first: the parent may signal
    // -pid_ as soon as the constructor returns, and the child must be in its group before it execs
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // execv takes char* const[], hence the casts; the pointers borrow from arguments, which
      // stays alive in the child's own copy of memory
      std::vector<char*> argv{const_cast<char*>(PLENTH_SIMPLIFY_PATH)};
      for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      // execv finds the end of the list by this null pointer
      argv.push_back(nullptr);
      // redirected after the fork, so the test's own streams stay as they are. _exit leaves
      // without running the exit handlers or flushing the buffers inherited from the test process
      if (!std::freopen("host.out", "w", stdout) ||
          !std::freopen("host.err", "w", stderr)) {
        ::_exit(126);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  // a negative pid addresses the whole process group, so the signal reaches the host and those of
  // its children that stayed in the group
  void press_ctrl_c() const { ::kill(-pid_, SIGINT); }
  // blocks until the host ends, then fills out and err, which are empty before that. The capture
  // files are removed so that they don't mix with the files a test looks at. Gives -1 when a
  // signal killed the host, which keeps that apart from a host that handled the signal and exited
  // with 128 + its number
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    out = fixtures::read_file("host.out");
    err = fixtures::read_file("host.err");
    fs::remove("host.out");
    fs::remove("host.err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out;
  std::string err;

 private:
  // the host's process id and, through setpgid, also its group id
  pid_t pid_;
};

// one complete run, from start to exit code. Both strings are overwritten, not appended to, so a
// test can pass the same one to several runs
int run(const std::vector<std::string>& arguments, std::string* out = nullptr,
        std::string* err = nullptr) {
  Host host(arguments);
  const int code = host.wait();
  if (out != nullptr) {
    *out = host.out;
  }
  if (err != nullptr) {
    *err = host.err;
  }
  return code;
}

// one JSON value per line. The newline that ends the text leaves an empty last piece, which is
// skipped; any other text that is not JSON makes parse throw and so fails the test
std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  for (const absl::string_view line : absl::StrSplit(text, '\n')) {
    if (!line.empty()) {
      lines.push_back(nlohmann::json::parse(line));
    }
  }
  return lines;
}

// resolved against the test's current directory, which the host inherits, so it has to be called
// while the ScopedWorkingDirectory is alive
std::string absolute(const std::string& path) {
  return fs::absolute(path).string();
}

// every file under the folder, relative to it, sorted
std::vector<std::string> files_under(const fs::path& folder) {
  // a missing folder makes the iterator throw, so an empty result also says that the folder
  // exists. Empty subfolders don't show up in it
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(fs::relative(entry.path(), folder).string());
    }
  }
  // directory iteration has no fixed order, and the tests compare whole lists
  std::sort(files.begin(), files.end());
  return files;
}

void save_box(const std::string& path, index_t n) {
  // a bare file name such as "box.tn_tsf3d" has an empty parent path, and there is no folder to
  // make
  if (fs::path(path).has_parent_path()) {
    fs::create_directories(fs::path(path).parent_path());
  }
  save_triangulated_surface(*create_rounded_box(n, 0.4), path);
}

// good inputs stand at even places and bad ones at odd places, which the checks below rely on. The
// three boxes share a file name but are made with different sizes, so results that got swapped
// between jobs would differ from their single runs
TEST(Batch, GoodBadAndSameNamedInputsWithThreeJobs) {
  fixtures::ScopedWorkingDirectory directory;
  save_box("a/box.tn_tsf3d", 12);
  save_box("b/box.tn_tsf3d", 14);
  save_box("c/box.tn_tsf3d", 10);
  // the header announces 3 vertices and 1 face, but only two vertices follow
  std::ofstream("bad.off") << "OFF\n3 1 0\n0 0 0\n1 0 0\n";
  // the file exists, so what fails is its extension
  std::ofstream("box.xyz") << "0 0 0\n";
  const std::vector<std::string> inputs{"a/box.tn_tsf3d", "bad.off",
                                        "b/box.tn_tsf3d", "missing.obj",
                                        "c/box.tn_tsf3d", "box.xyz"};
  std::vector<std::string> arguments = inputs;
  arguments.insert(arguments.end(), {"--output-dir", "out", "-j", "3", "--json",
                                     "--workdir", "kept"});
  std::string out;
  std::string err;
  // every failure is an unreadable input
  ASSERT_EQ(run(arguments, &out, &err), 3) << err;
  const auto lines = json_lines(out);
  // the loop below indexes lines by input, so a wrong count has to end the test here
  ASSERT_EQ(lines.size(), inputs.size()) << out;

  // suffixes follow the order of the inputs, not the order in which the three parallel jobs finish
  const std::vector<std::string> outputs{
      "out/box.tn_tsf3d", "out/box-2.tn_tsf3d", "out/box-3.tn_tsf3d"};
  // beginnings of the messages only; what the host adds after them is left open
  const std::vector<std::string> errors{
      "cannot load \"bad.off\": truncated",
      "cannot load \"missing.obj\": No such file or directory",
      "cannot load \"box.xyz\": unknown extension"};
  // lines come in input order. i / 2 picks the expectation within its kind: i = 4 is the third
  // good input, c/box, and gives outputs[2], out/box-3; i = 3 is the second bad one, missing.obj,
  // and gives errors[1]
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& line = lines[i];
    EXPECT_EQ(line["input"], absolute(inputs[i]));
    if (i % 2 == 0) {
      // equal to the same input's single run
      const std::string& output = outputs[i / 2];
      EXPECT_EQ(line["status"], "done") << line;
      EXPECT_EQ(line["output"], absolute(output));
      EXPECT_EQ(line["workdir"],
                absolute("kept/" + fs::path(output).filename().string()));
      const std::string single = "single." + std::to_string(i) + ".tn_tsf3d";
      ASSERT_EQ(run({inputs[i], "-q", "-o", single, "--workdir", "single"}), 0);
      EXPECT_EQ(fixtures::read_file(output), fixtures::read_file(single));
      EXPECT_EQ(line["output_triangles"],
                load_triangulated_surface(output)->nb_polygons());
    } else {
      EXPECT_EQ(line["status"], "failed") << line;
      EXPECT_EQ(line["exit_code"], 3);
      EXPECT_TRUE(line["output"].is_null());
      EXPECT_TRUE(
          absl::StartsWith(line["error"].get<std::string>(), errors[i / 2]))
          << line;
    }
  }
  // each job kept its own trace and dump, as asked; no temporary file is
  // left
  EXPECT_EQ(files_under("out"),
            (std::vector<std::string>{"box-2.tn_tsf3d", "box-3.tn_tsf3d",
                                      "box.tn_tsf3d"}));
  // a job's folder is named after its output file, extension and suffix included, which keeps the
  // three boxes apart. The failed inputs have no folder
  EXPECT_EQ(files_under("kept"),
            (std::vector<std::string>{"box-2.tn_tsf3d/min_costs.csv",
                                      "box-2.tn_tsf3d/modified_iter1.tn_tsf3d",
                                      "box-3.tn_tsf3d/min_costs.csv",
                                      "box-3.tn_tsf3d/modified_iter1.tn_tsf3d",
                                      "box.tn_tsf3d/min_costs.csv",
                                      "box.tn_tsf3d/modified_iter1.tn_tsf3d"}));

  // the table says the same
  ASSERT_EQ(run({"a/box.tn_tsf3d", "bad.off", "--output-dir", "table"}, &out),
            3);
  // without --json stdout carries a summary to read. One failure is enough for exit code 3,
  // although the other input is done
  EXPECT_NE(out.find("2 inputs: 1 done, 1 failed"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot load \"bad.off\""), std::string::npos) << out;
}

// TMPDIR reaches the host through the inherited environment, so whatever it leaves among its
// temporary files would show up in tmp
TEST(Batch, WithoutWorkdirNoModuleFileIsLeft) {
  fixtures::ScopedWorkingDirectory directory;
  save_box("a.tn_tsf3d", 8);
  save_box("b.tn_tsf3d", 9);
  fs::create_directory("tmp");
  ::setenv("TMPDIR", "tmp", 1);
  std::string out;
  // the code is kept and checked after unsetenv: a failed ASSERT returns from the test at once and
  // would leave TMPDIR set for the tests after it
  const int code =
      run({"a.tn_tsf3d", "b.tn_tsf3d", "--output-dir", "out", "--json"}, &out);
  ::unsetenv("TMPDIR");
  ASSERT_EQ(code, 0) << out;
  for (const auto& line : json_lines(out)) {
    EXPECT_TRUE(line["workdir"].is_null()) << line;
  }
  EXPECT_EQ(files_under("out"),
            (std::vector<std::string>{"a.tn_tsf3d", "b.tn_tsf3d"}));
  EXPECT_EQ(files_under("tmp"), std::vector<std::string>{});
}

TEST(Batch, OutputsNeverOverwriteAnInputOrEachOther) {
  fixtures::ScopedWorkingDirectory directory;
  save_box("out/m.tn_tsf3d", 8);
  save_box("m.tn_tsf3d", 9);
  // compared again at the end, after all three runs have written into the folder that holds this
  // input
  const std::string before = fixtures::read_file("out/m.tn_tsf3d");
  std::string out;
  ASSERT_EQ(run({"out/m.tn_tsf3d", "m.tn_tsf3d", "--output-dir", "out",
                 "--format", ".ply", "--json"},
                &out),
            0);
  // both inputs become m.ply in the same folder, so the second one gets the suffix
  const auto lines = json_lines(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["output"], absolute("out/m.ply"));
  EXPECT_EQ(lines[1]["output"], absolute("out/m-2.ply"));
  // here the plain name out/m.tn_tsf3d is the input itself, so even a single input gets a suffix
  ASSERT_EQ(run({"out/m.tn_tsf3d", "--output-dir", "out", "--json"}, &out), 0);
  EXPECT_EQ(json_lines(out)[0]["output"], absolute("out/m-2.tn_tsf3d"));
  // the extension with or without its dot
  ASSERT_EQ(
      run({"m.tn_tsf3d", "--output-dir", "out", "--format", "stl", "--json"},
          &out),
      0);
  EXPECT_EQ(json_lines(out)[0]["output"], absolute("out/m.stl"));
  EXPECT_EQ(fixtures::read_file("out/m.tn_tsf3d"), before);
}

// the same stem with another extension is no clash
TEST(Batch, ANameGetsASuffixOnlyWhenTwoOutputsWouldMeet) {
  fixtures::ScopedWorkingDirectory directory;
  save_box("a/m.tn_tsf3d", 8);
  fs::create_directory("b");
  // a single triangle, the smallest mesh that can pass through as an OBJ
  std::ofstream("b/m.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  save_box("c/m.tn_tsf3d", 9);
  std::string out;
  ASSERT_EQ(run({"a/m.tn_tsf3d", "b/m.obj", "c/m.tn_tsf3d", "--output-dir",
                 "out", "--json"},
                &out),
            0)
      << out;
  const auto lines = json_lines(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["output"], absolute("out/m.tn_tsf3d"));
  EXPECT_EQ(lines[1]["output"], absolute("out/m.obj"));
  // the suffix counts the outputs of the same full name, not the inputs: c/m is the third input
  // but the second m.tn_tsf3d
  EXPECT_EQ(lines[2]["output"], absolute("out/m-2.tn_tsf3d"));
}

// an n x n grid whose vertices carry texture coordinates
void write_uv_grid(const std::string& path, int n) {
  std::ofstream obj(path);
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      // the height varies between 0 and 2, so the grid is not flat
      obj << "v " << i << " " << j << " " << (i * j) % 3 << "\n";
      // written right after its vertex, so both have the same index and a face can name each
      // corner as a/a
      obj << "vt " << i / double(n) << " " << j / double(n) << "\n";
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // OBJ counts from 1. For n = 12, i = 0, j = 1 the cell has a = 14, b = 15 and, one row of 13
      // further, c = 27, d = 28
      const int a = j * (n + 1) + i + 1;
      const int b = a + 1;
      const int c = a + n + 1;
      const int d = c + 1;
      // the two triangles a b d and a d c share the diagonal a-d and turn the same way round
      obj << "f " << a << "/" << a << " " << b << "/" << b << " " << d << "/"
          << d << "\n";
      obj << "f " << a << "/" << a << " " << d << "/" << d << " " << c << "/"
          << c << "\n";
    }
  }
}

// an OBJ result goes with its material library, named after it, whose
// texture files resolve from the output folder
TEST(Batch, AnObjResultTakesItsMaterialLibraryAlong) {
  fixtures::ScopedWorkingDirectory directory;
  // both inputs have the same text and name their library tri.mtl; only the libraries differ, so a
  // mix-up shows in the material
  const std::string triangle =
      "mtllib tri.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl wood\nf 1 2 3\n";
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(absl::StrCat(folder, "/maps"));
    std::ofstream(absl::StrCat(folder, "/tri.obj")) << triangle;
  }
  std::ofstream("a/tri.mtl") << "newmtl wood\nmap_Kd maps/wood.png\n";
  std::ofstream("a/maps/wood.png") << "\x89PNG";
  std::ofstream("b/tri.mtl") << "newmtl wood\nKd 1 0 0\n";
  ASSERT_EQ(run({"a/tri.obj", "b/tri.obj", "--output-dir", "out"}), 0);
  // the texture is not copied: out holds the two meshes and their libraries, nothing else
  EXPECT_EQ(files_under("out"),
            (std::vector<std::string>{"tri-2.mtl", "tri-2.obj", "tri.mtl",
                                      "tri.obj"}));
  EXPECT_NE(fixtures::read_file("out/tri.obj").find("\nmtllib tri.mtl\n"),
            std::string::npos);
  // the library takes the suffix of its mesh, and the mtllib line has to follow it, or the second
  // mesh would get the first one's material
  EXPECT_NE(fixtures::read_file("out/tri-2.obj").find("\nmtllib tri-2.mtl\n"),
            std::string::npos);
  // the path was relative to a/ and is rewritten to lead from out/ to the same file
  EXPECT_EQ(fixtures::read_file("out/tri.mtl"),
            "# 1 material\n\nnewmtl wood\nmap_Kd ../a/maps/wood.png\n");
  EXPECT_EQ(fixtures::read_file("out/tri-2.mtl"),
            "# 1 material\n\nnewmtl wood\nKd 1 0 0\n");
}

TEST(Batch, EveryJobTakesTheAttributesAndScaleOptions) {
  fixtures::ScopedWorkingDirectory directory;
  save_box("box.tn_tsf3d", 12);
  ASSERT_EQ(run({"box.tn_tsf3d", "--output-dir", "scaled", "--scale", "100"}),
            0);
  ASSERT_EQ(
      run({"box.tn_tsf3d", "-q", "-o", "single.tn_tsf3d", "--scale", "100"}),
      0);
  ASSERT_EQ(run({"box.tn_tsf3d", "-q", "-o", "plain.tn_tsf3d"}), 0);
  const std::string scaled = fixtures::read_file("scaled/box.tn_tsf3d");
  EXPECT_TRUE(scaled == fixtures::read_file("single.tn_tsf3d"));
  // shows that --scale changes the result at all; without this, a batch and a single run that both
  // ignored it would pass as equal
  EXPECT_TRUE(scaled != fixtures::read_file("plain.tn_tsf3d"));
  write_uv_grid("grid.obj", 12);
  // the mode also names the output folder, so the two batches don't meet
  for (const std::string mode : {"keep", "drop"}) {
    ASSERT_EQ(run({"grid.obj", "--output-dir", mode, "--attributes", mode}), 0);
    ASSERT_EQ(run({"grid.obj", "-q", "-o", "single.obj", "--attributes", mode,
                   "--workdir", "single"}),
              0);
    const std::string batch = fixtures::read_file(mode + "/grid.obj");
    EXPECT_EQ(batch, fixtures::read_file("single.obj")) << mode;
    // texture coordinates are in the result exactly when they were to be kept. The newline in
    // front matches vt at the start of a line
    EXPECT_EQ(batch.find("\nvt ") != std::string::npos, mode == "keep");
  }
}

TEST(Batch, UsageErrorsStartNothing) {
  fixtures::ScopedWorkingDirectory directory;
  save_box("a.tn_tsf3d", 6);
  // the arguments and a part of the message expected for them. Inputs are counted from 1 in
  // messages, so the empty name in second place is INPUT 2
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"a.tn_tsf3d", "a.tn_tsf3d"}, "several inputs need --output-dir DIR"},
      {{"--output-dir", "x"}, "--output-dir needs at least one INPUT"},
      {{"a.tn_tsf3d", "--output-dir", "x", "--format", "xyz"},
       "--format: unknown output format"},
      {{"a.tn_tsf3d", "--output-dir", "x", "-o", "y.ply"}, "excludes"},
      {{"a.tn_tsf3d", "--output-dir", "x", "-j", "0"},
       "-j 0: the number of jobs at once must be 1 or more"},
      {{"a.tn_tsf3d", "--output-dir", "x", "-j", "-2"},
       "-j -2: the number of jobs at once must be 1 or more"},
      {{"a.tn_tsf3d", "", "--output-dir", "x"},
       "INPUT 2 is an empty file name"},
      // found before any job starts
      {{"a.tn_tsf3d", "--output-dir", "a.tn_tsf3d"},
       "--output-dir \"a.tn_tsf3d\" is not a folder"},
      {{"a.tn_tsf3d", "--output-dir", "a.tn_tsf3d/x"},
       "cannot make the output folder \"a.tn_tsf3d/x\": Not a directory"},
      {{"a.tn_tsf3d", "-j", "2"}, "requires --output-dir"},
      {{"a.tn_tsf3d", "--output-dir", "x", "--measure"}, "excludes"},
      {{"a.tn_tsf3d", "--output-dir", "x", "--report", "r.html"}, "excludes"},
  };
  // each case has to end with code 2, distinct from the 3 of unreadable inputs, and with a message
  // of exactly one line. The folder x must not appear, even where the mistake lies in another
  // option
  for (const auto& [arguments, message] : cases) {
    std::string err;
    EXPECT_EQ(run(arguments, nullptr, &err), 2) << message;
    EXPECT_NE(err.find(message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists("x"));
  }
}

TEST(Batch, CtrlCStopsTheJobsAndLeavesNoPartialOutput) {
  fixtures::ScopedWorkingDirectory directory;
  // each takes a second or more, so the jobs are still running
  save_box("big.tn_tsf3d", 160);
  // three jobs with two at a time: the first two run while the third still waits, which gives both
  // kinds of status below
  Host host({"big.tn_tsf3d", "big.tn_tsf3d", "big.tn_tsf3d", "--output-dir",
             "out", "-j", "2", "--json"});
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // big-2 is the second job's output, so once its staging entry exists both jobs have started. The
  // deadline keeps a host that never gets there from hanging the test
  while (!fs::exists("out/.plenth-staging/big-2.tn_tsf3d") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  host.press_ctrl_c();
  // 128 + 2 = 130 as a regular exit code: the host has to catch the signal, clean up and exit by
  // itself, since wait() gives -1 for a host the signal killed
  EXPECT_EQ(host.wait(), 128 + SIGINT) << host.err;
  EXPECT_NE(host.err.find("stopped by signal 2"), std::string::npos)
      << host.err;
  // the report is still complete after the interrupt, with a line for the job that never started
  const auto lines = json_lines(host.out);
  ASSERT_EQ(lines.size(), 3u) << host.out;
  EXPECT_EQ(lines[0]["status"], "interrupted");
  EXPECT_EQ(lines[1]["status"], "interrupted");
  EXPECT_EQ(lines[2]["status"], "not run");
  // nothing of the stopped jobs is left, not even their staging folders
  EXPECT_FALSE(fs::exists("out/.plenth-staging"));
  // out itself stays, as files_under would throw without it. It lists files only, hence the
  // separate check for the staging folder
  EXPECT_EQ(files_under("out"), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnel
