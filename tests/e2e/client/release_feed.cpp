// The feeds of release_e2e.py, written as docs/release-format.md says with
// the library's own manifest code and the seam's keys and signatures.
//
//   release_feed keygen KEYFILE
//       a new key pair: KEYFILE gets the private key, KEYFILE.pub the
//       public one, each in hex
//   release_feed publish KEYFILE VERSION FROM FEED EXPIRES_IN [ROLLOUT]
//       the files below FROM as VERSION of com.example.release-app on the
//       channel stable, expiring EXPIRES_IN seconds from now (negative:
//       expired already), for ROLLOUT percent of the installations (default
//       all): their objects, the kept release and the channel's manifest and
//       signature in FEED
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "release/sha256.h"

namespace {

namespace fs = std::filesystem;
using namespace handover;

bool Read(const fs::path& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  *bytes = text.str();
  return static_cast<bool>(file);
}

bool Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::string Sha256(const std::string& bytes) {
  std::string digest;
  release::Sha256OfText(bytes, &digest);
  return digest;
}

fs::path Under(const fs::path& dir, const std::string& relative) {
  return dir / fs::path(std::u8string(relative.begin(), relative.end()));
}

int Keygen(const fs::path& key_file) {
  std::string private_key, public_key;
  if (!MakeP256Key(&private_key, &public_key)) return 1;
  fs::path public_file = key_file;
  public_file += ".pub";
  return Write(key_file, release::ToHex(private_key)) &&
                 Write(public_file, release::ToHex(public_key))
             ? 0
             : 1;
}

int Publish(const fs::path& key_file, const std::string& version, const fs::path& from,
            const fs::path& feed, long long expires_in, int rollout) {
  std::string hex, private_key;
  if (!Read(key_file, &hex) || !release::FromHex(hex, &private_key)) return 1;
  release::Manifest m;
  m.app = "com.example.release-app";
  m.channel = "stable";
  m.version = version;
  m.expires = CurrentUnixTime() + expires_in;
  m.rollout = rollout;
  m.notes = "Version " + version + ".";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const std::u8string relative = fs::relative(entry.path(), from).generic_u8string();
    std::string content;
    if (!Read(entry.path(), &content)) return 1;
    release::ReleaseFile file{std::string(relative.begin(), relative.end()), content.size(),
                              Sha256(content)};
    if (!Write(Under(feed, release::FeedObjectName(file.sha256)), content)) return 1;
    m.files.push_back(file);
  }
  const std::string text = release::ManifestText(m);
  std::string signature;
  if (text.empty() || !SignP256(private_key, text, &signature)) return 1;
  const std::string signature_text = release::SignatureText(signature);
  for (const std::string& name :
       {release::FeedArchiveName(m.channel, version), release::FeedManifestName(m.channel)}) {
    if (!Write(Under(feed, release::SignatureNameOf(name)), signature_text) ||
        !Write(Under(feed, name), text)) {
      return 1;
    }
  }
  std::printf("published %s: %zu files\n", version.c_str(), m.files.size());
  return 0;
}

int Run(const std::vector<fs::path>& args) {
  if (args.size() == 3 && args[1] == "keygen") return Keygen(args[2]);
  if ((args.size() == 7 || args.size() == 8) && args[1] == "publish") {
    return Publish(args[2], args[3].string(), args[4], args[5],
                   std::strtoll(args[6].string().c_str(), nullptr, 10),
                   args.size() == 8 ? std::atoi(args[7].string().c_str()) : 100);
  }
  std::fprintf(stderr,
               "usage: release_feed keygen KEYFILE | publish KEYFILE VERSION FROM FEED "
               "EXPIRES_IN [ROLLOUT]\n");
  return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(std::vector<fs::path>(argv, argv + argc)); }
#else
int main(int argc, char** argv) { return Run(std::vector<fs::path>(argv, argv + argc)); }
#endif
