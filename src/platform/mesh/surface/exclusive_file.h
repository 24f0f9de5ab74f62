#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace varnel {

/// Creates the file `path` and opens it for binary writing, or answers
/// null with errno set, EEXIST when the name is taken: then nothing at that
/// name is touched. fopen's "x" mode does this under glibc, but the
/// Windows C runtime ignores the "x" and truncates the file.
inline std::FILE* create_exclusive_file(const std::string& path) {
#ifdef _WIN32
  const int descriptor =
      ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
              _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return nullptr;
  }
  std::FILE* file = ::_fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int fdopen_errno = errno;
    ::_close(descriptor);
    ::_unlink(path.c_str());
    errno = fdopen_errno;
  }
  return file;
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

}  // namespace varnel
