#include "platform/platform.h"
#include "update/update_transaction.h"

namespace handover {

void DiscardBackups(TStringList* list) {
  if (list == nullptr || list->Count() == 0) return;
  list->Sort();
  const std::int32_t count = list->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    if (list->IsFileEntry(i)) RemoveFile(BackupFileName(list->ValuePart(i)));
  }
}

}  // namespace handover
