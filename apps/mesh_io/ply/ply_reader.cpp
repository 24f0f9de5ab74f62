/*
 * Turns the content of a PLY file, ascii or binary, into a RawMesh. The header is parsed first
 * into elements with typed properties, and the body is then read strictly in that declared order,
 * since nothing in it marks which property a value belongs to. One templated body reader does this
 * over two interchangeable sources, one decoding bytes and one decoding words of text. Reader and
 * source share a cursor, which the reader moves and the source quotes when data is missing or bad.
 * Errors leave through fail(), so a partly filled mesh is not returned.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>
#include <absl/types/optional.h>

#include "content/byte_reader.h"
#include "content/text_scanner.h"
#include "files/file_problem.h"
#include "mesh_readers.h"

namespace varnel {
namespace host {
namespace {

enum class PlyType {
  int8,
  uint8,
  int16,
  uint16,
  int32,
  uint32,
  float32,
  float64
};

// Matches the exact, case-sensitive spelling, with the C-like and the sized names giving the same
// type. An unknown name gives nullopt rather than failing here, because only the caller knows the
// header line to report.
absl::optional<PlyType> ply_type(absl::string_view name) {
  struct Name {
    absl::string_view text;
    PlyType type;
  };
  static constexpr Name kNames[] = {
      {"char", PlyType::int8},      {"int8", PlyType::int8},
      {"uchar", PlyType::uint8},    {"uint8", PlyType::uint8},
      {"short", PlyType::int16},    {"int16", PlyType::int16},
      {"ushort", PlyType::uint16},  {"uint16", PlyType::uint16},
      {"int", PlyType::int32},      {"int32", PlyType::int32},
      {"uint", PlyType::uint32},    {"uint32", PlyType::uint32},
      {"float", PlyType::float32},  {"float32", PlyType::float32},
      {"double", PlyType::float64}, {"float64", PlyType::float64}};
  for (const auto& known : kNames) {
    if (known.text == name) {
      return known.type;
    }
  }
  return absl::nullopt;
}

std::size_t size_of(PlyType type) {
  switch (type) {
    case PlyType::int8:
    case PlyType::uint8:
      return 1;
    case PlyType::int16:
    case PlyType::uint16:
      return 2;
    case PlyType::int32:
    case PlyType::uint32:
    case PlyType::float32:
      return 4;
    case PlyType::float64:
      return 8;
  }
  // Not reached for the enumerators above. A result of 0 would be harmful, as BinarySource::skip
  // divides by this size.
  return 1;
}

// Works by exclusion, so a type added to the enum counts as integral until it is named here.
bool is_integral(PlyType type) {
  return type != PlyType::float32 && type != PlyType::float64;
}

struct PlyProperty {
  std::string name;
  PlyType type;
  bool is_list = false;
  // Has meaning only when is_list is set; `type` is then the type of the list's items.
  PlyType count_type = PlyType::uint8;
};

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  std::vector<PlyProperty> properties;

  // bytes of an instance in a binary file, lists counted empty
  std::size_t min_size() const {
    // A list adds only its count, since it may be empty. Three float32 coordinates give 12, while
    // a face with one uint8-counted list gives 1 however many indices follow.
    std::size_t size = 0;
    for (const auto& property : properties) {
      size += size_of(property.is_list ? property.count_type : property.type);
    }
    return size;
  }
};

enum class PlyEncoding { ascii, little_endian, big_endian };

struct PlyHeader {
  PlyEncoding encoding = PlyEncoding::ascii;
  std::vector<PlyElement> elements;
  std::size_t body_offset = 0;
  std::vector<std::string> warnings;
};

template <typename... Args>
[[noreturn]] void header_fail(std::size_t line, const Args&... pieces) {
  fail("header line ", line, ": ", pieces...);
}

// Takes the words of a whole property line, the keyword included, so a scalar has 3 words and a
// list 5. A list line with 4 words falls through to the general message about the expected forms.
PlyProperty parse_property(const std::vector<absl::string_view>& words,
                           std::size_t line) {
  PlyProperty property;
  if (words.size() == 5 && words[1] == "list") {
    const auto count_type = ply_type(words[2]);
    const auto type = ply_type(words[3]);
    if (!count_type || !type) {
      // Names the first of the two types that is unknown: the item type is quoted only if the
      // count type was recognised.
      header_fail(line, "unknown type ",
                  quoted(count_type ? words[3] : words[2]));
    }
    // The count is later read through integer(), which is meant for integral types only.
    if (!is_integral(*count_type)) {
      header_fail(line, "the count of list ", quoted(words[4]),
                  " must have an integer type");
    }
    property.is_list = true;
    property.count_type = *count_type;
    property.type = *type;
    property.name = std::string(words[4]);
    return property;
  }
  if (words.size() != 3) {
    header_fail(line,
                "expected \"property TYPE NAME\" or \"property list "
                "COUNT_TYPE TYPE NAME\"");
  }
  const auto type = ply_type(words[1]);
  if (!type) {
    header_fail(line, "unknown type ", quoted(words[1]));
  }
  property.type = *type;
  property.name = std::string(words[2]);
  return property;
}

// Goes line by line up to end_header, gathering elements in file order, which is also the order of
// the body. The format line may stand anywhere between the first line and end_header.
PlyHeader parse_header(absl::string_view content) {
  PlyHeader header;
  bool has_format = false;
  std::size_t position = 0;
  for (std::size_t line = 1;; ++line) {
    const std::size_t end = content.find('\n', position);
    if (end == absl::string_view::npos) {
      fail("the header has no end_header line (truncated, or not a PLY file)");
    }
    const absl::string_view text = content.substr(position, end - position);
    position = end + 1;
    // Taking '\r' as a separator lets headers with CRLF line ends parse like those with plain
    // '\n'.
    const std::vector<absl::string_view> words =
        absl::StrSplit(text, absl::ByAnyChar(" \t\r"), absl::SkipEmpty());
    if (line == 1) {
      if (words.size() != 1 || words[0] != "ply") {
        fail("not a PLY file: it does not start with a \"ply\" line");
      }
      continue;
    }
    if (words.empty() || words[0] == "comment" || words[0] == "obj_info") {
      continue;
    }
    const absl::string_view keyword = words[0];
    if (keyword == "end_header") {
      break;
    }
    if (keyword == "format") {
      if (words.size() != 3 || (words[2] != "1.0" && words[2] != "1")) {
        header_fail(line, "expected \"format ENCODING 1.0\"");
      }
      if (words[1] == "ascii") {
        header.encoding = PlyEncoding::ascii;
      } else if (words[1] == "binary_little_endian") {
        header.encoding = PlyEncoding::little_endian;
      } else if (words[1] == "binary_big_endian") {
        header.encoding = PlyEncoding::big_endian;
      } else {
        header_fail(line, "unknown encoding ", quoted(words[1]));
      }
      has_format = true;
    } else if (keyword == "element") {
      std::uint64_t count = 0;
      // Parsing into an unsigned 64-bit number refuses negative and overflowing counts here.
      // Whether the body can hold so many is only checked later, in check_size.
      if (words.size() != 3 || !absl::SimpleAtoi(words[2], &count)) {
        header_fail(line, "expected \"element NAME COUNT\"");
      }
      // Names must be unique because BodyReader::read looks up "vertex" and "face" by name and
      // keeps one element for each.
      for (const auto& element : header.elements) {
        if (element.name == words[1]) {
          header_fail(line, "element ", quoted(words[1]), " is declared twice");
        }
      }
      header.elements.push_back({std::string(words[1]), count, {}});
    } else if (keyword == "property") {
      if (header.elements.empty()) {
        header_fail(line, "a property before any element");
      }
      // A property line does not name its element: it belongs to the latest one declared, which is
      // why one must exist already.
      header.elements.back().properties.push_back(parse_property(words, line));
    } else {
      // old exporters (Blender's among them) write free text here; other
      // readers skip it, and it says nothing about the data
      header.warnings.push_back(absl::StrCat(
          "header line ", line, ": skipped ",
          quoted(absl::StripAsciiWhitespace(text)), " (not a PLY keyword)"));
    }
  }
  if (!has_format) {
    fail("the header has no format line");
  }
  // The byte just after end_header's newline. A binary body starts exactly there, so no blank or
  // line end may be skipped beyond it.
  header.body_offset = position;
  return header;
}

// where the body is being read, for messages
struct Cursor {
  // Null until BodyReader::read enters its element loop. where() dereferences it, so it has to be
  // set before the source is asked for a first value.
  const PlyElement* element = nullptr;
  // The reading loops count with this field itself rather than a local variable, which keeps
  // messages in step with the data.
  std::uint64_t index = 0;

  std::string where() const {
    return absl::StrCat("element \"", element->name, "\" ", index, " (of ",
                        element->count, ")");
  }
};

// Reads values from a binary body in the byte order given. It keeps a reference to the cursor,
// which must outlive it.
class BinarySource {
 public:
  BinarySource(absl::string_view body, bool big_endian, const Cursor& cursor)
      : reader_(body, big_endian), cursor_(cursor) {}

  // Checks that the bytes are there before taking them, then widens to double. The integral types
  // have at most 32 bits, so double holds each of their values exactly.
  double real(PlyType type) {
    need(size_of(type));
    switch (type) {
      case PlyType::int8:
        return reader_.get<std::int8_t>();
      case PlyType::uint8:
        return reader_.get<std::uint8_t>();
      case PlyType::int16:
        return reader_.get<std::int16_t>();
      case PlyType::uint16:
        return reader_.get<std::uint16_t>();
      case PlyType::int32:
        return reader_.get<std::int32_t>();
      case PlyType::uint32:
        return reader_.get<std::uint32_t>();
      case PlyType::float32:
        return reader_.get<float>();
      case PlyType::float64:
        return reader_.get<double>();
    }
    return 0;
  }

  // of an integral type
  std::int64_t integer(PlyType type) {
    // Lossless for the integral types, as real() keeps 32-bit integers exact. A float would lose
    // its fraction here.
    return static_cast<std::int64_t>(real(type));
  }

  void skip(PlyType type, std::uint64_t count) {
    const std::size_t size = size_of(type);
    // Dividing the bytes left, rather than multiplying the count, avoids overflow with a huge
    // count. With 10 bytes left and 4-byte items, 10 / 4 = 2, so a count of 3 is refused.
    if (count > reader_.remaining() / size) {
      truncated();
    }
    reader_.skip(static_cast<std::size_t>(count) * size);
  }

  std::size_t remaining() const { return reader_.remaining(); }

  // Bytes left over mean that the header and the body disagree, so they are an error and not
  // ignored.
  void check_end() const {
    if (reader_.remaining() != 0) {
      fail(reader_.remaining(), " trailing bytes after the last element");
    }
  }

 private:
  void need(std::size_t size) {
    if (!reader_.has(size)) {
      truncated();
    }
  }
  [[noreturn]] void truncated() const {
    fail("truncated: the file ends in ", cursor_.where());
  }

  ByteReader reader_;
  const Cursor& cursor_;
};

// The text counterpart of BinarySource, with the same calls so that BodyReader can use either.
// Values are taken token by token, without asking where a line ends.
class AsciiSource {
 public:
  AsciiSource(absl::string_view body, std::size_t first_line,
              const Cursor& cursor)
      : scanner_(body, '\0'), first_line_(first_line), cursor_(cursor) {}

  // Integral types take the strict path, so "1.5" is refused for an int property instead of being
  // truncated. That path reports its own errors, which leaves the check below to the
  // floating-point types.
  double real(PlyType type) {
    const absl::string_view text = next();
    const auto value = is_integral(type)
                           ? absl::optional<double>(integer_value(text, type))
                           : parse_double(text);
    if (!value) {
      bad(text, "a number");
    }
    return *value;
  }

  std::int64_t integer(PlyType type) { return integer_value(next(), type); }

  // Words have no fixed length, so skipping means reading each one. Skipped values are therefore
  // checked against their type too, and a list cut short is reported as truncated.
  void skip(PlyType type, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      real(type);
    }
  }

  // The body reader's template needs this call to compile, but check_size returns before using it
  // for ascii files. The 0 is not a measure of the text left.
  std::size_t remaining() const { return 0; }

  void check_end() {
    if (!scanner_.next_token().empty()) {
      fail("line ", line(), ": unexpected data after the last element");
    }
  }

 private:
  absl::string_view next() {
    const absl::string_view text = scanner_.next_token();
    if (text.empty()) {
      fail("truncated: the file ends in ", cursor_.where());
    }
    return text;
  }

  std::int64_t integer_value(absl::string_view text) {
    const auto value = parse_integer(text);
    if (!value) {
      bad(text, "an integer");
    }
    return *value;
  }

  // a binary file cannot hold a value its type cannot; a text one must not
  std::int64_t integer_value(absl::string_view text, PlyType type) {
    // digits beyond 64 bits are beyond every type's range as well
    const std::int64_t value = is_integer_text(text) && !parse_integer(text)
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : integer_value(text);
    const int bits = static_cast<int>(8 * size_of(type));
    const bool is_signed = type == PlyType::int8 || type == PlyType::int16 ||
                           type == PlyType::int32;
    const std::int64_t low = is_signed ? -(std::int64_t{1} << (bits - 1)) : 0;
    const std::int64_t high =
        (std::int64_t{1} << (is_signed ? bits - 1 : bits)) - 1;
    if (value < low || value > high) {
      bad(text, absl::StrCat("within the range of its type (", low, " to ",
                             high, ")"));
    }
    return value;
  }

  std::size_t line() const { return first_line_ + scanner_.line_number() - 1; }

  [[noreturn]] void bad(absl::string_view text, absl::string_view expected) {
    fail("line ", line(), " (", cursor_.where(), "): ", quoted(text),
         " is not ", expected);
  }

  TextScanner scanner_;
  std::size_t first_line_;
  const Cursor& cursor_;
};

// Gives the index of the first property with that name, or properties.size() when there is none;
// callers must test for that before indexing.
std::size_t find_property(const PlyElement& element, absl::string_view name) {
  for (std::size_t i = 0; i < element.properties.size(); ++i) {
    if (element.properties[i].name == name) {
      return i;
    }
  }
  return element.properties.size();
}

template <typename Source>
class BodyReader {
 public:
  // Keeps references to the header, source and cursor, so these must outlive the reader. The
  // cursor has to be the one the source was built with, or its messages would point elsewhere.
  BodyReader(const PlyHeader& header, Source& source, Cursor& cursor,
             std::size_t body_size)
      : header_(header),
        source_(source),
        cursor_(cursor),
        body_size_(body_size) {}

  // Settles first which properties matter, then walks the body once. To be called once per reader,
  // as it consumes the source and moves the mesh out.
  RawMesh read() {
    const PlyElement* vertex = nullptr;
    const PlyElement* face = nullptr;
    for (const auto& element : header_.elements) {
      if (element.name == "vertex") {
        vertex = &element;
      } else if (element.name == "face") {
        face = &element;
      }
    }
    if (vertex == nullptr) {
      fail("the header declares no \"vertex\" element");
    }
    for (std::size_t c = 0; c < 3; ++c) {
      // Builds the names "x", "y" and "z" from the character code, as 'x' + 1 is 'y'. The
      // properties may stand in any order and among others; only their indices are kept.
      const char name[2] = {static_cast<char>('x' + c), '\0'};
      const std::size_t p = find_property(*vertex, name);
      if (p == vertex->properties.size() || vertex->properties[p].is_list) {
        fail("the \"vertex\" element has no \"", name, "\" property");
      }
      xyz_[c] = p;
    }
    // Keeps the count below NO_ID, so that the cast to index_t loses nothing and no vertex index
    // equals that marker.
    if (vertex->count >= NO_ID) {
      fail("too many vertices: ", vertex->count);
    }
    find_channels(*vertex);
    // Set before any element is read, so face indices can be checked even when the faces come
    // before the vertices in the file.
    nb_vertices_ = static_cast<index_t>(vertex->count);
    // Faces are optional: without the element the mesh has points alone. Once declared, it must
    // have an integer index list under one of the two names.
    if (face != nullptr) {
      face_list_ = find_property(*face, "vertex_indices");
      if (face_list_ == face->properties.size()) {
        face_list_ = find_property(*face, "vertex_index");
      }
      if (face_list_ == face->properties.size() ||
          !face->properties[face_list_].is_list ||
          !is_integral(face->properties[face_list_].type)) {
        fail("the \"face\" element has no \"vertex_indices\" list of integers");
      }
    }
    // Elements of no interest are read past as well, because in the body the next element starts
    // only where the previous one ends.
    for (const auto& element : header_.elements) {
      check_size(element);
      cursor_.element = &element;
      if (&element == vertex) {
        read_vertices(element);
      } else if (&element == face) {
        // An element without properties occupies nothing in the body. Leaving it out avoids
        // looping over a count that no data limits.
        read_faces(element);
      } else if (!element.properties.empty()) {
        for (cursor_.index = 0; cursor_.index < element.count;
             ++cursor_.index) {
          skip_instance(element);
        }
      }
    }
    source_.check_end();
    return std::move(mesh_);
  }

 private:
  // never trust a count before the bytes it needs are known to be there
  void check_size(const PlyElement& element) {
    if (header_.encoding == PlyEncoding::ascii || element.count == 0) {
      return;
    }
    const std::size_t min_size = element.min_size();
    // Division again keeps a huge count from overflowing. With 6000 bytes left and 12 bytes per
    // vertex at least 500 fit, so a declared 1000 fails before anything is reserved for that
    // element.
    if (min_size != 0 && element.count > source_.remaining() / min_size) {
      fail("truncated: the header declares ", element.count, " \"",
           element.name, "\" elements of at least ", min_size,
           " bytes each, but only ", source_.remaining(), " bytes are left");
    }
  }

  // how many of `count` records can be in the body: a bound for reserve
  std::size_t bounded(std::uint64_t count) const {
    // A text value takes a character and a separator, with the last one free to lack the
    // separator, hence half the size plus one. A 100-byte body gives at most 51, whatever the
    // header declares. This only sizes reservations: the loops still run to the declared count, so
    // a low figure costs regrowth, not data.
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(count, body_size_ / 2 + 1));
  }

  void read_vertices(const PlyElement& element) {
    auto& points = mesh_.points();
    points.reserve(bounded(element.count));
    const auto& properties = element.properties;
    for (cursor_.index = 0; cursor_.index < element.count; ++cursor_.index) {
      RawMesh::Position position{{0, 0, 0}};
      // Each property is consumed in declared order, wanted or not, to keep the source in step. A
      // value may go to the position, to a channel, or nowhere.
      for (std::size_t p = 0; p < properties.size(); ++p) {
        const PlyProperty& property = properties[p];
        if (property.is_list) {
          skip_list(property);
          continue;
        }
        const double value = source_.real(property.type);
        for (std::size_t c = 0; c < 3; ++c) {
          if (xyz_[c] == p) {
            position[c] = value;
          }
        }
        if (!channel_of_.empty() && channel_of_[p].first != kNoChannel) {
          channel_values_[channel_of_[p].first][channel_of_[p].second] = value;
        }
      }
      auto& channels = mesh_.channels();
      // Runs after the whole record is read, because a channel's components may be scattered among
      // the properties. Only the first `width` of the four slots are copied, so each channel grows
      // by exactly its width per vertex.
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const auto& values = channel_values_[c];
        channels[c].values.insert(channels[c].values.end(), values.begin(),
                                  values.begin() + channels[c].width);
      }
      if (!std::isfinite(position[0]) || !std::isfinite(position[1]) ||
          !std::isfinite(position[2])) {
        fail("vertex ", cursor_.index, " has a non-finite coordinate (",
             position[0], " ", position[1], " ", position[2], ")");
      }
      points.push_back(position);
    }
  }

  // normals, texture coordinates and colours under their usual names, each
  // only when all its properties are there
  void find_channels(const PlyElement& vertex) {
    struct Known {
      const char* channel;
      std::array<const char*, 4> names;
    };
    static constexpr Known kKnown[] = {
        {"normal", {{"nx", "ny", "nz", nullptr}}},
        {"texcoord", {{"s", "t", nullptr, nullptr}}},
        {"texcoord", {{"u", "v", nullptr, nullptr}}},
        {"texcoord", {{"texture_u", "texture_v", nullptr, nullptr}}},
        {"texcoord", {{"texture_s", "texture_t", nullptr, nullptr}}},
        {"color", {{"red", "green", "blue", "alpha"}}},
    };
    const std::size_t nb_properties = vertex.properties.size();
    channel_of_.assign(nb_properties, {kNoChannel, 0});
    for (const Known& known : kKnown) {
      // Filled only as far as the loop below gets, so entries are valid below `width` and must not
      // be read beyond it.
      std::array<std::size_t, 4> found;
      int width = 0;
      // Stops at the first missing name or at the end of the list. "red green blue" stops at width
      // 3 before "alpha" and still counts as complete; "nx ny" stops at width 2 before "nz" and
      // does not. The width == 4 test has to come first below, since names[4] does not exist.
      for (; width < 4 && known.names[width] != nullptr; ++width) {
        found[width] = find_property(vertex, known.names[width]);
        if (found[width] == nb_properties ||
            vertex.properties[found[width]].is_list) {
          break;
        }
      }
      // colours may do without alpha
      const bool complete = width == 4 || known.names[width] == nullptr ||
                            (width == 3 && known.names[3] != nullptr);
      auto& channels = mesh_.channels();
      const bool taken = std::any_of(
          channels.begin(), channels.end(),
          [&](const RawChannel& c) { return c.name == known.channel; });
      // The first complete match wins a channel name, so with both "s t" and "u v" present the
      // texture coordinates come from "s t", and "u v" are read but dropped.
      if (!complete || taken) {
        continue;
      }
      RawChannel channel;
      channel.name = known.channel;
      channel.width = width;
      channel.bytes = channel.name == "color" &&
                      vertex.properties[found[0]].type == PlyType::uint8;
      for (int i = 0; i < width; ++i) {
        // channels.size() is the index this channel is about to get, so the mapping must be made
        // before the push_back below.
        channel_of_[found[i]] = {channels.size(), i};
      }
      channel.values.reserve(bounded(vertex.count) * width);
      channels.push_back(std::move(channel));
    }
    // One scratch slot per channel, sized once the channels are final, for read_vertices to fill
    // anew with each vertex.
    channel_values_.assign(mesh_.channels().size(), {});
  }

  void read_faces(const PlyElement& element) {
    // Reserves for triangles, three corners a face; larger polygons just make it grow.
    mesh_.reserve_polygons(bounded(element.count), 3 * bounded(element.count));
    const auto& properties = element.properties;
    absl::InlinedVector<index_t, 8> corners;
    for (cursor_.index = 0; cursor_.index < element.count; ++cursor_.index) {
      for (std::size_t p = 0; p < properties.size(); ++p) {
        const PlyProperty& property = properties[p];
        // Other properties, such as a list of texture coordinates, may come before or after the
        // index list and are read only to get past them.
        if (p != face_list_) {
          if (property.is_list) {
            skip_list(property);
          } else {
            source_.real(property.type);
          }
          continue;
        }
        const std::int64_t count = list_count(property);
        corners.clear();
        // Nothing is reserved from `count`, which comes from the file. A false large value makes
        // the source run out of data and fail, with `corners` grown only by what was really read.
        for (std::int64_t c = 0; c < count; ++c) {
          const std::int64_t index = source_.integer(property.type);
          if (index < 0 || index >= std::int64_t{nb_vertices_}) {
            fail("face ", cursor_.index, " has vertex index ", index,
                 ", out of range (", nb_vertices_, " vertices)");
          }
          corners.push_back(static_cast<index_t>(index));
        }
        mesh_.add_polygon(corners);
      }
    }
  }

  std::int64_t list_count(const PlyProperty& property) {
    const std::int64_t count = source_.integer(property.count_type);
    // Signed count types can hold negative values. Without this check skip_list's cast would turn
    // -1 into 2^64 - 1.
    if (count < 0) {
      fail(cursor_.where(), " has a negative count ", count, " in list \"",
           property.name, "\"");
    }
    return count;
  }

  void skip_list(const PlyProperty& property) {
    source_.skip(property.type,
                 static_cast<std::uint64_t>(list_count(property)));
  }

  void skip_instance(const PlyElement& element) {
    for (const auto& property : element.properties) {
      if (property.is_list) {
        skip_list(property);
      } else {
        source_.skip(property.type, 1);
      }
    }
  }

  const PlyHeader& header_;
  Source& source_;
  Cursor& cursor_;
  std::size_t body_size_;
  std::array<std::size_t, 3> xyz_{{0, 0, 0}};
  // Marks a property that belongs to no channel; being the largest size_t, it cannot be a real
  // channel index.
  static constexpr std::size_t kNoChannel = ~std::size_t{0};
  // the channel and component of each vertex property
  std::vector<std::pair<std::size_t, int>> channel_of_;
  std::vector<std::array<double, 4>> channel_values_;
  // Index of the vertex index list among the face properties. It is meaningful only if the header
  // declares a face element.
  std::size_t face_list_ = 0;
  index_t nb_vertices_ = 0;
  RawMesh mesh_;
};

}  // namespace

RawMesh read_ply(absl::string_view content) {
  const PlyHeader header = parse_header(content);
  const absl::string_view body = content.substr(header.body_offset);
  Cursor cursor;
  RawMesh mesh;
  if (header.encoding == PlyEncoding::ascii) {
    // Counts the newlines up to the body, end_header's own included. A header of 10 lines gives
    // 10, so the body's first line is 11.
    const std::size_t header_lines = static_cast<std::size_t>(std::count(
        content.begin(), content.begin() + header.body_offset, '\n'));
    AsciiSource source(body, header_lines + 1, cursor);
    mesh = BodyReader<AsciiSource>(header, source, cursor, body.size()).read();
  } else {
    BinarySource source(body, header.encoding == PlyEncoding::big_endian,
                        cursor);
    mesh = BodyReader<BinarySource>(header, source, cursor, body.size()).read();
  }
  // Replaces the mesh's warnings rather than adding to them, so a warning made while reading the
  // body would have to be merged here to survive.
  mesh.warnings() = header.warnings;
  return mesh;
}

}  // namespace host
}  // namespace varnel
