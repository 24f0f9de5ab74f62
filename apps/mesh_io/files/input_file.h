#pragma once

#include <cstdint>
#include <string>

namespace varnel {
namespace host {

/// Checks that the path names a regular, readable, non-empty file; answers
/// its size. Throws FileProblem otherwise ("No such file or directory", "it
/// is a directory", "cannot open it: Permission denied", ...).
std::uint64_t check_input_file(const std::string& path);

/// The whole content of the file, after check_input_file.
std::string read_input_file(const std::string& path);

}  // namespace host
}  // namespace varnel
