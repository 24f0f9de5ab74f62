/*
 * Checks the process-wide Logger: its level filter, its listeners, and the delivery of messages
 * from several threads at once.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/logger.h"

namespace varnel {
namespace {

TEST(Logger, DebugShowsOnlyWhenAskedFor) {
  EXPECT_EQ(Logger::level(), Logger::Level::info);
  std::vector<std::string> seen;
  Logger::set_console_output(false);
  // The listener writes into seen by reference, so it has to be removed before seen goes out of
  // scope.
  const int handle =
      Logger::add_listener([&seen](Logger::Level, absl::string_view text) {
        seen.emplace_back(text);
      });
  Logger::debug("hidden ", 1);
  Logger::info("shown ", 2);
  Logger::set_level(Logger::Level::debug);
  Logger::debug("now shown ", 3u);
  // Level and console output are shared by the whole process, so both are put back for the tests
  // that follow.
  Logger::set_level(Logger::Level::info);
  Logger::remove_listener(handle);
  Logger::info("after removal");
  Logger::set_console_output(true);
  EXPECT_EQ(seen, (std::vector<std::string>{"shown 2", "now shown 3"}));
}

TEST(Logger, ConcurrentMessagesAllArriveWhole) {
  fixtures::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        Logger::debug("thread ", t, " message ", i);
      }
    });
  }
  for (auto& thread : threads) {
    // 8 threads with 500 messages each make 4000. They are joined first so that none is still
    // writing while the messages are read.
    thread.join();
  }
  ASSERT_EQ(capture.messages().size(), 4000u);
  for (const auto& message : capture.messages()) {
    EXPECT_EQ(message.rfind("thread ", 0), 0u);
  }
}

}  // namespace
}  // namespace varnel
