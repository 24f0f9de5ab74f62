#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <absl/strings/string_view.h>
#include <absl/types/optional.h>

namespace varnel {
namespace host {

/// The number in the whole token (a leading '+' allowed; "nan" and "inf"
/// read as such); empty when the token is anything else.
absl::optional<double> parse_double(absl::string_view token);
absl::optional<std::int64_t> parse_integer(absl::string_view token);
/// True for an optional sign and decimal digits: an integer, which
/// parse_integer refuses only when it is beyond 64 bits.
bool is_integer_text(absl::string_view token);

/// The token in double quotes for a message: at most 32 characters, other
/// characters than printable ASCII shown as '?'.
std::string quoted(absl::string_view token);

/// Reads a text file line by line and token by token (tokens are separated
/// by spaces, tabs or carriage returns), skipping comments and blank lines.
/// Refuses text holding a zero byte, the sign of a binary file.
class TextScanner {
 public:
  /// `comment` starts a comment running to the end of the line; '\0' for
  /// none.
  TextScanner(absl::string_view text, char comment);

  /// Moves to the next line holding a token; false at the end of the text.
  bool next_line();
  /// 1-based number of the current line.
  std::size_t line_number() const { return line_number_; }

  /// The next token of the current line; empty at its end.
  absl::string_view token();
  /// The next token, moving to later lines when the current one has no
  /// more; empty at the end of the text.
  absl::string_view next_token();
  bool at_line_end();
  /// What is left of the current line, without its outer blanks; the line
  /// is then at its end.
  absl::string_view rest_of_line();
  /// Skips what is left of the current line.
  void skip_line() { position_ = line_end_; }

  /// The next token of the line as a number; throws FileProblem naming the
  /// line and `what` when it is missing or not a number.
  double number(absl::string_view what);
  std::int64_t integer(absl::string_view what);

 private:
  void skip_blanks();
  template <typename T>
  T parsed(absl::string_view what,
           absl::optional<T> (*parse)(absl::string_view),
           absl::string_view kind);

  absl::string_view text_;
  std::size_t position_{0};
  std::size_t line_end_{0};
  // start of the line after the current one
  std::size_t next_line_start_{0};
  std::size_t line_number_{0};
  char comment_;
};

}  // namespace host
}  // namespace varnel
