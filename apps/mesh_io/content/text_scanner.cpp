/*
 * Cuts a text into lines and tokens that are views into the caller's buffer, which must therefore
 * outlive them. next_line() sets a window from position_ to line_end_, and the token functions
 * move position_ forward inside it. The window starts out empty, so token() yields nothing until
 * next_line() or next_token() has been called. Numbers must fill their whole token, and failures
 * name the line and the value expected.
 */
#include "content/text_scanner.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include <absl/strings/strip.h>

#include "files/file_problem.h"

namespace varnel {
namespace host {
namespace {

// Counting the carriage return as a blank makes Windows line ends disappear without a case of
// their own.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

absl::string_view without_plus(absl::string_view token) {
  // from_chars takes a minus but no plus. "+5" becomes "5", while "+-5" keeps its plus and is
  // refused instead of being read as -5.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-') {
    token.remove_prefix(1);
  }
  return token;
}

}  // namespace

absl::optional<double> parse_double(absl::string_view token) {
  token = without_plus(token);
  double value = 0;
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) {
    // out-of-range values are infinite or zero, as strtod makes them
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
      // from_chars leaves value unchanged here, so strtod has to tell 1e999 from 1e-999. It needs
      // a terminating zero, which a view does not have, hence the copy.
      return std::strtod(std::string(token).c_str(), nullptr);
    }
    return absl::nullopt;
  }
  return value;
}

absl::optional<std::int64_t> parse_integer(absl::string_view token) {
  token = without_plus(token);
  std::int64_t value = 0;
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) {
    return absl::nullopt;
  }
  return value;
}

bool is_integer_text(absl::string_view token) {
  // The minus is tried only when there was no plus, so at most one sign goes: "+-5" keeps its
  // minus and fails the digit test.
  absl::ConsumePrefix(&token, "+") || absl::ConsumePrefix(&token, "-");
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

std::string quoted(absl::string_view token) {
  constexpr std::size_t kMaxShown = 32;
  std::string text = "\"";
  for (std::size_t i = 0; i < token.size() && i < kMaxShown; ++i) {
    const char c = token[i];
    text += c >= ' ' && c <= '~' ? c : '?';
  }
  text += token.size() > kMaxShown ? "...\"" : "\"";
  return text;
}

TextScanner::TextScanner(absl::string_view text, char comment)
    : text_(text), comment_(comment) {
  const void* zero = std::memchr(text.data(), '\0', text.size());
  if (zero != nullptr) {
    fail("binary data in a text file (a zero byte at offset ",
         static_cast<const char*>(zero) - text.data(), ")");
  }
}

bool TextScanner::next_line() {
  while (next_line_start_ < text_.size()) {
    position_ = next_line_start_;
    // Blank and comment lines are counted too, so messages give the line's true place in the text.
    ++line_number_;
    std::size_t end = text_.find('\n', position_);
    if (end == absl::string_view::npos) {
      end = text_.size();
    }
    // For a last line without a newline this lies one past the size, which ends the loop on the
    // next call.
    next_line_start_ = end + 1;
    line_end_ = end;
    if (comment_ != '\0') {
      // The comment character counts anywhere, even inside a token: with '#', "1#2" leaves "1".
      const std::size_t comment =
          text_.substr(position_, end - position_).find(comment_);
      if (comment != absl::string_view::npos) {
        line_end_ = position_ + comment;
      }
    }
    // This test also skips leading blanks, leaving position_ on the first token.
    if (!at_line_end()) {
      return true;
    }
  }
  position_ = line_end_ = text_.size();
  return false;
}

void TextScanner::skip_blanks() {
  while (position_ < line_end_ && is_blank(text_[position_])) {
    ++position_;
  }
}

bool TextScanner::at_line_end() {
  skip_blanks();
  return position_ >= line_end_;
}

absl::string_view TextScanner::token() {
  skip_blanks();
  const std::size_t begin = position_;
  while (position_ < line_end_ && !is_blank(text_[position_])) {
    ++position_;
  }
  return text_.substr(begin, position_ - begin);
}

absl::string_view TextScanner::rest_of_line() {
  skip_blanks();
  std::size_t end = line_end_;
  // Only the outer blanks go; those between words stay, so a name with spaces comes back whole.
  while (end > position_ && is_blank(text_[end - 1])) {
    --end;
  }
  const absl::string_view rest = text_.substr(position_, end - position_);
  position_ = line_end_;
  return rest;
}

absl::string_view TextScanner::next_token() {
  // next_line() stops only at lines holding a token, so an empty answer can only mean the end of
  // the text.
  while (at_line_end()) {
    if (!next_line()) {
      return {};
    }
  }
  return token();
}

template <typename T>
T TextScanner::parsed(absl::string_view what,
                      absl::optional<T> (*parse)(absl::string_view),
                      absl::string_view kind) {
  const absl::string_view text = token();
  if (text.empty()) {
    fail("line ", line_number_, ": missing ", what);
  }
  const auto value = parse(text);
  // Reached for integers such as 99999999999999999999; parse_double makes a number of any run of
  // digits, infinite if need be.
  if (!value && is_integer_text(text)) {
    // an integer all the same, the number it is said as it is
    fail("line ", line_number_, ": ", what, " ", text, " is out of range");
  }
  if (!value) {
    fail("line ", line_number_, ": ", what, " ", quoted(text), " is not ",
         kind);
  }
  return *value;
}

double TextScanner::number(absl::string_view what) {
  return parsed(what, &parse_double, "a number");
}

std::int64_t TextScanner::integer(absl::string_view what) {
  return parsed(what, &parse_integer, "an integer");
}

}  // namespace host
}  // namespace varnel
