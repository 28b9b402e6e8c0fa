// Helpers shared by the benchmarks: scratch directories on tmpfs, list files
// of a given size, CPU and wall clocks, and starting a program.
#ifndef HANDOVER_BENCH_BENCH_UTIL_H_
#define HANDOVER_BENCH_BENCH_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace handover::bench {

// A fresh directory under /dev/shm (or /tmp without it), removed with
// everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A fresh directory on a real disk (flushes cost there; on tmpfs they cost
// nothing): under HANDOVER_BENCH_DISK_DIR, else /var/tmp; removed with
// everything in it at the end.
class DiskDir {
 public:
  explicit DiskDir(const char* name = "handover-disk");
  ~DiskDir();
  DiskDir(const DiskDir&) = delete;
  DiskDir& operator=(const DiskDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// File-entry lines for `count` targets under `directory`, in a scrambled but
// fixed order, with mixed letter case so that the sort has work to do.
std::vector<std::string> TargetPaths(const std::string& directory, std::size_t count);
std::string ListText(const std::vector<std::string>& targets);

void WriteFileOrDie(const std::string& path, const std::string& bytes);
void RemoveTree(const std::string& path);

double ProcessCpuSeconds();  // user + system of this process
double WallSeconds();

struct ChildRun {
  double wall_seconds = 0;
  double cpu_seconds = 0;  // user + system of the child
  int status = 0;
};
// Starts `program` with no arguments and the given environment, and waits
// for it to exit.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& environment);

// Runs `program` with `arguments` and returns what it wrote to standard
// output; empty when it could not be started or did not exit with 0.
std::string OutputOf(const std::string& program, const std::vector<std::string>& arguments);

// Runs `program` with `arguments` and returns its exit status (-1 when it
// could not be started or did not exit); its standard output goes to
// `*output`, or nowhere when that is null.
int ExitStatusOf(const std::string& program, const std::vector<std::string>& arguments,
                 std::string* output);

}  // namespace handover::bench

#endif  // HANDOVER_BENCH_BENCH_UTIL_H_
