#include "platform/mesh/basic/singleton.h"

#include <typeindex>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace varnel {
namespace {

struct Registry {
  absl::flat_hash_map<std::type_index, std::unique_ptr<Singleton>> entries;
  // replaced entries: kept so that earlier references stay valid
  std::vector<std::unique_ptr<Singleton>> retired;
};

Registry& registry() {
  // never destroyed: registered objects may come from modules unloaded
  // before static destruction, whose destructors can no longer run
  static Registry* instance = new Registry();
  return *instance;
}

}  // namespace

std::mutex& Singleton::lock() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

Singleton* Singleton::instance(const std::type_info& type) {
  auto& entries = registry().entries;
  const auto it = entries.find(std::type_index(type));
  return it == entries.end() ? nullptr : it->second.get();
}

void Singleton::set_instance(const std::type_info& type,
                             std::unique_ptr<Singleton> object) {
  auto& slot = registry().entries[std::type_index(type)];
  if (slot) {
    registry().retired.push_back(std::move(slot));
  }
  slot = std::move(object);
}

}  // namespace varnel
