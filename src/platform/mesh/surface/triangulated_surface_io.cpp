/*
 * Saves a triangle surface to a compact binary file and loads it back: a 20-byte header, then the
 * points, then the triangles as vertex indices. Saving validates and renumbers the live elements
 * first, then writes through a buffered temporary file that replaces the target only in its last
 * step. Loading compares the file size with the counts in the header before it allocates anything,
 * then feeds the records to a builder, vertices before triangles. Edges, attributes and removed
 * slots are not stored, so indices can differ after a round trip.
 */
#include "platform/mesh/surface/triangulated_surface_io.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <absl/strings/str_cat.h>

#include "platform/mesh/basic/fault_injection.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/exclusive_file.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace {

static_assert(std::numeric_limits<double>::is_iec559,
              "the format stores IEEE-754 binary64 coordinates");

constexpr std::array<unsigned char, 8> MAGIC{
    {'T', 'N', 'T', 'S', 'F', '3', 'D', '\0'}};
constexpr std::uint32_t FORMAT_VERSION = 1;
// The 8 magic bytes, then three 32-bit values at offsets 8, 12 and 16: version, vertex count and
// triangle count.
constexpr std::size_t HEADER_SIZE = 20;
constexpr std::size_t POINT_SIZE = 3 * 8;
constexpr std::size_t TRIANGLE_SIZE = 3 * 4;
// large enough that stdio calls cost nothing next to the encoding
constexpr std::size_t CHUNK_SIZE = std::size_t{1} << 20;

// explicit little-endian coding, whatever the host byte order; spelled out
// byte by byte so that compilers merge it into plain loads and stores
void put_u32(unsigned char* out, std::uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}

// The low word goes first, which keeps all eight bytes in little-endian order.
void put_u64(unsigned char* out, std::uint64_t value) {
  put_u32(out, static_cast<std::uint32_t>(value));
  put_u32(out + 4, static_cast<std::uint32_t>(value >> 32));
}

// Copies the bit pattern through memcpy, the defined way to view a double as an integer. Nothing
// is rounded, so the loaded value has the same bits.
void put_f64(unsigned char* out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_u64(out, bits);
}

