// Bytes as a native surface file. The loader either refuses them with
// TarnicException or answers a sound surface; saving that surface again
// writes the very same bytes, as the format has one encoding per surface.
#include <cstddef>
#include <cstdint>
#include <string>

#include <absl/strings/str_cat.h>

#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/triangulated_surface_io.h"
#include "support.h"

namespace {

const std::string& input_path() {
  static const std::string path =
      varnel::fuzz::scratch_directory() + "/input.tn_tsf3d";
  return path;
}

const std::string& saved_path() {
  static const std::string path =
      varnel::fuzz::scratch_directory() + "/saved.tn_tsf3d";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace varnel;
  fuzz::write_file(input_path(), data, size);
  std::unique_ptr<TriangulatedSurface<3>> surface;
  try {
    surface = load_triangulated_surface(input_path());
  } catch (const TarnicException& error) {
    const std::string message = error.what();
    if (message.rfind("[load_triangulated_surface] Cannot load ", 0) != 0) {
      fuzz::fail(
          absl::StrCat("refusal without the loader's prefix: ", message));
    }
    return 0;
  }
  fuzz::expect_sound(*surface, "the loaded surface");
  if (surface->nb_active_vertices() != surface->nb_vertices() ||
      surface->nb_active_polygons() != surface->nb_polygons()) {
    fuzz::fail("the loaded surface holds removed elements");
  }
  save_triangulated_surface(*surface, saved_path());
  const std::string saved = fuzz::read_file(saved_path());
  if (saved != std::string(reinterpret_cast<const char*>(data), size)) {
    fuzz::fail(absl::StrCat("saving the loaded surface wrote ", saved.size(),
                            " other bytes than the ", size, " loaded"));
  }
  return 0;
}
