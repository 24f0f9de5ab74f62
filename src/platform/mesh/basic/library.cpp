#include "platform/mesh/basic/library.h"

#include "platform/mesh/basic/logger.h"

namespace varnel {

std::string Library::name() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return name_;
}

void Library::call_initialize(const char* name) {
  // a plain mutex rather than std::call_once: a throwing hook must leave the
  // object retryable on every platform
  std::lock_guard<std::mutex> guard(mutex_);
  if (initialized_.load()) {
    return;
  }
  do_initialize();
  name_ = (name != nullptr) ? name : "";
  initialized_.store(true);
  Logger::debug("library ", name_, " initialized");
}

}  // namespace varnel
