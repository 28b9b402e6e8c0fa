// Reads what a message box says, for the Wine test of the error box:
//
//   handover_box_text TITLE OUT_FILE
//
// finds the visible top-level window titled TITLE and writes the class name
// and the text of each of its child windows to OUT_FILE, as raw ANSI bytes:
// class, 0x1F, text, 0x1E for each. Exit code 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL CALLBACK CollectChild(HWND child, LPARAM out) {
  char class_name[256] = {};
  GetClassNameA(child, class_name, sizeof class_name);
  char text[4096] = {};
  SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  *reinterpret_cast<std::string*>(out) += std::string(class_name) + '\x1f' + text + '\x1e';
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HWND box = FindWindowA(nullptr, argv[1]);
  if (box == nullptr || !IsWindowVisible(box)) return 1;
  std::string text;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&text));
  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file) return 2;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return 0;
}
