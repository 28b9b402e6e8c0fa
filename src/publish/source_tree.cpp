// The files of the folder a release is made from.
#include "publish/source_tree.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "contract/file_names.h"
#include "os/os.h"
#include "publish/messages.h"
#include "release/feed.h"
#include "release/manifest.h"

namespace handover::publish {
namespace {

// A release path is at most this long; a folder deeper than that holds no
// file a release can carry, and is not walked.
constexpr std::size_t kMostPathBytes = 1024;

// Walks a folder recursively and sorts what it finds into files that a release can carry and
// one-line problems. ListSourceFiles empties the list, lets ListFolder fill it, and then looks for
// paths that clash once their case is folded. The walk goes on past a problem, so one run can
// report many of them.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// `dir` stays the root through the recursion while `prefix` grows: with `dir` "app" and `prefix`
// "bin", a file x.dll gets the path "bin/x.dll", and its full name is that path joined to "app".
void ListFolder(const std::string& dir, const std::string& prefix, std::vector<SourceFile>* files,
                std::vector<std::string>* problems) {
  const std::string here = prefix.empty() ? dir : release::JoinPath(dir, prefix);
  std::vector<DirectoryEntry> entries;
  int error = 0;
  // A folder that cannot be listed is one problem; the folders beside it are still walked.
  if (!ListDirectory(here, &entries, &error)) {
    problems->push_back(here + ": cannot be listed: " + SystemReason(error));
    return;
  }
  // The order of the problems then does not depend on the order in which the system lists a
  // folder.
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  for (const DirectoryEntry& entry : entries) {
    const std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    const std::string full = release::JoinPath(dir, path);
    switch (entry.kind) {
      case DirectoryEntry::Kind::kLink:
        problems->push_back(full +
                            ": a link, which is never followed (nothing outside the folder is "
                            "published): put the file itself there, or remove the link");
        break;
      case DirectoryEntry::Kind::kOther:
        problems->push_back(full + ": neither a file nor a folder (a pipe, socket or device)");
        break;
      case DirectoryEntry::Kind::kDirectory:
        // A folder's path of 1024 bytes leaves no room for a "/" and a name below it. The limit
        // also bounds the depth of the recursion.
        if (path.size() >= kMostPathBytes) {
          problems->push_back(full + ": too deep: a path in a release is at most 1024 bytes");
        } else {
          ListFolder(dir, path, files, problems);
        }
        break;
      case DirectoryEntry::Kind::kFile:
        if (IsUpdaterName(path)) {
          problems->push_back(full +
                              ": a name the updater keeps for itself in an application's folder");
        } else if (!release::ValidReleasePath(path)) {
          problems->push_back(full +
                              ": a name a release cannot carry (docs/release-format.md: no "
                              "control characters, \\ : * ? \" < > |, trailing dot or blank, "
                              "device name; at most 1024 bytes of UTF-8)");
        } else {
          files->push_back(SourceFile{path, full});
        }
        break;
    }
  }
}

}  // namespace

bool IsUpdaterName(const std::string& release_path) {
  // Folded first, so "~Handover.x" at the top matches too, while "bin/~handover.x" does not. The
  // constants compared below must be in lower case to match.
  const std::string lower = AsciiLower(release_path);
  if (EndsWith(lower, kStagedSuffix) || EndsWith(lower, kBackupSuffix)) return true;
  if (lower.find('/') != std::string::npos) return false;
  return lower.rfind("~handover.", 0) == 0 || lower == kListName || lower == kScriptName;
}

bool ListSourceFiles(const std::string& dir, std::vector<SourceFile>* files,
                     std::vector<std::string>* problems) {
  files->clear();
  // The caller's list may already hold problems; only those added from here on make the result
  // false.
  const std::size_t problems_before = problems->size();
  ListFolder(dir, std::string(), files, problems);
  // Sorting each folder is not enough: the walk visits "a" before "a.txt" and so lists "a/b"
  // first, but as whole paths "a.txt" comes before "a/b".
  std::sort(files->begin(), files->end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  // Windows takes names that differ only in case for one file.
  std::map<std::string, const SourceFile*> by_folded;
  for (const SourceFile& file : *files) {
    // emplace keeps the first file of a folded name, so "A.txt" stays and "a.txt" is reported
    // against it. The map points into `files`, which must not change during this loop.
    auto [at, added] = by_folded.emplace(AsciiLower(file.path), &file);
    if (!added) {
      problems->push_back(file.full + ": differs from " + at->second->full +
                          " only in the case of its letters (one file on Windows)");
    }
  }
  return problems->size() == problems_before;
}

}  // namespace handover::publish
