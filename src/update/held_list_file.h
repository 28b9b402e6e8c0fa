// Inside the update transaction: the list file held open, so that only one
// run at a time works on a directory.
#ifndef HANDOVER_UPDATE_HELD_LIST_FILE_H_
#define HANDOVER_UPDATE_HELD_LIST_FILE_H_

#include <string>

#include "os/os.h"

namespace handover {

// The list file, held open for as long as this lives; raises EFOpenError
// when it cannot be held.
class HeldListFile {
 public:
  explicit HeldListFile(const std::string& path);
  ~HeldListFile();
  HeldListFile(const HeldListFile&) = delete;
  HeldListFile& operator=(const HeldListFile&) = delete;
  const HeldFile& file() const { return file_; }

 private:
  HeldFile file_;
};

}  // namespace handover

#endif  // HANDOVER_UPDATE_HELD_LIST_FILE_H_
