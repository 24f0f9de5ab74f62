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

constexpr absl::string_view kErrorPrefix = "plenth-simplify: error: ";
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// a stopped job that has not ended by then is killed
constexpr auto kGraceTime = std::chrono::seconds(5);

volatile std::sig_atomic_t g_stop_signal = 0;
int g_wake_fd = -1;

extern "C" void on_stop_signal(int number) {
  g_stop_signal = number;
  const char byte = 1;
  (void)!::write(g_wake_fd, &byte, 1);
}

// catches the stop signals for its lifetime; the handler wakes poll through
// a pipe
class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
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

void read_summary(const std::string& text, BatchResult& result) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    result.status = Status::failed;
    result.error = "the job's summary is unreadable";
    return;
  }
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
    const fs::path to = folder / from.filename();
    try {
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
    if (result.status == Status::done) {
      beside = move_files_beside(job.child.stdout_text, target);
    }
    if (result.status == Status::done && beside.empty()) {
      fs::rename(target.staged, target.output, error);
    }
    if (!beside.empty() || error) {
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
  if (options.scale != 1.) {
    // exact: the job reads back the factor it was given
    command.insert(command.end(),
                   {"--scale", absl::StrFormat("%.17g", options.scale)});
  }
  command.insert(command.end(), {"--", target.input});
  return command;
}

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

}  // namespace

int run_batch(const Options& options) {
  const auto batch_start = Clock::now();
  std::error_code error;
  const std::string program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "%scannot find this program to run the jobs: %s\n",
                 kErrorPrefix.data(), error.message().c_str());
    return kRunError;
  }
  // found before any job starts, as a single run finds its output's folder
  if (fs::exists(options.output_dir, error) &&
      !fs::is_directory(options.output_dir, error)) {
    throw RunFailure(kUsageError, "output",
                     absl::StrCat("--output-dir \"", options.output_dir,
                                  "\" is not a folder"));
  }
  fs::create_directories(batch_staging_folder(options.output_dir), error);
  if (error) {
    throw RunFailure(kUsageError, "output",
                     absl::StrCat("cannot make the output folder \"",
                                  options.output_dir, "\": ", error.message()));
  }
  const std::vector<BatchTarget> targets = plan_batch(
      options.inputs, options.output_dir, options.format, options.workdir);
  std::vector<BatchResult> results(targets.size());
  const std::size_t max_jobs =
      options.jobs > 0
          ? options.jobs
          : std::max<std::size_t>(1, std::thread::hardware_concurrency());

  const bool live = !options.json && !options.quiet && ::isatty(STDERR_FILENO);
  ProgressLine progress(live);
  const StopSignals stop_signals;
  std::list<Job> running;
  std::size_t next = 0;
  std::size_t nb_finished = 0;
  std::size_t nb_failed = 0;
  bool stopping = false;
  Clock::time_point kill_time;
  const auto show_progress = [&] {
    progress.set_phase(absl::StrCat("batch: ", nb_finished, "/", targets.size(),
                                    " finished, ", nb_failed, " failed, ",
                                    running.size(), " running"));
  };

  while (true) {
    while (!stopping && g_stop_signal == 0 && running.size() < max_jobs &&
           next < targets.size()) {
      const std::size_t index = next++;
      try {
        // the job checks that its output's folder exists before it loads
        fs::create_directories(targets[index].staging);
        running.push_back(Job{
            index, ChildProcess(job_command(program, options, targets[index])),
            Clock::now()});
      } catch (const std::exception& e) {
        results[index].status = Status::failed;
        results[index].error = e.what();
        ++nb_finished;
        ++nb_failed;
      }
      show_progress();
    }
    if (running.empty()) {
      break;
    }

    std::vector<pollfd> fds;
    std::vector<ChildProcess*> owners;
    fds.push_back({stop_signals.wake_fd(), POLLIN, 0});
    owners.push_back(nullptr);
    for (Job& job : running) {
      for (const int fd : {job.child.stdout_fd(), job.child.stderr_fd()}) {
        if (fd >= 0) {
          fds.push_back({fd, POLLIN, 0});
          owners.push_back(&job.child);
        }
      }
    }
    ::poll(fds.data(), fds.size(), stopping ? 100 : -1);
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) {
        continue;
      }
      if (owners[k] == nullptr) {
        stop_signals.drain();
      } else {
        owners[k]->read_from(fds[k].fd);
      }
    }

    if (g_stop_signal != 0 && !stopping) {
      stopping = true;
      kill_time = Clock::now() + kGraceTime;
      for (const Job& job : running) {
        job.child.signal(SIGTERM);
      }
    }
    if (stopping && Clock::now() > kill_time) {
      for (const Job& job : running) {
        job.child.signal(SIGKILL);
      }
    }
    for (auto job = running.begin(); job != running.end();) {
      if (!job->child.pipes_closed()) {
        ++job;
        continue;
      }
      results[job->index] = finish(targets[job->index], *job, stopping);
      ++nb_finished;
      nb_failed += results[job->index].status == Status::failed;
      job = running.erase(job);
      show_progress();
    }
  }
  progress.clear();

  const double wall = seconds_between(batch_start, Clock::now());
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
  fs::remove_all(batch_staging_folder(options.output_dir), error);
  if (!options.workdir.empty()) {
    // every job refused before it worked: nothing to keep
    fs::remove(options.workdir, error);
  }
  if (stopping) {
    const auto nb_done = std::count_if(
        results.begin(), results.end(),
        [](const BatchResult& r) { return r.status == Status::done; });
    std::fprintf(stderr, "%sstopped by signal %d: %zu of %zu inputs not done\n",
                 kErrorPrefix.data(), static_cast<int>(g_stop_signal),
                 targets.size() - static_cast<std::size_t>(nb_done),
                 targets.size());
    return 128 + g_stop_signal;
  }
  return exit_code_of(results);
}

}  // namespace host
}  // namespace varnel
