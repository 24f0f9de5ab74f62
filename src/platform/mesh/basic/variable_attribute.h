#pragma once

#include <utility>
#include <vector>

#include "platform/mesh/basic/attribute.h"
#include "platform/mesh/basic/basic_export.h"

// a class template's users instantiate it themselves: on Windows it takes no
// import mark, under which they would look for a vtable that no DLL emits;
// elsewhere the visibility mark keeps one typeinfo across the libraries
#ifdef _WIN32
#define TARNIC_BASIC_TEMPLATE_API
#else
#define TARNIC_BASIC_TEMPLATE_API TARNIC_BASIC_API
#endif

namespace varnel {

/// One stored value per element, with a default for new elements.
template <typename T>
class TARNIC_BASIC_TEMPLATE_API VariableAttribute final : public AttributeBase {
 public:
  explicit VariableAttribute(T default_value,
                             const AttributeProperties& properties = {})
      : AttributeBase(properties), default_value_(std::move(default_value)) {}

  // The index is not checked and must be below nb_elements(). The reference lasts only until the
  // next resize or compaction.
  const T& value(index_t element) const { return values_[element]; }
  void set_value(index_t element, T value) {
    values_[element] = std::move(value);
  }
  const T& default_value() const { return default_value_; }

  index_t nb_elements() const override {
    return static_cast<index_t>(values_.size());
  }
  const std::type_info& value_type() const override { return typeid(T); }

 private:
  // The default fills only added slots; existing values stay, and shrinking drops the tail.
  void resize(index_t size) override { values_.resize(size, default_value_); }

  void compact(const std::vector<index_t>& old_to_new,
               index_t new_size) override {
    // old_to_new is increasing on kept elements, so moving forward is safe
    for (index_t old = 0; old < old_to_new.size() && old < values_.size();
         ++old) {
      const index_t target = old_to_new[old];
      // Skipping target == old avoids moving a value onto itself. With values a, b, c and
      // old_to_new 0, NO_ID, 1, c moves to index 1 and the resize to 2 leaves a, c.
      if (target != NO_ID && target != old) {
        values_[target] = std::move(values_[old]);
      }
    }
    values_.resize(new_size, default_value_);
  }

  T default_value_;
  std::vector<T> values_;
};

}  // namespace varnel
