/*
 * Turns benchmark arguments into surface recipes and gives a benchmark a temporary working
 * directory. Bad arguments end the process with exit code 2.
 */
#include "bench_surfaces.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_replace.h>

namespace varnel {
namespace bench {

// Drops the colon, so "sphere:64" becomes "sphere64".
std::string SurfaceRecipe::name() const {
  return absl::StrReplaceAll(word, {{":", ""}});
}

std::unique_ptr<TriangulatedSurface<3>> SurfaceRecipe::make() const {
  return make_generated_surface(input);
}

std::vector<SurfaceRecipe> parse_surfaces(
    int argc, char** argv, const std::vector<index_t>& defaults) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    for (const index_t n : defaults) {
      words.push_back(std::to_string(n));
    }
  }
  std::vector<SurfaceRecipe> recipes;
  for (std::string& word : words) {
    index_t resolution = 0;
    // A bare number is shorthand for a sphere, so "64" becomes "sphere:64"; the defaults take this
    // route too.
    if (absl::SimpleAtoi(word, &resolution)) {
      word = absl::StrCat("sphere:", word);
    }
    try {
      recipes.push_back({parse_input(word), word});
      // File inputs parse correctly but are refused here, through the same catch as a parse error.
      if (recipes.back().input.kind == InputRecipe::Kind::off) {
        throw std::runtime_error(
            absl::StrCat("mesh '", word, "': only bench/compare reads files"));
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::exit(2);
    }
  }
  return recipes;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "plenth-bench-XXXXXX").string();
  // mkdtemp fills in the X's in place. If it fails, path_ stays empty and the destructor does
  // nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return;
  }
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  if (!path_.empty()) {
    // Steps out of the directory before deleting it, so the process is not left in a removed one.
    std::filesystem::current_path("/");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace bench
}  // namespace varnel