std::uint32_t get_u32(const unsigned char* in) {
  // Each byte is widened to 32 unsigned bits before the shift. As a plain int, a top byte of 128
  // or more shifted by 24 would reach the sign bit.
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
         std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

double get_f64(const unsigned char* in) {
  const std::uint64_t bits =
      std::uint64_t{get_u32(in)} | std::uint64_t{get_u32(in + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// strerror text without strerror's shared buffer
std::string reason(int error) { return std::generic_category().message(error); }

std::string in_quotes(const std::string& path) {
  return absl::StrCat("\"", path, "\"");
}

template <typename... Args>
[[noreturn]] void save_error(const std::string& target, const Args&... pieces) {
  throw TarnicException(absl::StrCat("[save_triangulated_surface] Cannot save ",
                                     in_quotes(target), ": ", pieces...));
}

template <typename... Args>
[[noreturn]] void load_error(const std::string& path, const Args&... pieces) {
  throw TarnicException(absl::StrCat("[load_triangulated_surface] Cannot load ",
                                     in_quotes(path), ": ", pieces...));
}

// a new file beside the target, buffered; removed again unless committed,
// so a failed save never touches the target
class TemporaryFile {
 public:
  // Keeps a reference to the target name, so that string has to outlive the object. The file is
  // created in the target's own directory, which keeps the final rename within one directory.
  explicit TemporaryFile(const std::string& target)
      : target_(target), buffer_(CHUNK_SIZE) {
    // Shared by all savers in the process, so two threads reading the same clock value still get
    // different salts.
    static std::atomic<std::uint64_t> counter{0};
    // exclusive creation makes the name safe; the salt only makes clashes
    // with other savers of the same target rare
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto now = static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count());
      const std::uint64_t salt = now ^ (++counter * 0x9e3779b97f4a7c15ULL);
      path_ =
          absl::StrCat(target_, ".", absl::Hex(salt, absl::kZeroPad16), ".tmp");
      file_ = create_exclusive_file(path_);
      // Only a name clash is worth another attempt; any other error would come back. After 100
      // clashes the last one is reported.
      if (file_ != nullptr || errno != EEXIST) {
        break;
      }
    }
    if (file_ == nullptr) {
      // Saved first, because building the message can itself change errno.
      const int open_errno = errno;
      save_error(target_, "cannot create the temporary file ", in_quotes(path_),
                 ": ", reason(open_errno));
    }
  }

  // Covers every way out. After a failure before the close it closes and then deletes the file, in
  // that order because Windows does not delete an open one. After a successful commit() it does
  // nothing.
  ~TemporaryFile() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
    if (!committed_) {
      std::remove(path_.c_str());
    }
  }

  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // room for `size` (<= CHUNK_SIZE) more bytes at the end of the buffer
  unsigned char* append(std::size_t size) {
    if (used_ + size > buffer_.size()) {
      flush_buffer();
    }
    unsigned char* out = buffer_.data() + used_;
    used_ += size;
    return out;
  }

  // Publishes the file: write the rest, flush, close, rename. The close comes before the rename
  // because Windows can refuse to rename an open file. Call it once, after the last append.
  void commit() {
    flush_buffer();
    const int flushed = std::fflush(file_);
    const int flush_errno = errno;
    // Closes even if the flush failed, so the handle is not leaked. Each errno is saved right
    // after its call, before the next one can overwrite it.
    const int closed = std::fclose(file_);
    const int close_errno = errno;
    // Cleared before any throw below, otherwise the destructor would close the handle a second
    // time.
    file_ = nullptr;
    if (flushed != 0) {
      save_error(target_, "cannot flush the temporary file ", in_quotes(path_),
                 ": ", reason(flush_errno));
    }
    if (closed != 0) {
      save_error(target_, "cannot close the temporary file ", in_quotes(path_),
                 ": ", reason(close_errno));
    }
    // std::filesystem::rename replaces an existing file on every platform
    std::error_code error;
    std::filesystem::rename(path_, target_, error);
    if (error) {
      save_error(target_, "cannot rename the temporary file ", in_quotes(path_),
                 " onto it: ", error.message());
    }
    // Set only after the rename has succeeded; until then the destructor deletes the temporary
    // file.
    committed_ = true;
  }

 private:
  void flush_buffer() {
    if (used_ == 0) {
      return;
    }
    // Writing fewer bytes than asked counts as failure, for example on a full disk.
    if (std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
      const int write_errno = errno;
      save_error(target_, "cannot write the temporary file ", in_quotes(path_),
                 ": ", reason(write_errno));
    }
    used_ = 0;
  }

  const std::string& target_;
  std::string path_;
  std::FILE* file_{nullptr};
  std::vector<unsigned char> buffer_;
  std::size_t used_{0};
  bool committed_{false};
};

class InputFile {
 public:
  // Takes ownership of an open, non-null handle and closes it on destruction. The path is held by
  // reference for the messages.
  InputFile(const std::string& path, std::FILE* file)
      : path_(path), file_(file) {}
  ~InputFile() { std::fclose(file_); }

  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Delivers exactly `size` bytes or throws. A short count means either a read error or an early
  // end, and ferror tells which.
  void read(unsigned char* out, std::size_t size) {
    if (std::fread(out, 1, size, file_) == size) {
      return;
    }
    if (std::ferror(file_)) {
      load_error(path_, "read error: ", reason(errno));
    }
    load_error(path_, "the file ended early (it changed while being read)");
  }

  // Consumes a byte when there is one, so it belongs after the last record. EOF also stands for a
  // read error, hence the second test.
  bool at_end() {
    if (std::fgetc(file_) != EOF) {
      return false;
    }
    if (std::ferror(file_)) {
      load_error(path_, "read error: ", reason(errno));
    }
    return true;
  }

 private:
  const std::string& path_;
  std::FILE* file_;
};

// reads `count` records of `record_size` bytes in large chunks
template <typename Decode>
void read_records(InputFile& input, std::vector<unsigned char>& buffer,
                  index_t count, std::size_t record_size,
                  const Decode& decode) {
  // Rounds down to whole records, so none is split between chunks: 43690 points of 24 bytes or
  // 87381 triangles of 12. A count of 100000 points is read as 43690, 43690 and 12620. The buffer
  // must hold the largest chunk read.
  const index_t per_chunk = static_cast<index_t>(CHUNK_SIZE / record_size);
  for (index_t first = 0; first < count;) {
    const index_t nb = std::min(per_chunk, count - first);
    input.read(buffer.data(), nb * record_size);
    for (index_t i = 0; i < nb; ++i) {
      decode(first + i, buffer.data() + i * record_size);
    }
    first += nb;
  }
}

}  // namespace

