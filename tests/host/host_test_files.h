#pragma once

// Files the host tests build by hand: glTF documents piece by piece, and a
// small image for their textures.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"

namespace varnel {
namespace host {

// a glTF file built piece by piece, its buffer embedded
class GltfFile {
 public:
  GltfFile() { json_["asset"] = {{"version", "2.0"}}; }

  // an accessor of floats, or of 32-bit integers
  int accessor(const std::vector<double>& values, const char* type, int width,
               bool indices = false) {
    const std::size_t offset = buffer_.size();
    for (const double value : values) {
      if (indices) {
        const auto index = static_cast<std::uint32_t>(value);
        buffer_.append(reinterpret_cast<const char*>(&index), 4);
      } else {
        const auto f = static_cast<float>(value);
        buffer_.append(reinterpret_cast<const char*>(&f), 4);
      }
    }
    json_["bufferViews"].push_back({{"buffer", 0},
                                    {"byteOffset", offset},
                                    {"byteLength", buffer_.size() - offset}});
    nlohmann::json accessor = {{"bufferView", json_["bufferViews"].size() - 1},
                               {"componentType", indices ? 5125 : 5126},
                               {"count", values.size() / width},
                               {"type", type}};
    if (std::string(type) == "VEC3") {
      std::vector<double> low(3, 1e30), high(3, -1e30);
      for (std::size_t i = 0; i < values.size(); ++i) {
        low[i % 3] =
            std::min<double>(low[i % 3], static_cast<float>(values[i]));
        high[i % 3] =
            std::max<double>(high[i % 3], static_cast<float>(values[i]));
      }
      accessor["min"] = low;
      accessor["max"] = high;
    }
    json_["accessors"].push_back(accessor);
    return static_cast<int>(json_["accessors"].size() - 1);
  }
  nlohmann::json& json() { return json_; }
  std::string text() {
    json_["buffers"] = {{{"byteLength", buffer_.size()},
                         {"uri", "data:application/octet-stream;base64," +
                                     absl::Base64Escape(buffer_)}}};
    return json_.dump();
  }

  // the same document as GLB: the JSON and the buffer as its binary chunk
  std::string glb() {
    json_["buffers"] = {{{"byteLength", buffer_.size()}}};
    std::string text = json_.dump();
    text.resize((text.size() + 3) / 4 * 4, ' ');
    std::string chunk = buffer_;
    chunk.resize((chunk.size() + 3) / 4 * 4, '\0');
    std::string out;
    const auto put = [&](std::uint32_t word) {
      out.append(reinterpret_cast<const char*>(&word), 4);
    };
    put(0x46546C67);  // "glTF"
    put(2);
    put(static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + chunk.size()));
    put(static_cast<std::uint32_t>(text.size()));
    put(0x4E4F534A);  // "JSON"
    out += text;
    put(static_cast<std::uint32_t>(chunk.size()));
    put(0x004E4942);  // "BIN\0"
    return out + chunk;
  }

 private:
  nlohmann::json json_;
  std::string buffer_;
};

// one transparent pixel
inline std::string one_pixel_png() {
  std::string png;
  EXPECT_TRUE(
      absl::Base64Unescape("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUl"
                           "EQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
                           &png));
  return png;
}

// the Khronos validator finds no error in the glTF and GLB files
inline void expect_valid_gltf(const std::vector<std::string>& files) {
  std::string command = absl::StrCat("node '", PLENTH_GLTF_VALIDATOR, "'");
  for (const std::string& file : files) {
    absl::StrAppend(&command, " '", file, "'");
  }
  EXPECT_EQ(std::system((command + " > validator.log 2>&1").c_str()), 0)
      << fixtures::read_file("validator.log")
      << "(the validator comes with scripts/setup.sh)";
}

}  // namespace host
}  // namespace varnel
