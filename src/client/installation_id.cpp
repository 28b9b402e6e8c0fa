// The installation id: read when it is whole, else made and kept.
#include "client/installation_id.h"

#include <string>

#include "client/durable_file.h"
#include "client/log.h"
#include "client/own_files.h"
#include "os/os.h"
#include "release/manifest.h"

namespace handover::client::detail {
namespace {

constexpr std::size_t kIdBytes = 16;

// The id in `text`, the file's whole content, when it has the one form.
bool ParseId(const std::string& text, std::string* id) {
  std::string bytes;
  if (text.size() != 2 * kIdBytes + 1 || text.back() != '\n' ||
      !release::FromHex(text.substr(0, 2 * kIdBytes), &bytes)) {
    return false;
  }
  *id = text.substr(0, 2 * kIdBytes);
  return true;
}

bool ReadId(const std::string& path, std::string* id) {
  std::string text;
  int error = 0;
  return ReadSmallFile(path, 2 * kIdBytes + 1, &text, &error) && ParseId(text, id);
}

}  // namespace

bool InstallationId(const std::string& app_dir, std::string* id) {
  const std::string path = app_dir + kInstallationIdName;
  if (ReadId(path, id)) return true;
  std::string random;
  if (!RandomBytes(kIdBytes, &random)) {
    Log(Warning(0), [] { return std::string("installation id: no random numbers"); });
    return false;
  }
  // Written under a name of its own and renamed: a link at the name is
  // replaced, never written through.
  const Result written = WriteFileDurably(path, release::ToHex(random) + "\n");
  // Another instance may have made one at the same time: the one kept
  // counts, so that every instance answers alike.
  if (written.status != HANDOVER_OK || !ReadId(path, id)) {
    Log(Warning(written.system_error),
        [] { return std::string("installation id: cannot keep it"); });
    return false;
  }
  Log([&] { return "installation id made: " + *id; });
  return true;
}

}  // namespace handover::client::detail
