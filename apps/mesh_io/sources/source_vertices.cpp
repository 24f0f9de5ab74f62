/*
 * Traces each vertex of a simplified surface back to an input vertex. The AttributeSources
 * constructor copies the input's positions and numbers its vertices through an attribute; later,
 * resolve reads those numbers back and compares each live vertex's position with the stored one.
 * Where the two differ, the number is replaced by that of an input vertex at exactly the new
 * position. The constructor therefore has to run before the surface is changed, and the surface
 * given to resolve must still carry the attribute.
 */
#include "sources/source_vertices.h"

#include <absl/container/flat_hash_map.h>

#include "files/file_problem.h"
#include "platform/mesh/basic/variable_attribute.h"
#include "weld/position_hash.h"

namespace varnel {
namespace host {
namespace {

using Position = std::array<double, 3>;

// Has to agree with the array's ==, under which -0 and 0 are equal: two equal positions need the
// same hash, or the lookup in resolve misses.
struct PositionHash {
  std::size_t operator()(const Position& p) const { return position_hash(p); }
};

std::shared_ptr<VariableAttribute<index_t>> find_sources(
    const TriangulatedSurface<3>& surface) {
  auto attribute = std::dynamic_pointer_cast<VariableAttribute<index_t>>(
      surface.vertex_attribute_manager().find_attribute_base(
          kSourceVertexAttribute));
  if (!attribute) {
    fail("the surface has no \"", kSourceVertexAttribute,
         "\" vertex attribute");
  }
  return attribute;
}

}  // namespace

void attach_source_vertices(TriangulatedSurface<3>& surface) {
  auto sources =
      surface.vertex_attribute_manager()
          .find_or_create_attribute<VariableAttribute, index_t>(
              kSourceVertexAttribute, NO_ID, AttributeProperties{true, false});
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    sources->set_value(v, v);
  }
}

std::vector<index_t> source_vertices(const TriangulatedSurface<3>& surface) {
  const auto sources = find_sources(surface);
  std::vector<index_t> result;
  result.reserve(surface.nb_active_vertices());
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      result.push_back(sources->value(v));
    }
  }
  return result;
}

AttributeSources::AttributeSources(TriangulatedSurface<3>& input) {
  positions_.reserve(input.nb_vertices());
  for (index_t v = 0; v < input.nb_vertices(); ++v) {
    positions_.push_back(input.point(v).values());
  }
  attach_source_vertices(input);
}

std::vector<index_t> AttributeSources::resolve(
    const TriangulatedSurface<3>& result) const {
  std::vector<index_t> sources = source_vertices(result);
  nb_moved_ = 0;
  // built only when some vertex moved: most runs have none or a few
  absl::flat_hash_map<Position, index_t, PositionHash> at_position;
  index_t live = 0;
  for (index_t v = 0; v < result.nb_vertices(); ++v) {
    if (result.is_vertex_removed(v)) {
      continue;
    }
    // The list holds entries for live vertices only, so it has its own counter. Being a reference,
    // an assignment to `source` changes the returned list.
    index_t& source = sources[live++];
    // Has to come before positions_ is indexed below.
    if (source >= positions_.size()) {
      fail("vertex ", v, " names source vertex ", source, ", out of range (",
           positions_.size(), " input vertices)");
    }
    const Position& p = result.point(v).values();
    if (positions_[source] == p) {
      continue;
    }
    // Emptiness doubles as the "not built yet" mark. It works because positions_ can't be empty
    // here: `source` has just been found below its size.
    if (at_position.empty()) {
      at_position.reserve(positions_.size());
      for (index_t i = 0; i < positions_.size(); ++i) {
        at_position.emplace(positions_[i], i);  // the first one at a position
      }
    }
    const auto found = at_position.find(p);
    if (found == at_position.end()) {
      fail("vertex ", v, " is at no input vertex's position");
    }
    source = found->second;
    ++nb_moved_;
  }
  return sources;
}

}  // namespace host
}  // namespace varnel
