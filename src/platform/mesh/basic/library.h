#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/mesh/basic/basic_export.h"
#include "platform/mesh/basic/singleton.h"

namespace varnel {

/// Base of every library object kept in the Singleton registry.
///
/// call_initialize runs the object's do_initialize once per object: the
/// first call runs it, later calls only return. A do_initialize that throws
/// counts as not run, so the next call tries again. Concurrent calls wait
/// for the one that runs it; do_initialize must not call it again on the
/// same object.
class TARNIC_BASIC_API Library : public Singleton {
 public:
  ~Library() override = default;

  /// The name given to the first successful call_initialize; empty before.
  std::string name() const;
  bool is_initialized() const { return initialized_.load(); }

 protected:
  Library() = default;

  void call_initialize(const char* name);

 private:
  virtual void do_initialize() = 0;

  mutable std::mutex mutex_;
  std::atomic<bool> initialized_{false};
  std::string name_;
};

}  // namespace varnel
