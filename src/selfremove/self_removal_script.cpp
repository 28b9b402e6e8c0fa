#include "selfremove/self_removal.h"

namespace handover {
namespace {

std::string DoublePercents(const std::string& path) {
  std::string doubled;
  doubled.reserve(path.size());
  for (char c : path) {
    doubled.push_back(c);
    if (c == '%') doubled.push_back('%');
  }
  return doubled;
}

}  // namespace

void FillSelfRemovalScript(const std::string& exe_path, TStringList* lines) {
  lines->Add("@echo off");
  // Without a form of the path that the interpreter reads back as this very
  // file, the script deletes only itself: the executable stays, and no
  // other file is deleted, nor does a loop run for good.
  if (!exe_path.empty()) {
    const std::string quoted = "\"" + DoublePercents(exe_path) + "\"";
    lines->Add(":loop");
    lines->Add("del " + quoted);
    lines->Add("if exist " + quoted + " goto loop");
  }
  lines->Add("del %0");
}

}  // namespace handover
