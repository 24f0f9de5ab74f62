/*
 * Pairs surface addresses with index pointers in one locked list, scanned from the back, so the
 * latest attachment answers until its detach uncovers an earlier one.
 */
#include "platform/modifier/self_intersection/surface_registry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace varnel {
namespace {

// surfaces and the indexes their modifiers keep, the latest last: a
// handful at a time
struct Attachments {
  std::mutex mutex;
  std::vector<std::pair<const SurfaceMesh<3>*, SurfaceIndexes>> list;
};

Attachments& attachments() {
  // so a static object whose destructor runs at exit can still take the lock
  static Attachments* const instance = new Attachments;  // never destroyed
  return *instance;
}

}  // namespace

SurfaceIndexes find_surface_indexes(const SurfaceMesh<3>& surface) {
  Attachments& all = attachments();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (auto it = all.list.rbegin(); it != all.list.rend(); ++it) {
    if (it->first == &surface) {
      // a copy of the pointers: the lock does not cover the indexes themselves once this returns
      return it->second;
    }
  }
  return {};
}

void attach_surface_indexes(const SurfaceMesh<3>& surface,
                            const SurfaceIndexes& indexes) {
  Attachments& all = attachments();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.list.emplace_back(&surface, indexes);
}

void detach_surface_indexes(const SurfaceMesh<3>& surface,
                            const SurfaceIndexes& indexes) {
  Attachments& all = attachments();
  std::lock_guard<std::mutex> lock(all.mutex);
  // matched by the indexes too: with A then B attached to one surface, detaching A leaves B's
  // entry, and an absent pair changes nothing
  const auto found = std::find(all.list.begin(), all.list.end(),
                               std::make_pair(&surface, indexes));
  if (found != all.list.end()) {
    all.list.erase(found);
  }
}

}  // namespace varnel
