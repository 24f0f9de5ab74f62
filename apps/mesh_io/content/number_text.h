#pragma once

#include <algorithm>
#include <charconv>
#include <string>

#include <absl/strings/string_view.h>

// Numbers in text files as the shortest text that reads back as the same
// double: text formats keep every value exactly.

namespace varnel {
namespace host {

/// The shortest text of the value.
inline std::string shortest_text(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + 32, value).ptr);
}

/// Appends the keyword (none when empty) and at most 16 numbers, separated
/// by spaces, then `end` ('\0': nothing).
inline void append_numbers(std::string& text, absl::string_view keyword,
                           const double* values, int count, char end = '\n') {
  // the longest double is 24 characters
  char buffer[16 * 26 + 40];
  char* out = std::copy(keyword.begin(), keyword.end(), buffer);
  for (int i = 0; i < count; ++i) {
    if (out != buffer) {
      *out++ = ' ';
    }
    out = std::to_chars(out, buffer + sizeof buffer, values[i]).ptr;
  }
  if (end != '\0') {
    *out++ = end;
  }
  text.append(buffer, static_cast<std::size_t>(out - buffer));
}

}  // namespace host
}  // namespace varnel
