/*
 * Replaces files in two passes: every content is first written to a temporary file beside its
 * target, then the files are renamed into place in order. TemporaryFile owns the descriptor and
 * the name, and its destructor removes what was not renamed, so an exception cleans up as it
 * unwinds. A failure in the second pass leaves targets already renamed with their new content.
 */
#include "files/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <absl/strings/str_cat.h>

#include "files/file_problem.h"

namespace varnel {
namespace host {
namespace {

std::string reason(int error) { return std::generic_category().message(error); }

// a file descriptor on a new file beside the target, removed again unless
// it was renamed onto the target
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    // the process id and a counter make the name unique to this save;
    // exclusive creation skips a file left by someone else
    for (int attempt = 0; attempt < 16 && descriptor_ < 0; ++attempt) {
      // Beside the target because a rename cannot cross file systems. Process 1234 saving a.obj
      // may get a.obj.1234-0.tmp, and each attempt takes a new number.
      path_ = absl::StrCat(target, ".", ::getpid(), "-", counter++, ".tmp");
      descriptor_ =
          ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // Only a name already taken is worth another try; other errors would come back.
      if (descriptor_ < 0 && errno != EEXIST) {
        break;
      }
    }
    // Throwing from the constructor skips the destructor, but no file exists at this point.
    if (descriptor_ < 0) {
      fail("cannot create a temporary file beside it: ", reason(errno));
    }
  }
  ~TemporaryFile() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    if (!renamed_) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write(absl::string_view content) {
    while (!content.empty()) {
      const ssize_t written =
          ::write(descriptor_, content.data(), content.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        fail("cannot write ", path_, ": ", reason(errno));
      }
      // write may take less than it was given: if 6 of 10 bytes went, the loop goes on with the
      // last 4.
      content.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void rename_onto(const std::string& target) {
    // close can report a delayed write error, so it has to succeed before the target is replaced.
    const int closed = ::close(descriptor_);
    // Cleared before the check, or the destructor would close the same number twice, perhaps when
    // it already belongs to another file.
    descriptor_ = -1;
    if (closed != 0) {
      fail("cannot finish writing ", path_, ": ", reason(errno));
    }
    std::error_code error;
    std::filesystem::rename(path_, target, error);
    if (error) {
      fail("cannot rename ", path_, " onto it: ", error.message());
    }
    // From here on the destructor must not unlink the temporary name.
    renamed_ = true;
  }

 private:
  std::string path_;
  int descriptor_{-1};
  bool renamed_{false};
};

}  // namespace

void check_output_path(const std::string& target) {
  if (target.empty()) {
    fail("empty file name");
  }
  std::error_code error;
  // The error is ignored on purpose of the rule: a target that does not exist yet answers false
  // and is accepted.
  if (std::filesystem::is_directory(target, error)) {
    fail("it is a directory");
  }
}

void write_file_replacing(const std::string& target,
                          absl::string_view content) {
  write_files_replacing({{target, content, ""}});
}

void write_files_replacing(const std::vector<FileToWrite>& files) {
  // Held by pointer because a TemporaryFile can be neither copied nor moved when the vector grows.
  std::vector<std::unique_ptr<TemporaryFile>> written;
  const auto naming = [](const FileToWrite& file, const auto& step) {
    try {
      step();
    } catch (const FileProblem& problem) {
      if (file.beside.empty()) {
        throw;
      }
      fail(file.beside, ": ", problem.what());
    }
  };
  for (const FileToWrite& file : files) {
    naming(file, [&] {
      check_output_path(file.target);
      written.push_back(std::make_unique<TemporaryFile>(file.target));
      written.back()->write(file.content);
    });
  }
  // The first pass added one entry per file or threw, so written[f] belongs to files[f].
  for (std::size_t f = 0; f < files.size(); ++f) {
    naming(files[f], [&] { written[f]->rename_onto(files[f].target); });
  }
}

}  // namespace host
}  // namespace varnel
