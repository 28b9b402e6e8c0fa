// The tool's output.
#include "publish/report.h"

#include <string>

#include "os/os.h"

namespace handover::publish {

// Sends text to streams 1 and 2 when live and otherwise appends it to two strings; faults and
// notes both pass through Err, but only a fault raises the count.
void Report::Out(const std::string& text) {
  if (live_) {
    WriteStandardStream(1, text);
  } else {
    out_ += text;
  }
}

void Report::Err(const std::string& text) {
  if (live_) {
    WriteStandardStream(2, text);
  } else {
    err_ += text;
  }
}

void Report::Fault(const std::string& text) {
  ++faults_;
  Err("handover-publish: " + text + "\n");
}

void Report::Note(const std::string& text) { Err("handover-publish: note: " + text + "\n"); }

}  // namespace handover::publish