void save_triangulated_surface(const TriangulatedSurface<3>& surface,
                               absl::string_view filename) {
  TARNIC_FAULT_POINT();
  // An owned copy, because a string_view need not end in a zero byte and the temporary file keeps
  // a reference to the string.
  const std::string target(filename);
  if (target.empty()) {
    save_error(target, "empty file name");
  }
  // check and renumber before touching the disk: a bad surface writes nothing
  const index_t nb_vertices = surface.nb_vertices();
  // Old-to-new vertex numbers. With vertex 1 of 3 removed it holds 0, NO_ID, 1, so the file has no
  // gaps.
  std::vector<index_t> new_vertex(nb_vertices, NO_ID);
  index_t nb_live_vertices = 0;
  for (index_t v = 0; v < nb_vertices; ++v) {
    if (surface.is_vertex_removed(v)) {
      continue;
    }
    new_vertex[v] = nb_live_vertices++;
  }
  const index_t nb_triangles = surface.nb_polygons();
  index_t nb_live_triangles = 0;
  for (index_t t = 0; t < nb_triangles; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    for (const index_t v : corners) {
      // The range test guards the lookup that follows it.
      if (v >= nb_vertices || new_vertex[v] == NO_ID) {
        save_error(target, "triangle ", t, " uses vertex ", v,
                   ", which is not a live vertex");
      }
    }
    ++nb_live_triangles;
  }

  // From here on an exception destroys this object, which deletes the partial file and leaves the
  // target as it was.
  TemporaryFile file(target);
  unsigned char* header = file.append(HEADER_SIZE);
  std::copy(MAGIC.begin(), MAGIC.end(), header);
  put_u32(header + 8, FORMAT_VERSION);
  // The counts are those of live elements, matching the records written below; the loader rejects
  // a file whose size disagrees with them.
  put_u32(header + 12, nb_live_vertices);
  put_u32(header + 16, nb_live_triangles);
  // Same ascending order as the numbering pass, so the position of a point in the file is its new
  // index.
  for (index_t v = 0; v < nb_vertices; ++v) {
    if (new_vertex[v] == NO_ID) {
      continue;
    }
    unsigned char* out = file.append(POINT_SIZE);
    const auto& values = surface.point(v).values();
    for (int c = 0; c < 3; ++c) {
      put_f64(out + 8 * c, values[c]);
    }
  }
  for (index_t t = 0; t < nb_triangles; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    unsigned char* out = file.append(TRIANGLE_SIZE);
    const auto& corners = surface.polygon_vertices(t);
    for (int c = 0; c < 3; ++c) {
      // Writes the renumbered index; the pass above has already established that it is not NO_ID.
      put_u32(out + 4 * c, new_vertex[corners[c]]);
    }
  }
  file.commit();
}

