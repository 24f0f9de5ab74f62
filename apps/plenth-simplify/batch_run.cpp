/*
 * Runs a batch by starting this same program once per input, several at a time, and collecting
 * what each job leaves. A job writes into its own staging folder, and finish moves the result to
 * its final name only after an exit with kDone and a readable summary. One loop does the work:
 * start jobs, poll their pipes, react to a stop signal, take the jobs that ended. The signal
 * handler just sets g_stop_signal and writes a byte to a pipe that poll watches; BatchJobs then
 * sends the jobs SIGTERM and later SIGKILL.
 */
#include "batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <list>
#include <system_error>
#include <thread>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>
#include <nlohmann/json.hpp>

#include "batch_plan.h"
#include "batch_report.h"
#include "child_process.h"
#include "exit_codes.h"
#include "files/output_file.h"
#include "obj/material_library.h"
#include "progress_line.h"
#include "run_failure.h"

namespace fs = std::filesystem;

namespace varnel {
namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using Status = BatchResult::Status;

// Used both to find the error line in a job's stderr and to print the batch's own errors. It views
// a string literal, so its data() ends in a zero and can go to printf's %s.
constexpr absl::string_view kErrorPrefix = "plenth-simplify: error: ";
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// a stopped job that has not ended by then is killed
constexpr auto kGraceTime = std::chrono::seconds(5);

// Written by the handler and read by the loop, hence the volatile sig_atomic_t; 0 means no signal
// yet.
volatile std::sig_atomic_t g_stop_signal = 0;
int g_wake_fd = -1;

// Does no more than a signal handler may: it stores the number and calls write, which is
// async-signal-safe. The real work is left to the loop.
extern "C" void on_stop_signal(int number) {
  g_stop_signal = number;
  const char byte = 1;
  (void)!::write(g_wake_fd, &byte, 1);
}

// catches the stop signals for its lifetime; the handler wakes poll through
// a pipe
class StopSignals {
 public:
  // The pipe and the globals are set before the handlers go in, since the handler uses them at
  // once. Non-blocking ends keep the handler from hanging on a full pipe and let drain stop at an
  // empty one; close-on-exec keeps them out of the jobs. Because the globals are shared, only one
  // object may exist at a time.
  StopSignals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
      // Without a pipe the batch still runs: poll skips a negative descriptor, and a signal that
      // arrives during poll interrupts it.
      pipe_[0] = pipe_[1] = -1;
    }
    g_wake_fd = pipe_[1];
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < 3; ++k) {
      ::sigaction(kStopSignals[k], &action, &previous_[k]);
    }
  }
  // The old handlers return first, so that on_stop_signal can no longer run when the pipe is
  // closed.
  ~StopSignals() {
    for (std::size_t k = 0; k < 3; ++k) {
      ::sigaction(kStopSignals[k], &previous_[k], nullptr);
    }
    g_wake_fd = -1;
    for (const int fd : pipe_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  int wake_fd() const { return pipe_[0]; }
  // Empties the pipe, as a byte left in it would make each later poll return at once.
  void drain() const {
    char buffer[64];
    while (pipe_[0] >= 0 && ::read(pipe_[0], buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int pipe_[2];
  struct sigaction previous_[3];
};

struct Job {
  std::size_t index;
  ChildProcess child;
  Clock::time_point start;
};

double seconds_between(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// the job's own one-line error, else how it ended
std::string job_error(const ChildProcess& child, int status) {
  std::string error;
  // The last matching line wins, and its prefix is cut off because print_results puts it back:
  // "plenth-simplify: error: no faces" is kept as "no faces".
  for (absl::string_view line : absl::StrSplit(child.stderr_text, '\n')) {
    if (absl::ConsumePrefix(&line, kErrorPrefix)) {
      error = std::string(line);
    }
  }
  if (error.empty()) {
    error = absl::StrCat("the job ended with ", describe_wait_status(status));
  }
  return error;
}

// Expects result.status to be done already and turns it to failed when the text is not a JSON
// object, so the caller must look at the status again.
void read_summary(const std::string& text, BatchResult& result) {
  // The false asks for a discarded value instead of an exception on malformed text.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    result.status = Status::failed;
    result.error = "the job's summary is unreadable";
    return;
  }
  // A missing part or key counts as 0 and does not fail the job.
  const auto count = [&](const char* part, const char* key) {
    return json.value(part, nlohmann::json::object()).value(key, index_t{0});
  };
  result.run.input_vertices = count("input", "vertices");
  result.run.input_triangles = count("input", "triangles");
  result.run.output_vertices = count("output", "vertices");
  result.run.output_triangles = count("output", "triangles");
  const auto seconds = json.value("seconds", nlohmann::json::object());
  result.run.load_seconds = seconds.value("load", 0.);
  result.run.simplify_seconds = seconds.value("simplify", 0.);
  result.run.save_seconds = seconds.value("save", 0.);
}

// moves what the job wrote beside its result (an OBJ's material library and
// images, named after it) beside the output, the library's texture files
// named from there; answers the problem, empty when none
std::string move_files_beside(const std::string& summary,
                              const BatchTarget& target) {
  const auto json = nlohmann::json::parse(summary, nullptr, false);
  const auto beside = json.is_object()
                          ? json.value("output", nlohmann::json())
                                .value("files_beside", nlohmann::json::array())
                          : nlohmann::json::array();
  const fs::path folder = fs::path(target.output).parent_path();
  for (const auto& file : beside) {
    if (!file.is_string()) {
      continue;
    }
    const fs::path from = file.get<std::string>();
    // Only the file name is kept, so whatever folder the job named, the file lands in the output's
    // folder.
    const fs::path to = folder / from.filename();
    try {
      // A material library is rewritten, not moved, because the paths in it were made for the
      // staged place. The staged copy goes when finish removes the staging folder.
      if (from.extension() == ".mtl") {
        write_file_replacing(
            to.string(), moved_material_library(from.string(), target.staged,
                                                target.output));
        continue;
      }
      fs::rename(from, to);
    } catch (const std::exception& error) {
      return absl::StrCat("cannot save \"", to.string(), "\" beside \"",
                          target.output, "\": ", error.what());
    }
  }
  return {};
}

// Called once a job's pipes have closed. An exit with kDone is tested before stopping, so a job
// that completed despite the stop signal still counts as done; once stopping, any other end counts
// as interrupted.
BatchResult finish(const BatchTarget& target, Job& job, bool stopping) {
  const int status = job.child.wait();
  BatchResult result;
  result.wall_seconds = seconds_between(job.start, Clock::now());
  const bool exited = WIFEXITED(status);
  result.exit_code = exited ? WEXITSTATUS(status) : -1;
  if (exited && result.exit_code == kDone) {
    result.status = Status::done;
    read_summary(job.child.stdout_text, result);
    std::error_code error;
    std::string beside;
    // Side files go first and the result last, so the output does not appear under its final name
    // before the files it refers to. If a side file fails, the result is not moved at all.
    if (result.status == Status::done) {
      beside = move_files_beside(job.child.stdout_text, target);
    }
    if (result.status == Status::done && beside.empty()) {
      fs::rename(target.staged, target.output, error);
    }
    if (!beside.empty() || error) {
      // The exit code stays kDone here although the status is failed, which makes exit_code_of
      // report a run error.
      result.status = Status::failed;
      result.error = !beside.empty()
                         ? beside
                         : absl::StrCat("cannot save \"", target.output,
                                        "\": ", error.message());
    }
  } else if (stopping) {
    result.status = Status::interrupted;
    result.error = "stopped";
  } else {
    result.status = Status::failed;
    result.error = job_error(job.child, status);
  }
  // Comes after the moves, since it deletes whatever is still staged.
  std::error_code ignored;
  fs::remove_all(target.staging, ignored);
  if (!target.workdir.empty()) {
    if (result.status == Status::interrupted) {
      // what a stopped job left is incomplete
      fs::remove_all(target.workdir, ignored);
    } else {
      // a job refused before it worked leaves an empty folder: not kept
      fs::remove(target.workdir, ignored);
    }
  }
  return result;
}

// --json makes stdout the summary that finish parses. No format is passed on, as the staged file's
// extension already carries it.
std::vector<std::string> job_command(const std::string& program,
                                     const Options& options,
                                     const BatchTarget& target) {
  std::vector<std::string> command{program,
                                   "--json",
                                   "-q",
                                   "--attributes",
                                   options.attributes,
                                   "-o",
                                   fs::absolute(target.staged).string()};
  if (!target.workdir.empty()) {
    command.insert(command.end(),
                   {"--workdir", fs::absolute(target.workdir).string()});
  }
  // Seventeen significant digits identify a double: 0.1 is passed as 0.10000000000000001.
  if (options.scale != 1.) {
    // exact: the job reads back the factor it was given
    command.insert(command.end(),
                   {"--scale", absl::StrFormat("%.17g", options.scale)});
  }
  // By convention -- ends the options, so an input named "-a.ply" is taken as a file.
  command.insert(command.end(), {"--", target.input});
  return command;
}

// Gives kInputError only when each failed job exited with that code. One job that could not start
// (exit code -1) or whose result could not be saved is enough for kRunError. Interrupted and unrun
// inputs are not looked at.
int exit_code_of(const std::vector<BatchResult>& results) {
  bool failed = false;
  bool only_input_errors = true;
  for (const BatchResult& r : results) {
    if (r.status == Status::failed) {
      failed = true;
      only_input_errors = only_input_errors && r.exit_code == kInputError;
    }
  }
  if (!failed) {
    return kDone;
  }
  return only_input_errors ? kInputError : kRunError;
}

// the batch's jobs, at most `max_jobs` at once, each a process of this
// program whose output is read as it comes; a stop signal ends them all,
// killed when they outlast the grace time
class BatchJobs {
 public:
  // The program, options, targets, signals and progress line are held by reference and must
  // outlive this object. hardware_concurrency may answer 0 when it does not know, so the limit is
  // raised to at least 1.
  BatchJobs(const std::string& program, const Options& options,
            const std::vector<BatchTarget>& targets,
            const StopSignals& stop_signals, ProgressLine& progress)
      : program_(program),
        options_(options),
        targets_(targets),
        stop_signals_(stop_signals),
        progress_(progress),
        results_(targets.size()),
        max_jobs_(options.jobs > 0
                      ? options.jobs
                      : std::max<std::size_t>(
                            1, std::thread::hardware_concurrency())) {}

  // each target's result, once every job has ended
  std::vector<BatchResult> run() {
    while (true) {
      start_jobs();
      // start_jobs goes on past a target that cannot start, so nothing running here means that the
      // targets are used up or that a signal holds back new jobs.
      if (running_.empty()) {
        break;
      }
      read_output();
      stop_when_signalled();
      finish_ended_jobs();
    }
    // Moves the results out, so run is good for one call.
    return std::move(results_);
  }

  bool stopping() const { return stopping_; }

 private:
  void show_progress() {
    progress_.set_phase(absl::StrCat("batch: ", nb_finished_, "/",
                                     targets_.size(), " finished, ", nb_failed_,
                                     " failed, ", running_.size(), " running"));
  }

  // as many as may run, unless stopping
  void start_jobs() {
    // g_stop_signal is tested as well as stopping_, because a signal may have come after the last
    // stop_when_signalled, and no job should start then.
    while (!stopping_ && g_stop_signal == 0 && running_.size() < max_jobs_ &&
           next_ < targets_.size()) {
      const std::size_t index = next_++;
      try {
        // the job checks that its output's folder exists before it loads
        fs::create_directories(targets_[index].staging);
        running_.push_back(
            Job{index,
                ChildProcess(job_command(program_, options_, targets_[index])),
                Clock::now()});
      } catch (const std::exception& e) {
        // A job that cannot start fails its own input only; it is counted here because it never
        // reaches finish_ended_jobs.
        results_[index].status = Status::failed;
        results_[index].error = e.what();
        ++nb_finished_;
        ++nb_failed_;
      }
      show_progress();
    }
  }

  // waits for a job's output or a signal; while stopping, a tenth of a
  // second at most
  void read_output() {
    // Both lists are filled in step, so owners[k] belongs to fds[k]; the null owner marks the
    // signal pipe. They are rebuilt each time because jobs come, go and close their pipes.
    std::vector<pollfd> fds;
    std::vector<ChildProcess*> owners;
    fds.push_back({stop_signals_.wake_fd(), POLLIN, 0});
    owners.push_back(nullptr);
    for (Job& job : running_) {
      for (const int fd : {job.child.stdout_fd(), job.child.stderr_fd()}) {
        if (fd >= 0) {
          fds.push_back({fd, POLLIN, 0});
          owners.push_back(&job.child);
        }
      }
    }
    ::poll(fds.data(), fds.size(), stopping_ ? 100 : -1);
    for (std::size_t k = 0; k < fds.size(); ++k) {
      // Any event counts, not just POLLIN, so a pipe that was hung up is read as well. If a signal
      // interrupts poll, revents are still the zeros set above and nothing is read.
      if (fds[k].revents == 0) {
        continue;
      }
      if (owners[k] == nullptr) {
        stop_signals_.drain();
      } else {
        owners[k]->read_from(fds[k].fd);
      }
    }
  }

  // The first signal sends SIGTERM once and sets the deadline; later signals do not move it. The
  // short poll timeout while stopping is what brings the loop back here to notice that the
  // deadline has passed, even if the jobs are silent.
  void stop_when_signalled() {
    if (g_stop_signal != 0 && !stopping_) {
      stopping_ = true;
      kill_time_ = Clock::now() + kGraceTime;
      for (const Job& job : running_) {
        job.child.signal(SIGTERM);
      }
    }
    if (stopping_ && Clock::now() > kill_time_) {
      for (const Job& job : running_) {
        job.child.signal(SIGKILL);
      }
    }
  }

  // the jobs whose pipes have closed: their results taken
  void finish_ended_jobs() {
    // The iterator moves on in two ways: by ++ past a job still open, or by what erase returns,
    // since the erased one is no longer valid.
    for (auto job = running_.begin(); job != running_.end();) {
      if (!job->child.pipes_closed()) {
        ++job;
        continue;
      }
      results_[job->index] = finish(targets_[job->index], *job, stopping_);
      ++nb_finished_;
      nb_failed_ += results_[job->index].status == Status::failed;
      job = running_.erase(job);
      show_progress();
    }
  }

  const std::string& program_;
  const Options& options_;
  const std::vector<BatchTarget>& targets_;
  const StopSignals& stop_signals_;
  ProgressLine& progress_;
  std::vector<BatchResult> results_;
  const std::size_t max_jobs_;
  // A list, so that erasing one job does not move the others.
  std::list<Job> running_;
  std::size_t next_ = 0;
  std::size_t nb_finished_ = 0;
  std::size_t nb_failed_ = 0;
  bool stopping_ = false;
  Clock::time_point kill_time_;
};

// found before any job starts, as a single run finds its output's folder
void make_output_folder(const Options& options) {
  std::error_code error;
  // An existing path that is no folder gets its own message; a missing one is fine, as it is made
  // next.
  if (fs::exists(options.output_dir, error) &&
      !fs::is_directory(options.output_dir, error)) {
    throw RunFailure(kUsageError, "output",
                     absl::StrCat("--output-dir \"", options.output_dir,
                                  "\" is not a folder"));
  }
  // Making the staging folder makes the output folder above it too, and an existing folder is no
  // error.
  fs::create_directories(batch_staging_folder(options.output_dir), error);
  if (error) {
    throw RunFailure(kUsageError, "output",
                     absl::StrCat("cannot make the output folder \"",
                                  options.output_dir, "\": ", error.message()));
  }
}

// the JSON lines, the table, or with --quiet the failures alone
void print_results(const Options& options,
                   const std::vector<BatchTarget>& targets,
                   const std::vector<BatchResult>& results, double wall) {
  // JSON takes precedence over quiet. In quiet mode only failures are printed, to stderr;
  // interrupted inputs are left to the line from stopped.
  if (options.json) {
    std::fputs(batch_json_lines(targets, results).c_str(), stdout);
  } else if (!options.quiet) {
    std::fputs(batch_table(targets, results, wall).c_str(), stdout);
  } else {
    for (const BatchResult& r : results) {
      if (r.status == Status::failed) {
        std::fprintf(stderr, "%s%s\n", kErrorPrefix.data(), r.error.c_str());
      }
    }
  }
  std::fflush(stdout);
}

// what a stopped batch says, and its exit code
int stopped(const std::vector<BatchResult>& results) {
  // Everything but done counts as not done, failures included: with 6 of 10 done, 1 failed and 3
  // stopped it says 4 of 10.
  const auto nb_done = std::count_if(
      results.begin(), results.end(),
      [](const BatchResult& r) { return r.status == Status::done; });
  std::fprintf(stderr, "%sstopped by signal %d: %zu of %zu inputs not done\n",
               kErrorPrefix.data(), static_cast<int>(g_stop_signal),
               results.size() - static_cast<std::size_t>(nb_done),
               results.size());
  // The shell's convention for a death by signal: SIGINT, number 2, gives 130.
  return 128 + g_stop_signal;
}

}  // namespace

int run_batch(const Options& options) {
  const auto batch_start = Clock::now();
  std::error_code error;
  // Linux's link to the running executable, so the jobs run the same program however it was found
  // or started.
  const std::string program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "%scannot find this program to run the jobs: %s\n",
                 kErrorPrefix.data(), error.message().c_str());
    return kRunError;
  }
  make_output_folder(options);
  const std::vector<BatchTarget> targets = plan_batch(
      options.inputs, options.output_dir, options.format, options.workdir);

  // The live line goes only to a terminal, and not when JSON or quiet output was asked for.
  const bool live = !options.json && !options.quiet && ::isatty(STDERR_FILENO);
  ProgressLine progress(live);
  // In place before the first job starts and until this function returns, so a stop signal during
  // the printing or the cleaning up does not end the program halfway.
  const StopSignals stop_signals;
  BatchJobs jobs(program, options, targets, stop_signals, progress);
  const std::vector<BatchResult> results = jobs.run();
  // The live line is wiped before the results are printed, so the two do not mix on a terminal.
  progress.clear();

  print_results(options, targets, results,
                seconds_between(batch_start, Clock::now()));
  fs::remove_all(batch_staging_folder(options.output_dir), error);
  if (!options.workdir.empty()) {
    // every job refused before it worked: nothing to keep
    fs::remove(options.workdir, error);
  }
  return jobs.stopping() ? stopped(results) : exit_code_of(results);
}

}  // namespace host
}  // namespace varnel
