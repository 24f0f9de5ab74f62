// Runs the built plenth-simplify binary the way a user does.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/triangulated_surface_io.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& argument) {
  std::string text = "'";
  for (const char c : argument) {
    text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return text + "'";
}

// runs in the current directory, stdout and stderr captured in files
Result run(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{quoted(PLENTH_SIMPLIFY_PATH)};
  for (const auto& argument : arguments) {
    words.push_back(quoted(argument));
  }
  const std::string command =
      absl::StrCat(absl::StrJoin(words, " "), " > run.out 2> run.err");
  const int status = std::system(command.c_str());
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                fixtures::read_file("run.out"), fixtures::read_file("run.err")};
  fs::remove("run.out");
  fs::remove("run.err");
  return result;
}

std::vector<std::string> files_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// a small closed input, saved in the native format
std::string make_input(const std::string& name = "input.tn_tsf3d") {
  save_triangulated_surface(*create_rounded_box(12, 0.4), name);
  return name;
}

TEST(PlenthSimplify, DefaultRunSimplifiesTheBuiltInSurface) {
  fixtures::ScopedWorkingDirectory directory;
  const Result result = run({});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("built-in surface"), std::string::npos);
  EXPECT_NE(result.out.find("triangles removed"), std::string::npos);
  // stdout is no terminal here: no live progress line
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_EQ(
      files_in(directory.path()),
      (std::vector<std::string>{"min_costs.csv", "modified_iter1.tn_tsf3d"}));
}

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

TEST(PlenthSimplify, JsonSummaryMatchesTheWrittenFile) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result result = run({input, "-o", "out.tn_tsf3d", "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  const auto written = load_triangulated_surface("out.tn_tsf3d");
  EXPECT_EQ(json["input"]["path"], input);
  EXPECT_EQ(json["input"]["triangles"], 12 * 12 * 12);
  EXPECT_EQ(json["output"]["path"], "out.tn_tsf3d");
  EXPECT_EQ(json["output"]["triangles"], written->nb_polygons());
  EXPECT_EQ(json["output"]["vertices"], written->nb_vertices());
  EXPECT_LT(written->nb_polygons(), 12u * 12u * 12u);
  EXPECT_DOUBLE_EQ(json["reduction"].get<double>(),
                   1. - written->nb_polygons() / double(12 * 12 * 12));
  EXPECT_GT(json["peak_memory_bytes"].get<double>(), 0.);
  EXPECT_EQ(json["workdir"], directory.path());
  for (const char* phase : {"load", "simplify", "save"}) {
    EXPECT_GE(json["seconds"][phase].get<double>(), 0.) << phase;
  }
}

TEST(PlenthSimplify, RoundTripThroughEveryOutputFormat) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  for (const char* extension :
       {"obj", "ply", "stl", "gltf", "glb", "tn_tsf3d"}) {
    SCOPED_TRACE(extension);
    const std::string output = absl::StrCat("result.", extension);
    const Result first = run({input, "-o", output, "--json"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const auto written = nlohmann::json::parse(first.out)["output"];
    // and back: the file holds the same surface
    const Result second = run({output, "--json", "--workdir", "back"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    const auto read = nlohmann::json::parse(second.out)["input"];
    EXPECT_EQ(read["triangles"], written["triangles"]);
    EXPECT_EQ(read["vertices"], written["vertices"]);
  }
}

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

TEST(PlenthSimplify, BadInputGetsOneLineTheRightCodeAndNoOutput) {
  fixtures::ScopedWorkingDirectory directory;
  make_input();
  fs::create_directory("folder.obj");
  write_text("unknown.xyz", "1 2 3\n");
  write_text("malformed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 banana\n");
  write_text("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
  write_text("nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
  write_text("range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  write_text("cut.ply",
             "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
             "property float x\nproperty float y\nproperty float z\n"
             "element face 1\nproperty list uchar int vertex_indices\n"
             "end_header\n\x01\x02\x03");
  write_text("cut.stl", std::string(80, ' ') + std::string("\x05\0\0\0", 4) +
                            std::string(20, '\0'));
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {{"missing.obj", "-o", "out.obj"}, 3, "missing.obj"},
      {{"folder.obj", "-o", "out.obj"}, 3, "folder.obj"},
      {{"unknown.xyz", "-o", "out.obj"}, 3, "unknown.xyz"},
      {{"malformed.obj", "-o", "out.obj"}, 3, "malformed.obj"},
      {{"lines.obj", "-o", "out.obj"}, 3, "lines.obj"},
      {{"nan.obj", "-o", "out.obj"}, 3, "vertex 2"},  // counted as in the file
      {{"range.obj", "-o", "out.obj"}, 3, "range.obj"},
      {{"cut.ply", "-o", "out.obj"}, 3, "cut.ply"},
      {{"cut.stl", "-o", "out.obj"}, 3, "cut.stl"},
      {{"input.tn_tsf3d", "--bogus"}, 2, "--bogus"},
      {{"input.tn_tsf3d", "-o", "out.xyz"}, 2, "out.xyz"},
      {{"input.tn_tsf3d", "-o", "out.off"}, 2, "out.off"},
      {{"input.tn_tsf3d", "-o", "./input.tn_tsf3d"}, 2, "INPUT"},
      {{"input.tn_tsf3d", "-o", "no/such/dir/out.obj"}, 4, "out.obj"},
  };
  const auto before = files_in(directory.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(absl::StrJoin(c.arguments, " "));
    const Result result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("terminate"), std::string::npos);
    EXPECT_EQ(result.out, "");
    auto after = files_in(directory.path());
    // only the module's own outputs may appear (from the run that loaded
    // and simplified before the write failed)
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& name) {
                                 return name == "min_costs.csv" ||
                                        name == "modified_iter1.tn_tsf3d";
                               }),
                after.end());
    EXPECT_EQ(after, before);
  }
  if (::geteuid() != 0) {
    write_text("locked.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    fs::permissions("locked.obj", fs::perms::none);
    const Result result = run({"locked.obj"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.err.find("locked.obj"), std::string::npos);
  }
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
  EXPECT_EQ(hausdorff,
            std::max(d.at("input_to_result").at("max").get<double>(),
                     d.at("result_to_input").at("max").get<double>()));
  EXPECT_DOUBLE_EQ(d.at("relative").at("hausdorff").get<double>(),
                   hausdorff / (2 * std::sqrt(3.)));
  EXPECT_EQ(d.at("flipped_triangles"), 0);
  EXPECT_GE(json.at("seconds").at("measure").get<double>(), 0.);

  const Result again = run({input, "--measure", "--json"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out).at("distance"), d);
  const Result text = run({input, "--measure"});
  EXPECT_NE(text.out.find("distance  Hausdorff "), std::string::npos)
      << text.out;
  // not asked for, not measured
  const Result plain = run({input, "--json"});
  EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("distance"));
}

TEST(PlenthSimplify, ReportIsWrittenWholeOrNotAtAll) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string input = make_input();
  const Result written = run({input, "--report", "page.html", "--json"});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(nlohmann::json::parse(written.out).at("report"), "page.html");
  EXPECT_NE(fixtures::read_file("page.html").find("</html>"),
            std::string::npos);

  fs::create_directory("folder.html");
  const auto input_bytes = fixtures::read_file(input);
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {{input, "--report", "folder.html"}, 4, "folder.html"},
      {{input, "--report", "missing/page.html"}, 4, "missing/page.html"},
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
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty("folder.html"));
    EXPECT_EQ(fixtures::read_file(input), input_bytes);
  }
}

}  // namespace
}  // namespace varnel
