#include "memory_budget.h"

#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <absl/strings/match.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>

namespace varnel {
namespace host {
namespace {

// peaks of whole runs less what was in use after loading, measured on 75k
// to 1M triangles: about 190 bytes a triangle resident, 285 of address
// space (the allocator maps more than it touches), with a margin
constexpr std::uint64_t kSimplifyBytes = 200;
constexpr std::uint64_t kSimplifyAddressBytes = 300;
constexpr std::uint64_t kAttributeBytes = 100;  // values and their sources
constexpr std::uint64_t kMeasureBytes = 100;    // snapshots and the index
constexpr std::uint64_t kReportBytes = 150;     // the page's meshes as text

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// the first number of the file, or empty ("max" in cgroup v2)
absl::optional<std::uint64_t> read_number(const std::string& path) {
  std::uint64_t value = 0;
  if (!absl::SimpleAtoi(absl::StripAsciiWhitespace(read_text(path)), &value)) {
    return absl::nullopt;
  }
  return value;
}

// "Key: 123 kB" lines of /proc files, and "key 123" of memory.stat, in bytes
// (`unit` for each)
absl::optional<std::uint64_t> field(const std::string& text,
                                    absl::string_view key, std::uint64_t unit) {
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (!absl::ConsumePrefix(&line, key)) {
      continue;
    }
    absl::ConsumePrefix(&line, ":");
    line = absl::StripAsciiWhitespace(line);
    absl::ConsumeSuffix(&line, " kB");
    std::uint64_t value = 0;
    if (absl::SimpleAtoi(line, &value)) {
      return value * unit;
    }
  }
  return absl::nullopt;
}

void tighten(absl::optional<MemoryHeadroom>& tightest, std::uint64_t bytes,
             std::string bound) {
  if (!tightest || bytes < tightest->bytes) {
    tightest = MemoryHeadroom{bytes, std::move(bound)};
  }
}

std::uint64_t less(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// the mount point and root of the memory cgroup hierarchy (v1, or the
// unified v2 one), and this process's path in it
struct CgroupPlace {
  std::string mount;
  std::string path;  // below the mount, starting with '/'
  bool v2{false};
};

absl::optional<CgroupPlace> memory_cgroup() {
  // mountinfo: id parent major:minor root mount-point options - type source
  // super-options
  absl::optional<CgroupPlace> place;
  std::string root;
  for (absl::string_view line :
       absl::StrSplit(read_text("/proc/self/mountinfo"), '\n')) {
    const std::vector<absl::string_view> halves = absl::StrSplit(line, " - ");
    if (halves.size() != 2) {
      continue;
    }
    const std::vector<absl::string_view> left = absl::StrSplit(halves[0], ' ');
    const std::vector<absl::string_view> right = absl::StrSplit(halves[1], ' ');
    if (left.size() < 5 || right.size() < 3) {
      continue;
    }
    const bool v1 =
        right[0] == "cgroup" &&
        absl::StrContains(absl::StrCat(",", right[2], ","), ",memory,");
    if (v1 || (right[0] == "cgroup2" && !place)) {
      place = CgroupPlace{std::string(left[4]), "", !v1};
      root = std::string(left[3]);
      if (v1) {
        break;  // the memory controller is here, not in the unified tree
      }
    }
  }
  if (!place) {
    return absl::nullopt;
  }
  // /proc/self/cgroup: id:controllers:path
  for (absl::string_view line :
       absl::StrSplit(read_text("/proc/self/cgroup"), '\n')) {
    const std::vector<absl::string_view> parts =
        absl::StrSplit(line, absl::MaxSplits(':', 2));
    if (parts.size() != 3) {
      continue;
    }
    const bool ours =
        place->v2
            ? parts[0] == "0" && parts[1].empty()
            : absl::StrContains(absl::StrCat(",", parts[1], ","), ",memory,");
    if (ours) {
      absl::string_view path = parts[2];
      // seen from inside a namespace whose root is deeper
      if (root != "/" && !absl::ConsumePrefix(&path, root)) {
        path = "";
      }
      place->path = std::string(path);
    }
  }
  return place;
}

// every cgroup from this process's up to the hierarchy's root bounds it
void tighten_by_cgroups(absl::optional<MemoryHeadroom>& tightest) {
  const auto place = memory_cgroup();
  if (!place) {
    return;
  }
  std::string path = place->path;
  while (true) {
    const std::string folder = place->mount + path;
    const auto limit = read_number(
        folder + (place->v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    const auto usage = read_number(
        folder + (place->v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    // v1 answers "no limit" with a huge page-rounded number
    if (limit && usage && *limit < (std::uint64_t{1} << 60)) {
      const std::string stat = read_text(folder + "/memory.stat");
      const std::uint64_t reclaimable =
          field(stat, place->v2 ? "inactive_file " : "total_inactive_file ", 1)
              .value_or(0);
      tighten(tightest, less(*limit + reclaimable, *usage),
              absl::StrCat("the memory limit of cgroup ",
                           path.empty() ? "/" : path));
    }
    if (path.empty() || path == "/") {
      break;
    }
    path = path.substr(0, path.find_last_of('/'));
  }
}

}  // namespace

std::uint64_t estimated_run_bytes(std::uint64_t nb_triangles, bool attributes,
                                  bool measure, bool report,
                                  bool address_space) {
  std::uint64_t per_triangle =
      address_space ? kSimplifyAddressBytes : kSimplifyBytes;
  per_triangle += attributes ? kAttributeBytes : 0;
  per_triangle += measure || report ? kMeasureBytes : 0;
  per_triangle += report ? kReportBytes : 0;
  return nb_triangles * per_triangle;
}

std::vector<MemoryHeadroom> memory_headroom() {
  std::vector<MemoryHeadroom> bounds;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto in_use =
        field(read_text("/proc/self/status"), "VmSize", 1024).value_or(0);
    bounds.push_back({less(limit.rlim_cur, in_use),
                      "the address-space limit (ulimit -v)", true});
  }
  absl::optional<MemoryHeadroom> tightest;
  tighten_by_cgroups(tightest);
  const std::string meminfo = read_text("/proc/meminfo");
  if (const auto available = field(meminfo, "MemAvailable", 1024)) {
    tighten(tightest, *available + field(meminfo, "SwapFree", 1024).value_or(0),
            "the available memory (MemAvailable and free swap)");
  }
  if (tightest) {
    bounds.push_back(*tightest);
  }
  return bounds;
}

std::string memory_figure(std::uint64_t bytes) {
  return bytes >= (std::uint64_t{1} << 30)
             ? absl::StrFormat("%.1f GiB", bytes / 1073741824.)
             : absl::StrFormat("%.1f MiB", bytes / 1048576.);
}

}  // namespace host
}  // namespace varnel
