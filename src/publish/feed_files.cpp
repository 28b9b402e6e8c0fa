// Files of a feed written whole or not at all.
#include "publish/feed_files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "publish/messages.h"
#include "release/feed.h"
#include "release/manifest.h"
#include "release/sha256.h"

namespace handover::publish {
namespace {

// "<folder>/.<name>.<pid>.tmp": beside the file, so that the rename stays on
// one volume, and of this process alone.
std::string TemporaryName(const std::string& relative) {
  // In process 123, "objects/ab" becomes "objects/.ab.123.tmp"; the folder part keeps its slash,
  // and a name without one gets no folder part.
  const std::size_t cut = relative.rfind('/');
  const std::string folder = cut == std::string::npos ? std::string() : relative.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? relative : relative.substr(cut + 1);
  return folder + "." + name + "." + std::to_string(CurrentProcessId()) + ".tmp";
}

// Flushes the temporary file and renames it over `path`; the temporary
// file is removed when that fails.
bool PutInPlace(const std::string& temporary, const std::string& path, std::string* problem) {
  int error = 0;
  // Flushed before the rename, so that after a crash the final name does not stand for content
  // that had not reached the disk.
  if (!FlushFile(temporary, &error)) {
    *problem = temporary + ": cannot be written to the disk: " + SystemReason(error);
  } else if (!RenameReplacing(temporary, path)) {
    *problem = path + ": cannot be replaced: " + SystemReason(LastSystemError());
  } else {
    return true;
  }
  // Comes after the message is built, because removing the file could change the last system error
  // that the message quotes.
  RemoveFile(temporary);
  return false;
}

// The callback that StoreObject gives CopyWholeFile; `context` is the Sha256 that collects the
// hash of the copy.
void HashPiece(void* context, const void* data, std::size_t size) {
  static_cast<release::Sha256*>(context)->Add(data, size);
}

}  // namespace

bool EnsureFolder(const std::string& path, std::string* problem) {
  const FileIdentity there = FileIdentityOf(path);
  if (there.exists && there.is_directory) return true;
  // Something other than a folder has the name: it is reported and left alone.
  if (there.exists) {
    *problem = path + ": there, but no folder";
    return false;
  }
  int error = 0;
  if (MakeDirectory(path, &error)) return true;
  *problem = path + ": cannot be made: " + SystemReason(error);
  return false;
}

bool WriteFeedFile(const std::string& feed, const std::string& relative, const std::string& data,
                   std::string* problem) {
  const std::string path = release::JoinPath(feed, relative);
  const std::string temporary = release::JoinPath(feed, TemporaryName(relative));
  int error = 0;
  if (CreateAndWriteFile(temporary, data, &error) != WriteResult::kOk) {
    // A failed write may leave part of the file behind, so the temporary name is cleared here too.
    RemoveFile(temporary);
    *problem = temporary + ": cannot be written: " + SystemReason(error);
    return false;
  }
  return PutInPlace(temporary, path, problem);
}

bool CheckObject(const std::string& feed, const release::ReleaseFile& file, std::string* problem) {
  const std::string relative = release::FeedObjectName(file.sha256);
  std::uint64_t size = 0;
  std::string digest;
  // Must start at 0: a false result that leaves it at 0 is not taken as a read error but goes on
  // to the size and digest comparisons.
  int error = 0;
  // One byte beyond the size tells a longer object without reading it all.
  if (!Sha256OfFile(release::JoinPath(feed, relative), file.size + 1, &size, &digest, &error) &&
      error != 0) {
    *problem = relative + ": cannot be read: " + SystemReason(error);
    return false;
  }
  // Compared before the digest, so that an object of the wrong length is reported by its length.
  if (size != file.size) {
    *problem = relative + ": " + ByteCount(size) + ", not " + ByteCount(file.size);
    return false;
  }
  if (digest != file.sha256) {
    *problem = relative + ": its content is not the one its name gives (SHA-256 " +
               release::ToHex(digest) + ")";
    return false;
  }
  return true;
}

bool StoreObject(const std::string& feed, const std::string& source,
                 const release::ReleaseFile& file, ObjectOutcome* outcome, std::string* problem) {
  const std::string relative = release::FeedObjectName(file.sha256);
  const std::string path = release::JoinPath(feed, relative);
  // Remembered from before the rename, as it later tells kRepaired from kWritten.
  const bool there = FileIdentityOf(path).exists;
  std::string damage;
  // `damage` is dropped on purpose: an object that is wrong or cannot be read is no fault here but
  // a reason to write it again from the source.
  if (there && CheckObject(feed, file, &damage)) {
    *outcome = ObjectOutcome::kPresent;
    return true;
  }
  const std::string temporary = release::JoinPath(feed, TemporaryName(relative));
  release::Sha256 copy;
  if (!copy.Start()) {
    *problem = "SHA-256 cannot be computed";
    return false;
  }
  // Each piece copied is also hashed, so the source is read once and the digest is that of the
  // bytes that went into the temporary file.
  CopyProgress progress;
  progress.context = &copy;
  progress.piece = HashPiece;
  // One byte more tells a source that grew.
  progress.limit = file.size + 1;
  int error = 0;
  const bool copied = CopyWholeFile(source, temporary, &progress, &error);
  std::string digest;
  const bool hashed = copy.Finish(&digest);
  // Finish is called even after a failed copy; either failure removes the temporary file and
  // leaves the object's place untouched.
  if (!copied || !hashed) {
    RemoveFile(temporary);
    *problem = copied ? std::string("SHA-256 cannot be computed")
                      : source + ": cannot be copied to " + temporary + ": " + SystemReason(error);
    return false;
  }
  // What was read is what was written: its hash covers a source that grew
  // (the byte beyond the size) or shrank.
  if (digest != file.sha256) {
    RemoveFile(temporary);
    *problem = source + ": changed while it was published: publish again";
    return false;
  }
  // `outcome` is set only once the object is in place; after a fault it keeps the caller's value.
  if (!PutInPlace(temporary, path, problem)) return false;
  *outcome = there ? ObjectOutcome::kRepaired : ObjectOutcome::kWritten;
  return true;
}

// A releases/ folder that cannot be listed, such as one not made yet, gives the same empty result
// as one that keeps nothing for the channel.
std::vector<std::string> KeptVersions(const std::string& feed, const std::string& channel) {
  std::vector<DirectoryEntry> entries;
  std::vector<std::string> versions;
  int error = 0;
  if (!ListDirectory(release::JoinPath(feed, "releases"), &entries, &error)) return versions;
  const std::string prefix = channel + "-", suffix = release::FeedManifestName("");
  for (const DirectoryEntry& entry : entries) {
    const std::string& name = entry.name;
    // The length must exceed prefix and suffix together, so that they cannot overlap and at least
    // one character is left for the version.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string version =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Also keeps channels apart whose names begin alike: for channel "beta", a file of channel
    // "beta-x" leaves "x-1.0", which is no version.
    if (release::ValidVersion(version)) versions.push_back(version);
  }
  // Plain text order would put 1.10 before 1.9. ReadPrevious takes the last element as the newest
  // version kept.
  std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
    return release::CompareVersions(a, b) < 0;
  });
  return versions;
}

}  // namespace handover::publish
