// Paths on POSIX: the full form of a path by its names alone, as Windows
// makes it, and what the batch-file and separator questions come to here.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/posix/posix_backend.h"

namespace handover {

std::string PosixFullPathOf(const std::string& path) {
  std::string joined = path;
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    joined = std::string(cwd.data()) + "/" + path;
  }
  // Drop "." and resolve ".." by the names alone, as GetFullPathName does.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty() || (!joined.empty() && joined.back() == '/')) result += "/";
  return result;
}

std::string PosixLongPathOf(const std::string& path) { return path; }

std::string PosixComparablePath(const std::string& path) {
  // Only what names the same entry whatever the links are: "a//b", "a/./b"
  // and "a/b/" are "a/b"; "a/../b" may not be "b".
  std::string key;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") key += "/" + part;
    start = end + 1;
  }
  if (path.empty() || path[0] != '/') return key.empty() ? key : key.substr(1);
  return key.empty() ? "/" : key;
}

bool PosixIsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

const char* PosixPathSeparators() { return "/"; }

// A script's bytes are the path's bytes: there is no OEM code page.
std::string PosixToBatchFileCodePage(const std::string& path) { return path; }

}  // namespace handover
