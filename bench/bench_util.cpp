/*
 * Provides the benchmarks with temporary directories, reproducible input files, clocks and child
 * processes. The directory classes create a uniquely named directory on construction and delete it
 * through RemoveTree on destruction. TargetPaths yields the paths that ListText turns into the
 * text of a list. Both ways of starting a program build their argument arrays with Pointers and
 * wait for the child before they return. Failing to create a directory or file ends the process,
 * while a failed start is reported to the caller.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

extern char** environ;

namespace handover::bench {

ScratchDir::ScratchDir() {
  struct stat st;
  std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/handover-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and
  // pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

DiskDir::DiskDir(const char* name) {
  const char* base = std::getenv("HANDOVER_BENCH_DISK_DIR");
  std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  path_ = pattern;
}

DiskDir::~DiskDir() { RemoveTree(path_); }

// The index picks folder and letter case and keeps the names distinct: 7 gives 7 % 5 = 2 and 7 % 3
// = 1, hence "/plugins/module_0000007.dll".
std::vector<std::string> TargetPaths(const std::string& directory, std::size_t count) {
  static const char* const kFolders[] = {"bin", "Lib", "plugins", "Plugins/Extra", "share/Data"};
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s/%s_%07zu.dll", kFolders[i % 5],
                  i % 3 == 0 ? "Module" : "module", i);
    paths.push_back(directory + name);
  }
  // The constant seed gives the same order in each run of a build, so timings of the sort stay
  // comparable.
  std::mt19937 random(12345);
  std::shuffle(paths.begin(), paths.end(), random);
  return paths;
}

std::string ListText(const std::vector<std::string>& targets) {
  std::string text;
  for (const std::string& target : targets) {
    text += "0=";
    text += target;
    text += "\r\n";
  }
  return text;
}

void WriteFileOrDie(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as a failure too, so a benchmark cannot go on with a truncated file.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

// Errors go into the ignored code instead of being thrown as filesystem exceptions, which suits
// the destructors that call this.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

double ProcessCpuSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  struct timespec ts;
  // The monotonic clock is not affected by setting the system time; only differences between two
  // readings mean anything.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

double Seconds(const struct timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// The pointers refer into the given strings, which must stay alive and unchanged while the result
// is used. The final null ends the array, as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildRun RunChild(const std::string& program, const std::vector<std::string>& environment) {
  std::vector<std::string> args = {program};
  std::vector<std::string> env = environment;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  ChildRun run;
  pid_t pid = 0;
  double start = WallSeconds();
  // posix_spawn returns an error number, 0 on success. After a failure the status is -1 and both
  // times stay 0.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    run.status = -1;
    return run;
  }
  struct rusage usage {};
  // wait4 reports the usage of this child, not of all children so far. The status is the raw wait
  // status, not the exit code.
  wait4(pid, &run.status, 0, &usage);
  run.wall_seconds = WallSeconds() - start;
  run.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  return run;
}

int ExitStatusOf(const std::string& program, const std::vector<std::string>& arguments,
                 std::string* output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // The actions run in the order added, so standard output is already redirected when the child
  // closes the two original descriptors.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Pointers(args);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end before reading, or read would never see the end of the
  // output.
  close(pipe_fds[1]);
  // The output is drained before waitpid, because a child that fills the pipe would block and
  // never exit.
  if (rc == 0 && output != nullptr) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) output->append(chunk, n);
  }
  close(pipe_fds[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, like a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OutputOf(const std::string& program, const std::vector<std::string>& arguments) {
  std::string output;
  return ExitStatusOf(program, arguments, &output) == 0 ? output : std::string();
}

}  // namespace handover::bench
