// What the publishing tool reads from files a publisher hands it: a key
// file or a public key in any of its forms, and release notes. Read or
// refused, never a crash; what is read is written in a form that reads
// back as the same.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "publish/keys.h"
#include "publish/release_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace publish = handover::publish;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string key, again;
  if (publish::ParsePrivateKeyText(text, &key)) {
    fuzz::Check(key.size() == 96);
    fuzz::Check(publish::ParsePrivateKeyText(publish::PrivateKeyText(key), &again) && again == key);
  }
  if (publish::ParsePublicKeyText(text, &key)) {
    fuzz::Check(key.size() == 64);
    fuzz::Check(publish::ParsePublicKeyText(publish::PublicKeyInitializer(key), &again) &&
                again == key);
  }
  std::string notes, problem, notes_again;
  if (publish::NotesFromText(text, &notes, &problem)) {
    fuzz::Check(notes.find('\r') == std::string::npos);
    // Read again, the same notes (a mark at their start would be dropped as
    // the file's).
    fuzz::Check(publish::NotesFromText(notes, &notes_again, &problem));
    fuzz::Check(notes_again == notes || notes.rfind("\xEF\xBB\xBF", 0) == 0);
  } else {
    fuzz::Check(!problem.empty());
  }
  return 0;
}
