#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnel {
namespace host {

/// A program run in a process group of its own (so a Ctrl-C on the terminal
/// reaches only its parent), stdin from /dev/null, stdout and stderr read
/// through pipes. It is killed if the parent dies.
class ChildProcess {
 public:
  /// Starts `argv[0]` with the arguments. Throws std::runtime_error when
  /// the process cannot be made.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// The open pipe ends (-1 once at end of file), for poll.
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  /// Reads what is waiting on one of the pipes into stdout_text or
  /// stderr_text; closes it at end of file.
  void read_from(int fd);
  bool pipes_closed() const { return out_fd_ < 0 && err_fd_ < 0; }

  /// Sends the signal to the child's whole process group.
  void signal(int number) const;
  /// Waits for the end of the process; answers its wait status.
  int wait();

  std::string stdout_text;
  std::string stderr_text;

 private:
  pid_t pid_{-1};
  int out_fd_{-1};
  int err_fd_{-1};
};

/// A wait status in words: "exit code 3", "killed by signal 9".
std::string describe_wait_status(int status);

}  // namespace host
}  // namespace varnel
