#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>

namespace varnel {
namespace host {

/// What is wrong with a file, without its name: thrown by the readers and
/// writers, and turned into InputError or OutputError by load_surface and
/// save_surface, which know the path.
class FileProblem : public std::runtime_error {
 public:
  explicit FileProblem(const std::string& problem)
      : std::runtime_error(problem) {}
};

/// Throws a FileProblem whose text joins the pieces.
template <typename... Args>
[[noreturn]] void fail(const Args&... pieces) {
  throw FileProblem(absl::StrCat(pieces...));
}

/// Runs the action and answers its result, turning any failure into an
/// Error (InputError or OutputError) that names the path: the problem, or
/// `no_memory` when memory ran out.
template <typename Error, typename Action>
auto naming_the_file(const std::string& path, absl::string_view no_memory,
                     const Action& action) -> decltype(action()) {
  try {
    return action();
  } catch (const FileProblem& problem) {
    throw Error(path, problem.what());
  } catch (const std::bad_alloc&) {
    throw Error(path, no_memory);
  } catch (const std::exception& error) {
    // a library failing in a way it does not document still names the file
    throw Error(path, error.what());
  }
}

}  // namespace host
}  // namespace varnel
