/*
 * Turns a command-line word into a mesh in two stages: the word is first parsed into a recipe,
 * with its values checked, and only then is the recipe generated or its file loaded. Generated
 * kinds come from one generator or from two nested spheres, files from the host's reader with
 * optional subdivision. The recipe's offset is added last, on plain arrays, so a moved surface has
 * to be rebuilt from them.
 */
#include "input_mesh.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_split.h>

#include "built_surface.h"
#include "files/file_problem.h"
#include "files/input_file.h"
#include "mesh_files.h"
#include "mesh_readers.h"
#include "midpoint_subdivision.h"
#include "platform/mesh/surface/surface_generators.h"

namespace varnel {
namespace bench {
namespace {

[[noreturn]] void fail(absl::string_view word, absl::string_view why) {
  throw std::runtime_error(absl::StrCat("mesh '", word, "': ", why));
}

// Zero is refused along with text that is not a number or does not fit, so later code may divide
// by the result and use 0 to mean that no count was given.
index_t to_index(absl::string_view word, absl::string_view value) {
  index_t result = 0;
  if (!absl::SimpleAtoi(value, &result) || result == 0) {
    fail(word, absl::StrCat("'", value, "' is not a positive count"));
  }
  return result;
}

// read as the host reads it, but neither welded nor cut as the host cuts
// polygons: the tools get the file's own vertices, in its order, and each
// polygon as a fan from its first corner
MeshArrays read_off_file(const std::string& path) {
  return host::naming_the_file<
      host::InputError>(path, "not enough memory to load it", [&] {
    const host::RawMesh raw = host::read_off(host::read_input_file(path));
    MeshArrays mesh;
    mesh.points = raw.points();
    for (std::size_t p = 0; p < raw.nb_polygons(); ++p) {
      const auto corners = raw.polygon(p);
      // Corners 0 1 2 3 4 give the triangles 0 1 2, 0 2 3 and 0 3 4. Writing the bound as c + 1
      // keeps it from wrapping on an empty polygon, and fewer than three corners give no triangle.
      for (std::size_t c = 1; c + 1 < corners.size(); ++c) {
        mesh.triangles.push_back({{corners[0], corners[c], corners[c + 1]}});
      }
    }
    return mesh;
  });
}

// every point moved by the recipe's offset
void move(MeshArrays& mesh, const InputRecipe& recipe) {
  for (auto& point : mesh.points) {
    for (int c = 0; c < 3; ++c) {
      point[c] += recipe.offset[c];
    }
  }
}

// two cube spheres of radii 4 and 3.995, the inner one turned inside out
MeshArrays nested_shells(index_t resolution) {
  const MeshArrays sphere = live_arrays(*create_cube_sphere(resolution));
  MeshArrays shells;
  for (const double radius : {4., 3.995}) {
    // The second shell's corners are shifted by the number of points already stored, so the two
    // shells share no vertex.
    const auto first = static_cast<index_t>(shells.points.size());
    for (const auto& p : sphere.points) {
      shells.points.push_back({{radius * p[0], radius * p[1], radius * p[2]}});
    }
    for (const auto& t : sphere.triangles) {
      // Swapping the last two corners reverses a triangle's orientation, which turns the inner
      // shell inside out. The comparison with 4. is exact because the radius comes straight from
      // the list above.
      shells.triangles.push_back(
          radius == 4. ? std::array<index_t, 3>{{first + t[0], first + t[1],
                                                 first + t[2]}}
                       : std::array<index_t, 3>{
                             {first + t[0], first + t[2], first + t[1]}});
    }
  }
  return shells;
}

// An offset typed as @0,0,0 counts as not moved.
bool is_moved(const InputRecipe& recipe) {
  return recipe.offset != std::array<double, 3>{{0., 0., 0.}};
}

// a generator's surface, where the generator puts it
std::unique_ptr<TriangulatedSurface<3>> made_in_place(
    const InputRecipe& recipe) {
  // The recipe's offset is not applied here; callers must do it or check that there is none.
  // Shells and files leave the switch and reach the throw.
  switch (recipe.kind) {
    case InputRecipe::Kind::sphere:
      return create_cube_sphere(recipe.n);
    case InputRecipe::Kind::box:
      return create_rounded_box(recipe.n, recipe.parameter);
    case InputRecipe::Kind::torus:
      return create_torus(recipe.n, recipe.m, 1., 0.3);
    case InputRecipe::Kind::sheet:
      return create_noisy_sheet(recipe.n, recipe.n, recipe.parameter, 1);
    case InputRecipe::Kind::shells:
    case InputRecipe::Kind::off:
      break;
  }
  throw std::runtime_error(
      absl::StrCat("mesh '", recipe.name, "': not made by one generator"));
}

// the generated mesh as arrays, moved
MeshArrays generated_mesh(const InputRecipe& recipe) {
  // Refused here so that a file recipe never reaches the generators, whether or not it carries an
  // offset.
  if (recipe.kind == InputRecipe::Kind::off) {
    throw std::runtime_error(absl::StrCat(
        "mesh '", recipe.name, "': a file, not a generated surface"));
  }
  MeshArrays mesh = recipe.kind == InputRecipe::Kind::shells
                        ? nested_shells(recipe.n)
                        : live_arrays(*made_in_place(recipe));
  move(mesh, recipe);
  return mesh;
}

}  // namespace

InputRecipe parse_input(absl::string_view whole) {
  // the offset last, after an '@'
  absl::string_view word = whole;
  std::array<double, 3> offset{{0., 0., 0.}};
  const std::size_t at = whole.rfind('@');
  if (at != absl::string_view::npos) {
    word = whole.substr(0, at);
    const std::vector<absl::string_view> coordinates =
        absl::StrSplit(whole.substr(at + 1), ',');
    // SimpleAtod accepts words such as inf and nan, so finiteness is tested separately.
    if (coordinates.size() != 3 ||
        !absl::SimpleAtod(coordinates[0], &offset[0]) ||
        !absl::SimpleAtod(coordinates[1], &offset[1]) ||
        !absl::SimpleAtod(coordinates[2], &offset[2]) ||
        !std::isfinite(offset[0]) || !std::isfinite(offset[1]) ||
        !std::isfinite(offset[2])) {
      fail(whole, "the offset after '@' is not X,Y,Z");
    }
  }
  const std::vector<absl::string_view> fields = absl::StrSplit(word, ':');
  const absl::string_view kind = fields[0];
  // The bounds count the values after the kind, hence the + 1: a box with bounds 1 and 2 has two
  // or three fields in all.
  const auto expect_nb_fields = [&](std::size_t least, std::size_t most) {
    if (fields.size() < least + 1 || fields.size() > most + 1) {
      fail(word, "wrong number of values");
    }
  };
  InputRecipe recipe;
  if (kind == "sphere") {
    expect_nb_fields(1, 1);
    recipe.kind = InputRecipe::Kind::sphere;
    recipe.n = to_index(word, fields[1]);
    recipe.name = absl::StrCat("cube sphere ", fields[1]);
  } else if (kind == "box") {
    expect_nb_fields(1, 2);
    recipe.kind = InputRecipe::Kind::box;
    // The default stands unless a third field overwrites it.
    recipe.parameter = 0.25;
    if (fields.size() == 3 && !absl::SimpleAtod(fields[2], &recipe.parameter)) {
      fail(word, "bad radius");
    }
    recipe.n = to_index(word, fields[1]);
    recipe.name = absl::StrCat("rounded box ", fields[1]);
  } else if (kind == "torus") {
    expect_nb_fields(2, 2);
    recipe.kind = InputRecipe::Kind::torus;
    recipe.n = to_index(word, fields[1]);
    recipe.m = to_index(word, fields[2]);
    recipe.name = absl::StrCat("torus ", fields[1], "x", fields[2]);
  } else if (kind == "sheet") {
    expect_nb_fields(1, 2);
    recipe.kind = InputRecipe::Kind::sheet;
    // Read before the noise, whose default divides by it: 224 squares give 0.001 and 448 give
    // 0.0005. A zero has already thrown.
    recipe.n = to_index(word, fields[1]);
    // by default the noise keeps the ratio to the square size of the tests'
    // 224 × 224 sheet (noise 0.001), so that finer sheets are not rougher
    recipe.parameter = 0.224 / recipe.n;
    if (fields.size() == 3 && !absl::SimpleAtod(fields[2], &recipe.parameter)) {
      fail(word, "bad noise");
    }
    recipe.name = absl::StrFormat("noisy sheet %dx%d, noise %.2g", recipe.n,
                                  recipe.n, recipe.parameter);
  } else if (kind == "shells") {
    expect_nb_fields(1, 1);
    recipe.kind = InputRecipe::Kind::shells;
    recipe.n = to_index(word, fields[1]);
    recipe.name = absl::StrCat("nested shells ", fields[1]);
  } else if (kind == "off") {
    expect_nb_fields(1, 2);
    recipe.kind = InputRecipe::Kind::off;
    recipe.path = std::string(fields[1]);
    if (fields.size() == 3) {
      // Stays 0 when the field is missing, which later means no subdivision; a typed 0 is
      // rejected.
      recipe.nb_triangles = to_index(word, fields[2]);
    }
    recipe.name = std::filesystem::path(recipe.path).stem().string();
  } else {
    fail(word, "unknown kind (sphere, box, torus, sheet, shells or off)");
  }
  recipe.offset = offset;
  // Tests for the '@' and not for a non-zero offset, so even @0,0,0 shows in the name.
  if (at != absl::string_view::npos) {
    absl::StrAppend(&recipe.name, " at (", whole.substr(at + 1), ")");
  }
  return recipe;
}

std::unique_ptr<TriangulatedSurface<3>> make_generated_surface(
    const InputRecipe& recipe) {
  // These two cases exist only as arrays and are built into a surface from them. Otherwise the
  // generator's own surface is handed out directly, without a round trip through arrays. A file
  // recipe throws on either path.
  if (recipe.kind == InputRecipe::Kind::shells || is_moved(recipe)) {
    return to_surface(generated_mesh(recipe)).surface;
  }
  return made_in_place(recipe);
}

InputMesh make_input_mesh(absl::string_view word) {
  const InputRecipe recipe = parse_input(word);
  InputMesh input;
  input.name = recipe.name;
  // Generated meshes come back already moved, so they must return before the move at the end,
  // which would shift them twice.
  if (recipe.kind != InputRecipe::Kind::off) {
    input.mesh = generated_mesh(recipe);
    return input;
  }
  input.mesh = read_off_file(recipe.path);
  if (recipe.nb_triangles != 0) {
    const std::size_t nb_levels =
        refine_to_about(input.mesh, recipe.nb_triangles);
    // Each level multiplies the triangles by four, so the factor is 4 to the power of the levels,
    // written as a shift: two levels give 1 << 4, shown as x16. With no level the name stays as it
    // is.
    if (nb_levels > 0) {
      absl::StrAppend(&input.name, " x", std::size_t{1} << (2 * nb_levels));
    }
  }
  // After the subdivision, so the midpoints are computed in the file's own coordinates.
  move(input.mesh, recipe);
  return input;
}

}  // namespace bench
}  // namespace varnel
