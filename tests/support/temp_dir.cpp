/*
 * Gives tests a folder of their own and moves whole files between disk and strings. Paths pass
 * through PathOf and StringOf, so names outside the ANSI code page survive on Windows.
 * SnapshotTree builds on ReadBytes to turn a folder into a map that two comparisons can share.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace handover::testutil {

namespace fs = std::filesystem;

// The program's strings are UTF-8 on Windows too (bytes on POSIX), so paths
// pass between them and std::filesystem in that form, never in the ANSI one.
fs::path PathOf(const std::string& utf8) {
  // The char8_t string makes the path constructor read the bytes as UTF-8.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string StringOf(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

ScopedTempDir::ScopedTempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate =
        base / ("handover-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::error_code error;
    // False without an error means that the name was already there, so only a directory made by
    // this call is taken.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
}

ScopedTempDir::~ScopedTempDir() {
  // The error_code overloads keep file system errors from throwing out of the destructor.
  std::error_code error;
  // Give back write permission first, so that removal works for every user.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // This comes before the increment that enters the directory, so a locked one can be listed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::remove_all(path_, error);
}

std::string ScopedTempDir::Join(const std::string& name) const {
  std::string base = StringOf(path_);
  return base + static_cast<char>(fs::path::preferred_separator) + name;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps "\r\n" and "\n" as given on Windows.
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> SnapshotTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Generic form gives "a/b" on Windows too, so expected keys are the same everywhere.
    std::string name = StringOf(fs::relative(entry.path(), root).generic_u8string());
    if (entry.is_directory()) {
      tree[name] = "<dir>";
    } else {
      tree[name] = ReadBytes(StringOf(entry.path())).value_or("<unreadable>");
    }
  }
  return tree;
}

}  // namespace handover::testutil
