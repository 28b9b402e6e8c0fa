/*
 * Ties a file hold to an object's lifetime; a constructor that raises never reaches the release.
 */
#include "update/held_list_file.h"

#include "rtl/rtl_errors.h"

namespace handover {

HeldListFile::HeldListFile(const std::string& path) {
  int error = 0;
  file_ = HoldFile(path, &error);
  if (!file_.open) RaiseEFOpenError(path, error);
}

HeldListFile::~HeldListFile() { ReleaseHeldFile(file_); }

}  // namespace handover
