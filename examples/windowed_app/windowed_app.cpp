// A Windows application with a window that updates itself through the
// handover client library. Its window shows its version (built in as
// WINDOWED_APP_VERSION) and what became of the last update.
//
//   MyApp.exe                  shows the window
//   MyApp.exe /update-from DIR shows the window with the button "Update now":
//                              it stages every file below DIR\files over
//                              the file of the same name beside the
//                              program and hands over to DIR\handover.exe
//
// At every start it first finishes the last update, as every application
// that uses the library does, confirms what it shows, and writes what it
// did to "MyApp.log" beside itself (UTF-8). Escape closes the window.
#include <stdlib.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handover/client.h"

#ifndef WINDOWED_APP_VERSION
#define WINDOWED_APP_VERSION 1
#endif

namespace {

constexpr unsigned kCommitTimeoutMs = 30000;

// The library speaks UTF-8; Windows speaks UTF-16.
std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

std::wstring WideOf(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

// The program's own path, however long.
std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

struct App {
  std::wstring dir;       // with a backslash at the end
  std::wstring exe_name;  // "MyApp.exe"
  std::wstring update_from;
  std::wstring status = L"No update was handed over since the last start.";
  HFONT big_font = nullptr;
  HFONT font = nullptr;
  HWND button = nullptr;
};

App app;

// One line, UTF-8, appended to MyApp.log; opened for each line so that the
// log is complete whenever the process ends.
void Log(const std::string& line) {
  const HANDLE file = CreateFileW((app.dir + L"MyApp.log").c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text =
      "[version " + std::to_string(WINDOWED_APP_VERSION) + "] " + line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string StatusLine(const char* call, handover_status status) {
  std::string line = std::string(call) + ": " + handover_status_text(status);
  if (status != HANDOVER_OK && handover_last_system_error() != 0)
    line += " (system error " + std::to_string(handover_last_system_error()) + ")";
  return line;
}

// The reason for an outcome other than APPLIED and NOTHING_PENDING, and the
// library's own log lines, go to MyApp.log too (built with
// WINDOWED_APP_LIBRARY_REPORTS, examples/CMakeLists.txt).
#ifdef WINDOWED_APP_LIBRARY_REPORTS
void LogReason() {
  size_t needed = 0;
  handover_reason_target(nullptr, 0, &needed);
  std::string target(needed, '\0');
  if (needed == 0 || handover_reason_target(target.data(), target.size(), &needed) != HANDOVER_OK)
    target.clear();
  else
    target.resize(needed - 1);
  std::string line = std::string("reason: ") + handover_step_text(handover_reason_step());
  if (!target.empty()) line += " at " + target;
  if (handover_reason_system_error() != 0)
    line += " (system error " + std::to_string(handover_reason_system_error()) + ")";
  Log(line);
}
void SetLibraryLog() {
  handover_set_log([](void*, const char* line) { Log(std::string("library: ") + line); }, nullptr);
}
#else
void LogReason() { Log("reason: not reported by this version of the client library"); }
void SetLibraryLog() {}
#endif

struct NewFile {
  std::wstring relative;
  unsigned long long size;
};

// Every regular file below `dir`, with its path relative to it.
void ListFiles(const std::wstring& dir, const std::wstring& relative, std::vector<NewFile>& files) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((dir + relative + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(dir, relative + name + L"\\", files);
    else
      files.push_back(
          {relative + name,
           (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow});
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Stages the new version and hands over. Returns only when the hand-over
// failed: on success the helper ends this process and starts the new
// version. It runs on the window's thread for brevity, so the window is not
// redrawn while the commit waits to be ended (about a second).
std::wstring Update() {
  const std::string dir = Utf8Of(app.dir);
  handover_update* update = nullptr;
  handover_status status = handover_begin(dir.c_str(), &update);
  Log(StatusLine("begin", status));
  if (status != HANDOVER_OK) return L"The update could not begin.";

  const std::wstring files_dir = app.update_from + L"\\files\\";
  std::vector<NewFile> files;
  ListFiles(files_dir, L"", files);
  if (files.empty()) Log("no files in " + Utf8Of(files_dir));
  for (const NewFile& file : files) {
    status = handover_stage_file(update, Utf8Of(app.dir + file.relative).c_str(),
                                 Utf8Of(files_dir + file.relative).c_str());
    const std::string what =
        "stage " + Utf8Of(file.relative) + " (" + std::to_string(file.size) + " bytes)";
    Log(StatusLine(what.c_str(), status));
    if (status != HANDOVER_OK) {
      handover_abort(update);  // takes the staging out again
      return L"A file of the new version could not be staged.";
    }
  }
  Log("commit: handing over to the helper and waiting to be ended");
  status = handover_commit(update, Utf8Of(app.update_from + L"\\handover.exe").c_str(),
                           Utf8Of(app.exe_name).c_str(), kCommitTimeoutMs);
  Log(StatusLine("commit", status));
  handover_abort(update);
  return L"The hand-over failed: " + WideOf(handover_status_text(status));
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  RECT area;
  GetClientRect(window, &area);
  SetBkMode(dc, TRANSPARENT);
  RECT line = {20, 20, area.right - 20, 70};
  SelectObject(dc, app.big_font);
  const std::wstring title = L"MyApp version " + std::to_wstring(WINDOWED_APP_VERSION);
  DrawTextW(dc, title.c_str(), -1, &line, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, app.font);
  line = {20, 80, area.right - 20, 140};
  DrawTextW(dc, app.status.c_str(), -1, &line, DT_LEFT | DT_WORDBREAK);
  line = {20, 140, area.right - 20, 190};
  const std::wstring folder = L"Folder: " + app.dir;
  DrawTextW(dc, folder.c_str(), -1, &line, DT_LEFT | DT_SINGLELINE | DT_PATH_ELLIPSIS);
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      if (!app.update_from.empty()) {
        // IDOK: Enter presses it.
        app.button = CreateWindowW(
            L"BUTTON", L"Update now", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 20,
            200, 160, 32, window, reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
        SendMessageW(app.button, WM_SETFONT, reinterpret_cast<WPARAM>(app.font), TRUE);
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK && app.button && IsWindowEnabled(app.button)) {
        EnableWindow(app.button, FALSE);
        app.status = L"Updating\u2026";
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        app.status = Update();
        InvalidateRect(window, nullptr, TRUE);
      } else if (LOWORD(wparam) == IDCANCEL) {
        DestroyWindow(window);
      }
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const std::wstring path = ModulePath();
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return 2;
  app.dir = path.substr(0, slash + 1);
  app.exe_name = path.substr(slash + 1);
  // The runtime's split of the command line, in UTF-16.
  if (__argc == 3 && std::wstring(__wargv[1]) == L"/update-from") app.update_from = __wargv[2];

  SetLibraryLog();
  Log("started as " + Utf8Of(path));
  handover_outcome outcome = HANDOVER_NOTHING_PENDING;
  const handover_status finished = handover_finish(Utf8Of(app.dir).c_str(), &outcome);
  Log(StatusLine("finish", finished) + ", outcome " + handover_outcome_text(outcome));
  if (outcome != HANDOVER_NOTHING_PENDING && outcome != HANDOVER_APPLIED) LogReason();
  if (outcome != HANDOVER_NOTHING_PENDING)
    app.status = L"Last update: " + WideOf(handover_outcome_text(outcome));
  if (finished != HANDOVER_OK)
    app.status += L" (finishing it: " + WideOf(handover_status_text(finished)) + L")";
  // Shown in the window: it is not reported again at the next start.
  if (finished == HANDOVER_OK && outcome != HANDOVER_NOTHING_PENDING) {
    Log(StatusLine("confirm", handover_confirm(Utf8Of(app.dir).c_str())));
  }

  app.big_font =
      CreateFontW(-30, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
  app.font =
      CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Version 2 looks different at a glance.
  window_class.hbrBackground =
      CreateSolidBrush(WINDOWED_APP_VERSION == 1 ? RGB(210, 225, 250) : RGB(205, 240, 205));
  window_class.lpszClassName = L"WindowedAppDemo";
  RegisterClassW(&window_class);
  const HWND window =
      CreateWindowW(L"WindowedAppDemo", L"My \u00C4pp \u00FCnd Co", WS_OVERLAPPED | WS_CAPTION,
                    CW_USEDEFAULT, CW_USEDEFAULT, 480, 290, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  Log("window shown");

  if (app.button) SetFocus(app.button);

  // As in a dialog: Enter presses the button, Escape closes the window.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Log("closed");
  return 0;
}
