#pragma once

#include <typeinfo>
#include <vector>

#include "platform/mesh/basic/basic_export.h"
#include "platform/mesh/basic/common.h"

namespace varnel {

/// How editing operations may treat an attribute's values.
struct AttributeProperties {
  AttributeProperties() = default;
  AttributeProperties(bool is_assignable, bool is_interpolable)
      : assignable(is_assignable), interpolable(is_interpolable) {}

  /// Values may be copied from one element to another.
  bool assignable{false};
  /// Values may be blended when elements are merged or split.
  bool interpolable{false};
};

/// Type-erased per-element attribute, owned by shared handles (the manager
/// holds one under the attribute's name).
class TARNIC_BASIC_API AttributeBase {
 public:
  virtual ~AttributeBase() = default;

  AttributeBase(const AttributeBase&) = delete;
  AttributeBase& operator=(const AttributeBase&) = delete;

  const AttributeProperties& properties() const { return properties_; }
  void set_properties(const AttributeProperties& properties) {
    properties_ = properties;
  }

  /// Number of stored values; always the manager's element count once
  /// registered.
  virtual index_t nb_elements() const = 0;

  /// Identity of the stored value type.
  virtual const std::type_info& value_type() const = 0;

 protected:
  explicit AttributeBase(const AttributeProperties& properties)
      : properties_(properties) {}

 private:
  friend class AttributeManager;

  // new elements take the default value
  virtual void resize(index_t size) = 0;
  // keeps the elements whose old_to_new entry is not NO_ID, at that index
  virtual void compact(const std::vector<index_t>& old_to_new,
                       index_t new_size) = 0;

  AttributeProperties properties_;
};

}  // namespace varnel
