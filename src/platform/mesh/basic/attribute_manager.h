#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include "platform/mesh/basic/attribute.h"
#include "platform/mesh/basic/basic_export.h"
#include "platform/mesh/basic/tarnic_exception.h"

namespace varnel {

/// Named attributes of one kind of element (e.g. the vertices of a surface).
/// Every registered attribute holds exactly one value per element: the
/// manager resizes them all when elements are added or compacted away.
class TARNIC_BASIC_API AttributeManager {
 public:
  AttributeManager() = default;
  AttributeManager(const AttributeManager&) = delete;
  AttributeManager& operator=(const AttributeManager&) = delete;

  /// The attribute registered under the name, or null.
  std::shared_ptr<AttributeBase> find_attribute_base(
      absl::string_view name) const;

  /// Registers the attribute under the name (replacing any earlier one) and
  /// sizes it to the element count.
  void register_attribute(std::shared_ptr<AttributeBase> attribute,
                          absl::string_view name);

  /// The attribute of that name if it has this storage and value type; a new
  /// one registered under the name if none exists. Throws TarnicException when
  /// one of another storage or value type is registered under the name.
  template <template <typename> class Storage, typename T>
  std::shared_ptr<Storage<T>> find_or_create_attribute(
      absl::string_view name, T default_value,
      const AttributeProperties& properties = {}) {
    auto base = find_attribute_base(name);
    auto typed = std::dynamic_pointer_cast<Storage<T>>(base);
    if (typed) {
      return typed;
    }
    if (base && base.use_count() > 1) {
      throw TarnicException(
          "[AttributeManager::find_or_create_attribute] Do not instantiate an "
          "attribute if an instantiated attribute of the same name with "
          "different storage already exists.");
    }
    auto created =
        std::make_shared<Storage<T>>(std::move(default_value), properties);
    register_attribute(created, name);
    return created;
  }

  /// Unregisters the attribute; other holders keep it alive.
  void delete_attribute(absl::string_view name);

  bool attribute_exists(absl::string_view name) const;
  std::vector<std::string> attribute_names() const;

  index_t nb_elements() const { return nb_elements_; }

  /// Element-count changes, for the mesh's builders.
  void resize(index_t nb_elements);
  /// Keeps the elements whose entry is not NO_ID, renumbered to that entry.
  void compact(const std::vector<index_t>& old_to_new, index_t new_size);

 private:
  index_t nb_elements_{0};
  absl::flat_hash_map<std::string, std::shared_ptr<AttributeBase>> attributes_;
};

}  // namespace varnel
