// A Windows application with a window that updates itself from a feed of
// signed releases through the handover client library. Its window shows its
// version (built in as WINDOWED_APP_VERSION) and what became of the last
// update.
//
//   MyApp.exe             shows the window
//   MyApp.exe /feed URL   shows the window and checks the feed at URL for a
//                         newer release: when there is one, its version and
//                         notes, and the button "Update now", which
//                         downloads and stages it with a progress bar, then
//                         hands over to handover.exe beside the program
//
// The release's public key is compiled in (release_key.h, made at build
// time). At every start it first finishes the last update, as every
// application that uses the library does, confirms what it shows, and
// writes what it did to "MyApp.log" beside itself (UTF-8). While it
// downloads, the button (or Escape) cancels; otherwise Escape closes the
// window.
#include <stdlib.h>
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <string>

#include "handover/client.h"
#include "release_key.h"
#include "update_thread.h"
#include "windowed_app_text.h"

namespace {

enum : UINT { kChecked = WM_APP + 1, kProgress, kFailed };

struct App {
  std::wstring dir;       // with a backslash at the end
  std::wstring exe_name;  // "MyApp.exe"
  std::wstring feed;
  std::wstring status = L"No update was handed over since the last start.";
  std::wstring notes;
  std::wstring detail;  // what is being downloaded
  HFONT big_font = nullptr;
  HFONT font = nullptr;
  HWND window = nullptr;
  HWND button = nullptr;
  HWND bar = nullptr;
  handover_release* release = nullptr;  // checked and newer, until it is staged
  bool updating = false;
  bool close_when_done = false;
  UpdateProgress progress;
};

App app;

constexpr int kMargin = 20;
constexpr int kWidth = 520;
constexpr int kHeight = 380;
constexpr RECT kTitle = {kMargin, 15, kWidth - kMargin, 60};
constexpr RECT kStatus = {kMargin, 65, kWidth - kMargin, 110};
constexpr RECT kNotes = {kMargin + 10, 110, kWidth - kMargin, 190};
constexpr int kBarTop = 195;
constexpr int kBarHeight = 22;
constexpr RECT kDetail = {kMargin, 222, kWidth - kMargin, 246};
constexpr RECT kFolder = {kMargin, 250, kWidth - kMargin, 272};

void Log(const std::string& line) { LogLine(app.dir, line); }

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

void Redraw(const RECT& area) { InvalidateRect(app.window, &area, TRUE); }

void SetButton(const wchar_t* text, bool enabled) {
  SetWindowTextW(app.button, text);
  EnableWindow(app.button, enabled ? TRUE : FALSE);
  ShowWindow(app.button, SW_SHOW);
}

void StartCheck() {
  app.status = L"Looking for a new version\u2026";
  app.notes.clear();
  Redraw(kStatus);
  Redraw(kNotes);
  StartCheckThread(UpdateJob{app.window, kChecked, kProgress, kFailed, Utf8Of(app.dir),
                             Utf8Of(app.feed), kReleaseKey, nullptr, &app.progress});
}

// The check's answer (a release to take over, or null).
void OnChecked(handover_status status, handover_release* release) {
  if (status != HANDOVER_OK) {
    app.status = L"No new version could be found: " + WideOf(handover_status_text(status));
  } else if (!handover_release_is_newer(release) && !handover_release_is_held_back(release)) {
    app.status = L"This is the newest version.";
    handover_close_release(release);
  } else {
    // A release that its rollout holds back from this installation is
    // offered all the same: the user asks for it.
    app.release = release;
    app.status = L"Version " + WideOf(handover_release_version(release)) + L" is available: " +
                 SizeText(handover_release_bytes(release)) + L" to download.";
    if (handover_release_is_held_back(release))
      app.status += L" (Not yet rolled out to this installation.)";
    app.notes = WideOf(handover_release_notes(release));
    SetButton(L"Update now", true);
    SetFocus(app.button);
  }
  Redraw(kStatus);
  Redraw(kNotes);
  UpdateWindow(app.window);
  Log("shown: " + Utf8Of(app.status));
}

void StartUpdate() {
  app.updating = true;
  app.status = L"Downloading version " + WideOf(handover_release_version(app.release)) + L"\u2026";
  app.detail.clear();
  SendMessageW(app.bar, PBM_SETPOS, 0, 0);
  ShowWindow(app.bar, SW_SHOW);
  SetButton(L"Cancel", true);
  Redraw(kStatus);
  StartUpdateThread(UpdateJob{app.window, kChecked, kProgress, kFailed, Utf8Of(app.dir),
                              Utf8Of(app.feed), kReleaseKey, app.release, &app.progress},
                    Utf8Of(app.dir + L"handover.exe"), Utf8Of(app.exe_name));
  app.release = nullptr;  // the update's now
}

void OnProgress() {
  if (!app.updating) return;  // posted before the update ended
  const ProgressSnapshot now = TakeProgress(&app.progress);
  if (now.committing) {
    app.status = L"Handing over: the new version starts in a moment.";
    app.detail.clear();
    EnableWindow(app.button, FALSE);
    Redraw(kStatus);
  } else {
    app.detail = WideOf(now.file) + L": " + SizeText(now.done) + L" of " + SizeText(now.total);
  }
  const handover_uint64 permille = now.total == 0 ? 1000 : now.done * 1000 / now.total;
  SendMessageW(app.bar, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
  Redraw(kDetail);
}

// The update ended short of the hand-over: cancelled or failed. What was
// downloaded is kept, so the next try fetches the rest.
void OnFailed(const std::wstring& why) {
  app.updating = false;
  ShowWindow(app.bar, SW_HIDE);
  ShowWindow(app.button, SW_HIDE);
  app.detail = why;
  Redraw(kDetail);
  Log("shown: " + Utf8Of(why));
  if (app.close_when_done) {
    DestroyWindow(app.window);
    return;
  }
  StartCheck();
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  SetBkMode(dc, TRANSPARENT);
  RECT area = kTitle;
  SelectObject(dc, app.big_font);
  const std::wstring title = L"MyApp version " + std::to_wstring(WINDOWED_APP_VERSION);
  DrawTextW(dc, title.c_str(), -1, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  SelectObject(dc, app.font);
  area = kStatus;
  DrawTextW(dc, app.status.c_str(), -1, &area, DT_LEFT | DT_WORDBREAK);
  area = kNotes;
  DrawTextW(dc, app.notes.c_str(), -1, &area, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS);
  area = kDetail;
  DrawTextW(dc, app.detail.c_str(), -1, &area, DT_LEFT | DT_SINGLELINE | DT_PATH_ELLIPSIS);
  area = kFolder;
  const std::wstring folder = L"Folder: " + app.dir;
  DrawTextW(dc, folder.c_str(), -1, &area, DT_LEFT | DT_SINGLELINE | DT_PATH_ELLIPSIS);
  EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // IDOK: Enter presses it. Hidden until a check finds a release.
      app.button =
          CreateWindowW(L"BUTTON", L"Update now", WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, kMargin,
                        285, 160, 32, window, reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
      SendMessageW(app.button, WM_SETFONT, reinterpret_cast<WPARAM>(app.font), TRUE);
      {
        RECT client;
        GetClientRect(window, &client);
        app.bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | PBS_SMOOTH, kMargin,
                                  kBarTop, client.right - 2 * kMargin, kBarHeight, window, nullptr,
                                  nullptr, nullptr);
      }
      SendMessageW(app.bar, PBM_SETRANGE32, 0, 1000);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK && IsWindowVisible(app.button) && IsWindowEnabled(app.button)) {
        if (app.updating) {
          InterlockedExchange(&app.progress.cancel, 1);  // the download stops at its next piece
          EnableWindow(app.button, FALSE);
        } else if (app.release) {
          StartUpdate();
        }
      } else if (LOWORD(wparam) == IDCANCEL) {
        SendMessageW(window, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_CLOSE:
      if (app.updating) {
        // Closed once the download has stopped; the hand-over cannot be.
        app.close_when_done = true;
        InterlockedExchange(&app.progress.cancel, 1);
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case kChecked:
      OnChecked(static_cast<handover_status>(wparam), reinterpret_cast<handover_release*>(lparam));
      return 0;
    case kProgress:
      OnProgress();
      return 0;
    case kFailed: {
      const std::wstring why = WideOf(*reinterpret_cast<std::string*>(lparam));
      delete reinterpret_cast<std::string*>(lparam);
      OnFailed(why);
      return 0;
    }
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      handover_close_release(app.release);
      app.release = nullptr;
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
  if (__argc == 3 && std::wstring(__wargv[1]) == L"/feed") app.feed = __wargv[2];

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

  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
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
  app.window = CreateWindowW(L"WindowedAppDemo", L"My \u00C4pp \u00FCnd Co",
                             WS_OVERLAPPED | WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT, kWidth,
                             kHeight, nullptr, nullptr, instance, nullptr);
  if (!app.window) return 1;
  ShowWindow(app.window, show);
  UpdateWindow(app.window);
  Log("window shown");
  if (!app.feed.empty()) StartCheck();

  // As in a dialog: Enter presses the button, Escape closes the window.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(app.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Log("closed");
  return 0;
}
