#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/modifier/brask_modifier_surface_library.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {

// reaches the registry's private lookup and store, as the tests need
class SingletonTestAccess {
 public:
  static Singleton* find(const std::type_info& type) {
    std::lock_guard<std::mutex> guard(Singleton::lock());
    return Singleton::instance(type);
  }
  static void store(const std::type_info& type,
                    std::unique_ptr<Singleton> object) {
    std::lock_guard<std::mutex> guard(Singleton::lock());
    Singleton::set_instance(type, std::move(object));
  }
};

namespace {

class Foreign : public Singleton {};

Singleton* registered() {
  return SingletonTestAccess::find(typeid(PlenthQEMProxyLibrary));
}

// one process, one registry: the cases run in this order in one test
TEST(PlenthQEMProxyLibraryRegistration, RegistersOnceAndInitializesEveryCall) {
  // nothing happens at load time
  ASSERT_EQ(registered(), nullptr);
  ASSERT_EQ(SingletonTestAccess::find(typeid(BraskModifierSurfaceLibrary)),
            nullptr);

  PlenthQEMProxyLibrary::initialize();
  auto* first = dynamic_cast<PlenthQEMProxyLibrary*>(registered());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->is_initialized());
  EXPECT_EQ(first->name(), "PlenthQEMProxy");
  auto* modifier = dynamic_cast<BraskModifierSurfaceLibrary*>(
      SingletonTestAccess::find(typeid(BraskModifierSurfaceLibrary)));
  ASSERT_NE(modifier, nullptr);
  EXPECT_TRUE(modifier->is_initialized());

  PlenthQEMProxyLibrary::initialize();
  EXPECT_EQ(registered(), first);

  // a foreign object under the class's identity gets replaced
  SingletonTestAccess::store(typeid(PlenthQEMProxyLibrary),
                             std::make_unique<Foreign>());
  PlenthQEMProxyLibrary::initialize();
  auto* replacement = dynamic_cast<PlenthQEMProxyLibrary*>(registered());
  ASSERT_NE(replacement, nullptr);
  EXPECT_NE(replacement, first);
  EXPECT_TRUE(replacement->is_initialized());
  // the earlier object stays alive for whoever still holds it
  EXPECT_EQ(first->name(), "PlenthQEMProxy");

  // concurrent calls leave one instance, reached by every thread
  SingletonTestAccess::store(typeid(PlenthQEMProxyLibrary), nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] { PlenthQEMProxyLibrary::initialize(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  auto* shared = dynamic_cast<PlenthQEMProxyLibrary*>(registered());
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->is_initialized());
  PlenthQEMProxyLibrary::initialize();
  EXPECT_EQ(registered(), shared);
}

}  // namespace
}  // namespace varnel
