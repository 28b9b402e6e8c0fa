// Reads what a message box says, for the Wine test of the error box:
//
//   handover_box_text TITLE OUT_FILE
//
// finds the visible top-level window titled TITLE and writes the class name
// and the text of each of its child windows to OUT_FILE, in UTF-8 as the box
// shows it (a character of any language included): class, 0x1F, text, 0x1E
// for each. Exit code 1 when there is no such window.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "support/wide_utf8.h"

namespace {

using handover::testutil::Utf8;

BOOL CALLBACK CollectChild(HWND child, LPARAM out) {
  wchar_t class_name[256] = {};
  GetClassNameW(child, class_name, sizeof class_name / sizeof class_name[0]);
  wchar_t text[4096] = {};
  SendMessageW(child, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
  *reinterpret_cast<std::string*>(out) += Utf8(class_name) + '\x1f' + Utf8(text) + '\x1e';
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 3) return 2;
  HWND box = FindWindowW(nullptr, argv[1]);
  if (box == nullptr || !IsWindowVisible(box)) return 1;
  std::string text;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&text));
  std::FILE* file = _wfopen(argv[2], L"wb");
  if (!file) return 2;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return 0;
}
