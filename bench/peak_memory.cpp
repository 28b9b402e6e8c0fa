// Applies the list file named by the first argument (through a second name,
// so that the file itself stays) and prints the process's peak resident
// memory before and after, in KiB.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/os.h"
#include "update/update_transaction.h"

namespace {

long PeakKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  handover::InitializeRuntime();
  const std::string list = argv[1];
  const std::string second_name = list + ".run";
  unlink(second_name.c_str());
  if (link(list.c_str(), second_name.c_str()) != 0) return 1;
  const long before = PeakKib();
  handover::ApplyUpdateList(second_name);
  std::printf("%ld %ld\n", before, PeakKib());
  return 0;
}
