#include <absl/strings/str_cat.h>
#include <absl/strings/str_replace.h>

#include "mesh_files.h"

namespace varnel {
namespace host {
namespace {

// a message stays on one line whatever a library put in it
std::string one_line(absl::string_view text) {
  return absl::StrReplaceAll(text, {{"\r\n", " "}, {"\n", " "}, {"\r", " "}});
}

}  // namespace

FileError::FileError(absl::string_view verb, absl::string_view path,
                     absl::string_view problem)
    : std::runtime_error(one_line(
          absl::StrCat("cannot ", verb, " \"", path, "\": ", problem))),
      path_(path),
      problem_(one_line(problem)) {}

}  // namespace host
}  // namespace varnel
