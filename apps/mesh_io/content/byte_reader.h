/*
 * Walks a byte string from front to back and copies out numbers of the type asked for. Whether
 * bytes need reversing is settled once, at construction, by comparing the data's order with the
 * host's.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <absl/strings/string_view.h>

namespace varnel {
namespace host {

/// Reads fixed-size numbers from a byte string in a given byte order. The
/// caller checks has() before each get().
class ByteReader {
 public:
  // The bytes are viewed, not copied, so they must outlive the reader.
  ByteReader(absl::string_view data, bool big_endian)
      : data_(data), swap_(big_endian != host_is_big_endian()) {}

  std::size_t offset() const { return offset_; }
  // The offset must stay within the data: past its end this unsigned subtraction wraps to a huge
  // number.
  std::size_t remaining() const { return data_.size() - offset_; }
  bool has(std::size_t size) const { return size <= remaining(); }
  void skip(std::size_t size) { offset_ += size; }

  template <typename T>
  T get() {
    unsigned char bytes[sizeof(T)];
    // Copying avoids reading a T from an unaligned address.
    std::memcpy(bytes, data_.data() + offset_, sizeof(T));
    offset_ += sizeof(T);
    if (swap_) {
      // Swaps from both ends: 01 02 03 04 becomes 04 03 02 01 in two steps.
      for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
        const unsigned char b = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = b;
      }
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

 private:
  static constexpr bool host_is_big_endian() {
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  }

  absl::string_view data_;
  bool swap_;
  std::size_t offset_{0};
};

}  // namespace host
}  // namespace varnel
