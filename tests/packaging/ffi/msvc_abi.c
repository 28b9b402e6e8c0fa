/* A program for the MSVC ABI, built with clang (x86_64-pc-windows-msvc) and
   lld-link against the import library handover_client.lib. This machine
   has no MSVC runtime, so the program uses none: its own entry point, and
   the three system calls it needs declared here. */
#include "handover/client.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long handle);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static void Print(const char* text) {
  unsigned long size = 0;
  unsigned long written = 0;
  while (text[size] != 0) ++size;
  WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0);
}

void mainCRTStartup(void) {
  wchar_t directory[1024];
  size_t needed = 0;
  handover_outcome outcome = HANDOVER_APPLIED;
  unsigned code = 0;
  Print("handover ");
  Print(handover_version());
  Print(" for the MSVC ABI: ");
  if (handover_executable_directory_w(directory, sizeof directory / sizeof directory[0], &needed) !=
      HANDOVER_OK) {
    code = 1;
  } else if (handover_finish_w(directory, &outcome) != HANDOVER_OK) {
    code = 2;
  } else if (handover_begin(0, 0) != HANDOVER_ERROR_ARGUMENT) {
    code = 3;
  } else {
    Print(handover_outcome_text(outcome));
  }
  Print("\n");
  ExitProcess(code);
}
