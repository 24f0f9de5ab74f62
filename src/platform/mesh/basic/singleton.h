#pragma once

#include <memory>
#include <mutex>
#include <typeinfo>
#include "platform/mesh/basic/basic_export.h"

namespace varnel {

class SingletonTestAccess;

/// Process-wide registry of one object per class, keyed by the class's
/// run-time type identity. The registry owns what is stored in it for the
/// rest of the process; an entry that gets replaced is kept alive too, so
/// references handed out earlier never dangle.
class TARNIC_BASIC_API Singleton {
 public:
  virtual ~Singleton() = default;

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 protected:
  Singleton() = default;

  /// The registered object of class SingletonType, created and registered
  /// first when there is none or the entry under its identity is of another
  /// class. The registry mutex is held for the lookup and the store only.
  template <typename SingletonType>
  static SingletonType& instance() {
    std::lock_guard<std::mutex> guard(lock());
    auto* found = dynamic_cast<SingletonType*>(instance(typeid(SingletonType)));
    if (found == nullptr) {
      auto created = std::make_unique<SingletonType>();
      found = created.get();
      set_instance(typeid(SingletonType), std::move(created));
    }
    return *found;
  }

 private:
  friend class SingletonTestAccess;

  // one non-recursive mutex guards every lookup and store
  static std::mutex& lock();
  static Singleton* instance(const std::type_info& type);
  static void set_instance(const std::type_info& type,
                           std::unique_ptr<Singleton> object);
};

}  // namespace varnel
