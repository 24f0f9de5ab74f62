#include "bench_surfaces.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/mesh/surface/surface_generators.h"

namespace varnel {
namespace bench {

std::string SurfaceSpec::name() const {
  return (sheet ? "sheet" : "sphere") + std::to_string(n);
}

std::unique_ptr<TriangulatedSurface<3>> SurfaceSpec::make() const {
  return sheet ? create_noisy_sheet(n, n, 0.224 / n, 1) : create_cube_sphere(n);
}

std::vector<SurfaceSpec> parse_surfaces(int argc, char** argv,
                                        const std::vector<index_t>& defaults) {
  std::vector<SurfaceSpec> specs;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("sheet:", 0) == 0) {
      specs.push_back({true, static_cast<index_t>(std::atoi(argv[i] + 6))});
    } else {
      specs.push_back({false, static_cast<index_t>(std::atoi(argv[i]))});
    }
  }
  if (specs.empty()) {
    for (const index_t n : defaults) {
      specs.push_back({false, n});
    }
  }
  return specs;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "plenth-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return;
  }
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  if (!path_.empty()) {
    std::filesystem::current_path("/");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace bench
}  // namespace varnel
