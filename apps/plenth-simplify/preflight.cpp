/*
 * Resolves the paths of a run and refuses, as a usage error, what would make it fail or overwrite
 * a file it should keep. It first compares the paths with one another, then probes the output
 * folders by making and removing a file. The working folder comes last, so a refusal over the
 * input, output or report leaves no new folder behind. Every refusal is a thrown RunFailure, so
 * the RunPaths returned have passed all the checks that apply to them.
 */
#include "preflight.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/types/optional.h>

#include "run_failure.h"
#include "varnel/plenth_qem_proxy.h"

namespace fs = std::filesystem;

namespace varnel {
namespace host {
namespace {

// Being noreturn, it can end a function that has to return a value, as in make_temporary_workdir,
// and code after a call may assume the check passed.
[[noreturn]] void refuse(absl::string_view kind, const std::string& message) {
  throw RunFailure(kUsageError, kind, message);
}

std::string in_quotes(const fs::path& path) {
  return absl::StrCat("\"", path.string(), "\"");
}

// Tells whether two paths lead to one file, through hard or symbolic links. A file that does not
// exist yet cannot be equivalent to anything, so the paths are then compared with their existing
// part resolved and the rest normalized: with a folder /a, "/a/../b/out.ply" matches "/b/out.ply"
// before out.ply is made.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) {
    return true;
  }
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// the reason a new file cannot be made in the folder, found by making and
// removing one: permissions, a read-only mount and a full inode table all
// show, where access() would see the permissions alone
absl::optional<std::string> cannot_create_in(const fs::path& folder) {
  // The process id keeps runs going on at the same time from using one another's probe.
  const std::string probe =
      (folder / absl::StrCat(".plenth-simplify-", ::getpid(), ".probe"))
          .string();
  // O_EXCL makes the open fail if the name is taken, so the unlink below can only remove the file
  // made here, not one that was there before.
  const int descriptor =
      ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // errno is read before any other system call can change it.
  if (descriptor < 0) {
    return std::generic_category().message(errno);
  }
  ::close(descriptor);
  ::unlink(probe.c_str());
  return absl::nullopt;
}

// `output` is `given` made absolute; `kind` and `action` name the file in
// the message
void check_output(absl::string_view kind, absl::string_view action,
                  const std::string& given, const fs::path& output) {
  // Messages show the path as the user typed it, while the tests use the absolute one.
  const std::string prefix =
      absl::StrCat("cannot ", action, " ", in_quotes(given), ": ");
  std::error_code error;
  if (fs::is_directory(output, error)) {
    refuse(kind, absl::StrCat(prefix, "it is a directory"));
  }
  // Taken from the absolute path, so a bare "out.ply" is tested against the current folder rather
  // than an empty path. For "small/out.ply" the message shows "small".
  const fs::path folder = output.parent_path();
  const fs::path shown = fs::path(given).parent_path();
  if (!fs::exists(folder, error)) {
    refuse(kind, absl::StrCat(prefix, "folder ", in_quotes(shown),
                              " does not exist"));
  }
  if (!fs::is_directory(folder, error)) {
    refuse(kind, absl::StrCat(prefix, in_quotes(shown), " is not a folder"));
  }
  // Tests making a new file in the folder; an output that already exists is not opened or changed.
  if (const auto reason = cannot_create_in(folder)) {
    refuse(kind,
           absl::StrCat(prefix, "cannot write into its folder: ", *reason));
  }
}

// every run overwrites the dump and appends to the trace: neither may be
// the input, whatever links or ".." lead there
void check_module_files(const Options& options, const fs::path& input,
                        const fs::path& workdir) {
  // Equivalence alone is enough here: a file that is not there cannot be the input, and the error
  // this gives counts as no match. On a first run in a new folder both names therefore pass.
  for (const char* name : {kTraceFile, kDumpFile}) {
    std::error_code error;
    if (fs::equivalent(input, workdir / name, error)) {
      refuse("input",
             absl::StrCat(in_quotes(options.input), " is the module's ",
                          in_quotes(name), " in ", in_quotes(workdir),
                          ", which the run overwrites; copy it elsewhere first "
                          "or run with --workdir on another folder"));
    }
  }
}

// Makes the folder ready and checks that both module files can be written there. The order
// matters: the probe needs the folder to exist, and the checks on the two names see what the
// probe, using a name of its own, cannot.
void prepare_workdir(const fs::path& workdir) {
  std::error_code error;
  // Makes missing parents too, and is content with a folder that already exists.
  fs::create_directories(workdir, error);
  if (error) {
    refuse("workdir", absl::StrCat("cannot create the working folder ",
                                   in_quotes(workdir), ": ", error.message()));
  }
  if (!fs::is_directory(workdir, error)) {
    refuse("workdir", absl::StrCat("the working folder ", in_quotes(workdir),
                                   " is not a folder"));
  }
  if (const auto reason = cannot_create_in(workdir)) {
    refuse("workdir",
           absl::StrCat("cannot write the module's files into ",
                        in_quotes(workdir), ": ", *reason,
                        "; run with --workdir on a folder you can write"));
  }
  // A folder with one of these names blocks the file even when new files can be made beside it.
  for (const char* name : {kTraceFile, kDumpFile}) {
    if (fs::is_directory(workdir / name, error)) {
      refuse("workdir",
             absl::StrCat("the module cannot write its ", in_quotes(name),
                          " in ", in_quotes(workdir),
                          ": a folder has that name; remove it or run "
                          "with --workdir on another folder"));
    }
  }
  // the module skips a trace it cannot open without a word
  const fs::path trace = workdir / kTraceFile;
  // A trace from an earlier run can be read-only in a writable folder. It is opened without
  // O_CREAT or O_TRUNC, so the trial leaves its contents as they are.
  if (fs::exists(trace, error)) {
    const int descriptor =
        ::open(trace.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) {
      refuse("workdir",
             absl::StrCat("the module cannot append to its trace ",
                          in_quotes(trace), ": ",
                          std::generic_category().message(errno),
                          "; remove it or run with --workdir on another "
                          "folder"));
    }
    ::close(descriptor);
  }
}

// without --workdir the module's files go to a folder of the run's own
std::unique_ptr<TemporaryFolder> make_temporary_workdir() {
  // Turns the failure to make a folder into a refusal with advice; the exception's own text opens
  // the message.
  try {
    return std::make_unique<TemporaryFolder>();
  } catch (const std::runtime_error& e) {
    refuse("workdir", absl::StrCat(e.what(),
                                   " for the module's files; set TMPDIR to "
                                   "a folder you can write or run with "
                                   "--workdir"));
  }
}

}  // namespace

// Only paths that were given are made absolute; an empty one stays empty, which the checks below
// and the caller read as absent.
RunPaths check_before_loading(const Options& options) {
  RunPaths paths;
  if (!options.input.empty()) {
    paths.input = fs::absolute(options.input);
  }
  if (!options.output.empty()) {
    paths.output = fs::absolute(options.output);
  }
  // kept as given: ".." after a link is the file system's to resolve
  if (!options.workdir.empty()) {
    paths.workdir = fs::absolute(options.workdir);
  }
  if (!paths.output.empty() && !paths.input.empty() &&
      same_file(paths.input, paths.output)) {
    refuse("output",
           options.output +
               ": OUTPUT is the INPUT file; write the result elsewhere");
  }
  // Needed only with --workdir, as a temporary folder made for this run cannot already hold the
  // input.
  if (!paths.input.empty() && !paths.workdir.empty()) {
    check_module_files(options, paths.input, paths.workdir);
  }
  if (!paths.output.empty()) {
    check_output("output", "save", options.output, paths.output);
  }
  // The report's path is checked here but not handed back in RunPaths. It is compared with both
  // meshes, since the page would replace either; the output may not exist yet, which same_file
  // allows for.
  if (!options.report.empty()) {
    const fs::path report = fs::absolute(options.report);
    for (const fs::path& mesh : {paths.input, paths.output}) {
      if (!mesh.empty() && same_file(report, mesh)) {
        refuse("report", options.report +
                             ": the report would replace a mesh file of this "
                             "run; write it elsewhere");
      }
    }
    // a page in a .txt (or a .ply) is found by no one who opens it
    if (!absl::EndsWithIgnoreCase(options.report, ".html") &&
        !absl::EndsWithIgnoreCase(options.report, ".htm")) {
      refuse("report", absl::StrCat("--report ", options.report,
                                    ": the report is an HTML page; name it "
                                    ".html"));
    }
    check_output("report", "write the report", options.report, report);
  }
  // The TemporaryFolder is owned by the returned RunPaths, so the caller must keep that object
  // until the module's files are no longer needed. A null `temporary` is what marks a folder the
  // user keeps.
  if (paths.workdir.empty()) {
    paths.temporary = make_temporary_workdir();
    paths.workdir = paths.temporary->path();
  } else {
    prepare_workdir(paths.workdir);
  }
  return paths;
}

}  // namespace host
}  // namespace varnel
