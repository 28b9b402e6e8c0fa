// A shared library that exports more than the list and needs the C++
// runtime's own shared library: the check must report both.
#include <string>

extern "C" int handover_begin(const char* app_dir, void** update) {
  return static_cast<int>(std::string(app_dir).size()) + (update == nullptr);
}
int PackagingBadShared(const std::string& text) { return static_cast<int>(text.size()); }
