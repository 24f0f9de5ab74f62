/*
 * Starts a program by fork and exec with its output caught in two pipes, and puts the way it ended
 * into words. The constructor gives the child its own process group, which signal() then addresses
 * as a whole; read_from makes one read per call, and wait() reaps the child. A positive pid_ means
 * the child is still to be reaped, so the destructor kills and waits only then.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <absl/strings/str_cat.h>

namespace varnel {
namespace host {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

[[noreturn]] void fail_to_start(const char* step) {
  throw std::runtime_error(absl::StrCat("cannot start a child process: ", step,
                                        ": ", std::strerror(errno)));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // Built before the fork, because allocating memory in the child is not async-signal-safe. The
  // pointers lead into argv.
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  int out[2];
  int err[2];
  // O_CLOEXEC keeps these ends out of other programs started later, where a stray write end would
  // hold back end of file. The copies dup2 makes in the child do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    fail_to_start("pipe");
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    fail_to_start("pipe");
  }
  const pid_t parent = ::getpid();
  // held across the fork: one sent before the child has dropped the
  // parent's handlers waits, then ends it
  sigset_t stop_signals;
  sigset_t previous;
  sigemptyset(&stop_signals);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stop_signals, number);
  }
  ::sigprocmask(SIG_BLOCK, &stop_signals, &previous);
  pid_ = ::fork();
  if (pid_ == 0) {
    // only async-signal-safe calls until exec
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
      ::signal(number, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; one lost earlier shows as a
    // changed parent id.
    if (::getppid() != parent) {
      ::_exit(127);  // the parent is gone already
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    const char message[] = "plenth-simplify: error: cannot run the batch job\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(127);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  // No destructor runs when a constructor throws, so the read ends are closed here.
  if (pid_ < 0) {
    close_fd(out_fd_);
    close_fd(err_fd_);
    fail_to_start("fork");
  }
  // also here, so that a signal sent at once reaches the group
  ::setpgid(pid_, pid_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : stdout_text(std::move(other.stdout_text)),
      stderr_text(std::move(other.stderr_text)),
      pid_(other.pid_),
      out_fd_(other.out_fd_),
      err_fd_(other.err_fd_) {
  // The moved-from object gives up the child, so its destructor neither kills it nor closes the
  // pipes.
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
}

ChildProcess::~ChildProcess() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  if (pid_ > 0) {
    // never leave a running or unreaped child behind
    signal(SIGKILL);
    wait();
  }
}

void ChildProcess::read_from(int fd) {
  int& own = fd == out_fd_ ? out_fd_ : err_fd_;
  std::string& text = fd == out_fd_ ? stdout_text : stderr_text;
  char buffer[4096];
  const ssize_t n = ::read(own, buffer, sizeof buffer);
  // An interrupted read, or one with nothing waiting, leaves the pipe open for another try; end of
  // file and other errors close it.
  if (n > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close_fd(own);
  }
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0) {
    ::kill(-pid_, number);
  }
}

int ChildProcess::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The system may reuse the id once the child is reaped, so it must not be signalled again.
  pid_ = -1;
  return status;
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) {
    return absl::StrCat("exit code ", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return absl::StrCat("killed by signal ", WTERMSIG(status), " (",
                        ::strsignal(WTERMSIG(status)), ")");
  }
  return absl::StrCat("wait status ", status);
}

}  // namespace host
}  // namespace varnel
