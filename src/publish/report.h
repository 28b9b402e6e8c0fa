// Where the tool's commands write: standard output for what was asked
// for, standard error for faults and notes. Kept in memory for tests, or
// passed on at once.
#ifndef HANDOVER_PUBLISH_REPORT_H_
#define HANDOVER_PUBLISH_REPORT_H_

#include <string>

namespace handover::publish {

class Report {
 public:
  // `live`: every text goes to the process's streams as it comes.
  explicit Report(bool live) : live_(live) {}

  void Out(const std::string& text);
  void Err(const std::string& text);
  // "handover-publish: <text>\n" on standard error; `faults` counts them.
  void Fault(const std::string& text);
  void Note(const std::string& text);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  int faults() const { return faults_; }

 private:
  bool live_;
  std::string out_;
  std::string err_;
  int faults_ = 0;
};

}  // namespace handover::publish

#endif  // HANDOVER_PUBLISH_REPORT_H_
