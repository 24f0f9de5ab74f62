/*
 * Decides, before any job runs, where each input's result, staging folder and kept working folder
 * go. The names depend only on the inputs' order, the options and how paths resolve on disk;
 * nothing is created here. One file name, made unique within the batch, serves for all the paths
 * of a target, so uniqueness of the output carries over to the staging and working folders.
 */
#include "batch_plan.h"

#include <filesystem>
#include <set>
#include <system_error>

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>

#include "mesh_files.h"

namespace fs = std::filesystem;

namespace varnel {
namespace host {
namespace {

std::string output_extension(const std::string& input,
                             const std::string& format) {
  if (!format.empty()) {
    absl::string_view given = format;
    // One leading dot is dropped, so ".obj" and "obj" both give "obj".
    absl::ConsumePrefix(&given, ".");
    return std::string(given);
  }
  const auto own = format_from_path(input);
  if (own && is_writable(*own)) {
    return std::string(extension_of(*own));
  }
  return "ply";  // OFF and unknown extensions
}

// Gives different spellings of a path one form to compare. The weak variant also accepts a path
// whose last parts do not exist yet, as an output's usually do not.
std::string resolved(const fs::path& path) {
  std::error_code ignored;
  return fs::weakly_canonical(fs::absolute(path), ignored).string();
}

}  // namespace

std::string batch_staging_folder(const std::string& output_dir) {
  return (fs::path(output_dir) / ".plenth-staging").string();
}

std::vector<BatchTarget> plan_batch(const std::vector<std::string>& inputs,
                                    const std::string& output_dir,
                                    const std::string& format,
                                    const std::string& workdir) {
  std::set<std::string> input_files;
  for (const std::string& input : inputs) {
    input_files.insert(resolved(input));
  }
  const fs::path dir(output_dir);
  const fs::path staging = batch_staging_folder(output_dir);
  std::set<std::string> taken;  // output file names
  std::vector<BatchTarget> targets;
  for (const std::string& input : inputs) {
    std::string stem = fs::path(input).stem().string();
    if (stem.empty() || stem == "." || stem == "..") {
      stem = "mesh";
    }
    const std::string extension = output_extension(input, format);
    std::string file = absl::StrCat(stem, ".", extension);
    // For inputs a/x.ply and b/x.ply the names are x.ply and x-2.ply. If the output folder is a
    // itself, x.ply is an input file, so they become x-2.ply and x-3.ply.
    for (int k = 2;
         taken.count(file) != 0 || input_files.count(resolved(dir / file)) != 0;
         ++k) {
      file = absl::StrCat(stem, "-", k, ".", extension);
    }
    taken.insert(file);
    BatchTarget target;
    target.input = input;
    target.output = (dir / file).string();
    if (!workdir.empty()) {
      target.workdir = (fs::path(workdir) / file).string();
    }
    target.staging = (staging / file).string();
    // its final name: what it writes beside it is named after it
    target.staged = (staging / file / file).string();
    targets.push_back(std::move(target));
  }
  return targets;
}

}  // namespace host
}  // namespace varnel