std::unique_ptr<TriangulatedSurface<3>> load_triangulated_surface(
    absl::string_view filename) {
  const std::string path(filename);
  if (path.empty()) {
    load_error(path, "empty file name");
  }
  std::error_code error;
  // Looks at the kind of file before opening it: fopen can succeed on a directory on POSIX
  // systems, and opening a pipe could block.
  const auto status = std::filesystem::status(path, error);
  if (error) {
    load_error(path, error.message());
  }
  if (std::filesystem::is_directory(status)) {
    load_error(path, "it is a directory");
  }
  if (!std::filesystem::is_regular_file(status)) {
    load_error(path, "it is not a regular file");
  }
  std::FILE* handle = std::fopen(path.c_str(), "rb");
  if (handle == nullptr) {
    load_error(path, "cannot open it: ", reason(errno));
  }
  // Owns the handle from here, so the many error exits below need no cleanup.
  InputFile input(path, handle);
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) {
    load_error(path, "cannot get its size: ", error.message());
  }

  if (size == 0) {
    load_error(path, "the file is empty");
  }
  std::array<unsigned char, HEADER_SIZE> header{};
  // A short file is still read as far as it goes, so that the magic is judged first. Five bytes
  // that differ from the magic give "bad magic"; five that match give "truncated header".
  const std::size_t header_bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, HEADER_SIZE));
  input.read(header.data(), header_bytes);
  const std::size_t magic_bytes = std::min(header_bytes, MAGIC.size());
  if (!std::equal(MAGIC.begin(), MAGIC.begin() + magic_bytes, header.begin())) {
    load_error(path, "bad magic: not a triangulated surface (.tn_tsf3d) file");
  }
  if (size < HEADER_SIZE) {
    load_error(path, "truncated header: ", size, " bytes, the header needs ",
               HEADER_SIZE);
  }
  const std::uint32_t version = get_u32(header.data() + 8);
  if (version != FORMAT_VERSION) {
    load_error(path, "unsupported version ", version,
               " (this reader knows version ", FORMAT_VERSION, ")");
  }
  const index_t nb_vertices = get_u32(header.data() + 12);
  const index_t nb_triangles = get_u32(header.data() + 16);

  // 64-bit sizes: the largest counts cannot overflow them
  const std::uint64_t points_end =
      HEADER_SIZE + std::uint64_t{nb_vertices} * POINT_SIZE;
  const std::uint64_t expected =
      points_end + std::uint64_t{nb_triangles} * TRIANGLE_SIZE;
  const auto declared =
      absl::StrCat("the header declares ", nb_vertices, " vertices and ",
                   nb_triangles, " triangles, which need ", expected, " bytes");
  // Comparing the size before anything is reserved keeps memory use in proportion to the real
  // file, whatever counts the header declares.
  if (size < expected) {
    load_error(path, "truncated: ", declared, ", but the file has ", size,
               " bytes (it ends inside the ",
               size < points_end ? "points" : "triangles", ")");
  }
  if (size > expected) {
    load_error(path, size - expected, " trailing bytes after the triangles (",
               declared, ")");
  }
  // create_vertices needs a count below NO_ID; testing it here gives a message that names the
  // file.
  if (nb_vertices == NO_ID) {
    load_error(path, "too many vertices: ", nb_vertices);
  }

  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->reserve(nb_vertices, nb_triangles);
  // All vertices must exist before the triangles are read, because create_triangle checks its
  // corners against them.
  builder->create_vertices(nb_vertices);
  // Never larger than the file, so the 140-byte example gets a 140-byte buffer. It holds any chunk
  // of either record type, since both sections are part of the expected size.
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_SIZE, expected)));
  read_records(input, buffer, nb_vertices, POINT_SIZE,
               [&](index_t v, const unsigned char* in) {
                 // any double, NaN and infinities included: the surface holds
                 // them
                 builder->set_point(v, Point<3>{{get_f64(in), get_f64(in + 8),
                                                 get_f64(in + 16)}});
               });
  read_records(
      input, buffer, nb_triangles, TRIANGLE_SIZE,
      [&](index_t t, const unsigned char* in) {
        const std::array<index_t, 3> corners{
            {get_u32(in), get_u32(in + 4), get_u32(in + 8)}};
        // The builder would refuse these corners as well, but here the message can name the file
        // and the triangle. The modulo makes the comparisons 0-1, 1-2 and 2-0, which covers the
        // three pairs.
        for (int c = 0; c < 3; ++c) {
          if (corners[c] >= nb_vertices) {
            load_error(path, "triangle ", t, " has vertex index ", corners[c],
                       ", out of range (", nb_vertices, " vertices)");
          }
          if (corners[c] == corners[(c + 1) % 3]) {
            load_error(path, "triangle ", t, " repeats vertex ", corners[c]);
          }
        }
        builder->create_triangle(corners);
      });
  // The size was measured before reading, so only this test notices bytes added since.
  if (!input.at_end()) {
    load_error(path,
               "trailing bytes after the triangles (the file grew while "
               "being read)");
  }
  return surface;
}

}  // namespace varnel
