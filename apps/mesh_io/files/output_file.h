#pragma once

#include <string>
#include <vector>

#include <absl/strings/string_view.h>

namespace varnel {
namespace host {

/// Fails unless the path could name an output file: not empty and not a
/// directory. Throws FileProblem.
void check_output_path(const std::string& target);

/// Writes the content to a new file beside the target
/// ("<target>.<16 hex digits>.tmp", created exclusively) and renames it onto
/// the target, replacing an existing file. On any failure the temporary file
/// is removed and FileProblem names the step and the system's reason, so the
/// target is either untouched or the complete new file.
void write_file_replacing(const std::string& target, absl::string_view content);

/// A file to write: its target and content.
struct FileToWrite {
  std::string target;
  absl::string_view content;
  /// What a message calls a file written beside the target ("\"x.mtl\"
  /// beside it"); empty for the target itself.
  std::string beside;
};

/// Writes every file as write_file_replacing does, all to temporary files
/// first, then renamed onto their targets in order: a failure before the
/// renames leaves every target untouched.
void write_files_replacing(const std::vector<FileToWrite>& files);

}  // namespace host
}  // namespace varnel
