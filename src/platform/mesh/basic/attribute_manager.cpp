/*
 * Keeps shared handles to attributes by name and passes each change of the element count on to all
 * of them. The count is stored here as well, so an attribute registered later starts at the same
 * size as the others. Lookups of an unknown name give null or false, and deleting one does
 * nothing.
 */
#include "platform/mesh/basic/attribute_manager.h"

#include <algorithm>

namespace varnel {

std::shared_ptr<AttributeBase> AttributeManager::find_attribute_base(
    absl::string_view name) const {
  const auto it = attributes_.find(name);
  if (it == attributes_.end()) {
    return nullptr;
  }
  return it->second;
}

void AttributeManager::register_attribute(
    std::shared_ptr<AttributeBase> attribute, absl::string_view name) {
  tarnic_check(attribute != nullptr,
               "[AttributeManager::register_attribute] No attribute given for "
               "name \"",
               name, "\"");
  // Sized before it enters the map: if this throws, an earlier attribute of that name stays
  // registered.
  attribute->resize(nb_elements_);
  attributes_[std::string(name)] = std::move(attribute);
}

void AttributeManager::delete_attribute(absl::string_view name) {
  const auto it = attributes_.find(name);
  if (it != attributes_.end()) {
    attributes_.erase(it);
  }
}

bool AttributeManager::attribute_exists(absl::string_view name) const {
  return attributes_.contains(name);
}

std::vector<std::string> AttributeManager::attribute_names() const {
  std::vector<std::string> names;
  names.reserve(attributes_.size());
  for (const auto& entry : attributes_) {
    names.push_back(entry.first);
  }
  // The hash map's iteration order is unspecified; sorting gives callers a repeatable list.
  std::sort(names.begin(), names.end());
  return names;
}

void AttributeManager::resize(index_t nb_elements) {
  nb_elements_ = nb_elements;
  for (auto& entry : attributes_) {
    entry.second->resize(nb_elements);
  }
}

void AttributeManager::compact(const std::vector<index_t>& old_to_new,
                               index_t new_size) {
  // new_size must match the number of kept entries in old_to_new, since both are passed on
  // unchecked.
  nb_elements_ = new_size;
  for (auto& entry : attributes_) {
    entry.second->compact(old_to_new, new_size);
  }
}

}  // namespace varnel
