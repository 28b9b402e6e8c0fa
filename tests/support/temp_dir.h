// Small helpers for tests on a real file system.
#ifndef HANDOVER_TESTS_SUPPORT_TEMP_DIR_H_
#define HANDOVER_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace handover::testutil {

// A fresh directory that is removed again with everything in it.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside, as the program's own byte string, with a
  // separator at the end when `name` is empty.
  std::string Join(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// A path in the program's form (UTF-8; bytes on POSIX) and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string StringOf(const std::filesystem::path& path);

void WriteBytes(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadBytes(const std::string& path);

// Every entry below `root`, by path relative to it with "/" between names:
// a file maps to its content, a directory to "<dir>".
std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& root);

}  // namespace handover::testutil

#endif  // HANDOVER_TESTS_SUPPORT_TEMP_DIR_H_
