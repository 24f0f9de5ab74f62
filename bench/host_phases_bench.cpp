// A whole plenth-simplify run on a binary PLY of about a million triangles,
// timed per phase (load, simplify, save) from the host's own JSON summary.
// Usage: host_phases_bench [RESOLUTION]   (cube-sphere resolution, default
// 289: 1,002,252 triangles)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "mesh_files.h"
#include "platform/mesh/surface/surface_generators.h"

// Saves a generated sphere to a fresh scratch folder, runs the simplifier on it as a separate
// process, and prints the timings that process reports about itself. Nothing is timed here, so
// process start and the making of the input stay out of the figures.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const unsigned resolution = argc > 1 ? std::atoi(argv[1]) : 289;
  std::string scratch =
      (fs::temp_directory_path() / "plenth-phases-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on `scratch` holds the real folder name; this
  // is why the string is not const.
  if (::mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path input = fs::path(scratch) / "sphere.ply";
  const fs::path output = fs::path(scratch) / "result.ply";
  varnel::host::save_surface(*varnel::create_cube_sphere(resolution),
                             input.string());

  // The quotes keep a path with spaces in one piece for the shell. Only standard output goes to
  // the summary file, so error messages still reach the terminal.
  const std::string command = std::string("'") + PLENTH_SIMPLIFY_PATH + "' '" +
                              input.string() + "' -o '" + output.string() +
                              "' --json --workdir '" + scratch + "' > '" +
                              scratch + "/summary.json'";
  // This is a wait status, not the plain exit code: on Linux an exit code of 1 shows up as 256.
  const int status = std::system(command.c_str());
  std::ifstream summary_file(fs::path(scratch) / "summary.json");
  std::stringstream text;
  text << summary_file.rdbuf();
  if (status != 0 || text.str().empty()) {
    std::fprintf(stderr, "plenth-simplify failed (status %d)\n", status);
    return 1;
  }
  const auto summary = nlohmann::json::parse(text.str());
  const double load = summary["seconds"]["load"];
  const double simplify = summary["seconds"]["simplify"];
  const double save = summary["seconds"]["save"];
  // The sum of the three phases, so the shares add up to 100%: 1, 2 and 1 seconds give 25, 50 and
  // 25%.
  const double total = load + simplify + save;
  std::printf(
      "input %s: %d triangles (%.1f MB), result %d triangles\n",
      input.filename().c_str(), summary["input"]["triangles"].get<int>(),
      fs::file_size(input) / 1e6, summary["output"]["triangles"].get<int>());
  std::printf("%-10s %9s %7s\n", "phase", "seconds", "share");
  for (const auto& phase :
       {std::make_pair("load", load), std::make_pair("simplify", simplify),
        std::make_pair("save", save)}) {
    std::printf("%-10s %9.3f %6.1f%%\n", phase.first, phase.second,
                100. * phase.second / total);
  }
  // Divided by 1024 * 1024 for MiB, unlike the file size above, which is in decimal MB.
  std::printf("peak memory %.1f MiB\n",
              summary["peak_memory_bytes"].get<double>() / 1048576.);
  fs::remove_all(scratch);
  return 0;
}
