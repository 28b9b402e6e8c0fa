/*
 * handover client library: the application's half of an update.
 *
 * An application that has downloaded a new version of some of its files
 * hands them to handover in three steps and learns the result at its next
 * start:
 *
 *   handover_update *update;
 *   if (handover_begin(app_dir, &update) == HANDOVER_OK) {
 *     handover_stage_file(update, "C:\\MyApp\\MyApp.exe", "C:\\Temp\\new\\MyApp.exe");
 *     handover_commit(update, "C:\\Temp\\new\\handover.exe", "MyApp.exe", 10000);
 *     handover_abort(update);  // reached only when the hand-over failed
 *   }
 *
 *   // At every start, before the application uses its files:
 *   handover_outcome outcome;
 *   handover_finish(app_dir, &outcome);
 *
 * Every path is UTF-8 and absolute; the functions ending in _w take the
 * same paths as wide strings (see the end of this file). No call raises an
 * exception or keeps a pointer to its arguments; every call but
 * handover_abort reports a status. One update at a time: the functions are
 * not meant to be called for the same update from two threads at once.
 *
 * Compatibility. The library's version is MAJOR.MINOR.PATCH. Within one
 * major version the interface only grows: a minor version may add
 * functions, statuses and outcomes (treat an unknown value like an error,
 * and its text is still never NULL), and a patch version changes no
 * declaration at all. No function is removed or changes its parameters, no
 * value of an enumeration changes, and handover_update stays opaque. A
 * major version is a new shared library (the 1 in libhandover_client.so.1)
 * and a new CMake package version.
 */
#ifndef HANDOVER_CLIENT_H_
#define HANDOVER_CLIENT_H_

#include <stddef.h>

/*
 * HANDOVER_API marks the library's functions: imported from
 * handover_client.dll on Windows, exported from libhandover_client.so
 * elsewhere. Define HANDOVER_STATIC before this header when linking the
 * static library (the CMake target handover::client_static and the
 * pkg-config file handover-client do that). Every function uses the
 * platform's C calling convention (cdecl; x86-64 Windows has just one).
 */
#if defined(HANDOVER_STATIC)
#define HANDOVER_API
#elif defined(_WIN32)
#if defined(HANDOVER_BUILDING_LIBRARY)
#define HANDOVER_API __declspec(dllexport)
#else
#define HANDOVER_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define HANDOVER_API __attribute__((visibility("default")))
#else
#define HANDOVER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call did. */
typedef enum handover_status {
  HANDOVER_OK = 0,
  /* a null or relative path, a target given twice, a name that the list or
     the command line cannot hold, a target that is a directory */
  HANDOVER_ERROR_ARGUMENT = 1,
  /* a file could not be read, written, flushed, renamed or removed */
  HANDOVER_ERROR_IO = 2,
  /* an earlier update is unfinished (call handover_finish), or its helper
     still runs */
  HANDOVER_ERROR_BUSY = 3,
  /* the helper could not be started; the staging was undone */
  HANDOVER_ERROR_START = 4,
  /* started, but this process was not ended in time */
  HANDOVER_ERROR_TIMEOUT = 5
} handover_status;

/* What became of the last update, as handover_finish finds it. */
typedef enum handover_outcome {
  /* no update was handed over since the last handover_finish */
  HANDOVER_NOTHING_PENDING = 0,
  /* every staged file is in place */
  HANDOVER_APPLIED = 1,
  /* the helper rolled back; files and directories the update added are
     gone too */
  HANDOVER_ROLLED_BACK = 2,
  /* the hand-over was cut short; every previous version is back */
  HANDOVER_RECOVERED = 3,
  /* the helper never read the list; the staging was undone */
  HANDOVER_NOT_STARTED = 4
} handover_outcome;

/* Wait for ever (a timeout for handover_commit). */
#define HANDOVER_WAIT_FOREVER 0xFFFFFFFFu

/* An update being staged. */
typedef struct handover_update handover_update;

/*
 * Starts an update of the application in `app_dir`, the absolute directory
 * where the helper and its list go (with or without a separator at the
 * end). Sets `*update` to a new update on HANDOVER_OK and to NULL otherwise.
 *
 * HANDOVER_ERROR_BUSY while an earlier update is unfinished (its journal
 * "~handover.journal" or the list "~finished.file" is still in `app_dir`):
 * call handover_finish first. While the earlier helper's "killme.bat" is
 * still there it waits, up to 10 seconds, so that the old script cannot
 * delete the next helper; still there after that: BUSY.
 * HANDOVER_ERROR_ARGUMENT for a null, relative or unusable path,
 * HANDOVER_ERROR_IO when `app_dir` is no directory.
 */
HANDOVER_API handover_status handover_begin(const char* app_dir, handover_update** update);

/*
 * Stages the file `source` as the new version of `target` (absolute; it
 * may not exist yet). Creates the missing parent directories of `target`,
 * which a roll-back removes again, copies `source` to "<target>.~up"
 * (replacing a stale one) and flushes it to the disk. `source` is not
 * changed. On POSIX the staged file gets the permissions of the target it
 * replaces, so that a new version of a program can be run. A target may be
 * staged once per update.
 *
 * HANDOVER_ERROR_ARGUMENT for a null or relative path, a target given twice,
 * a target that is a directory, a name the list cannot hold (a line break),
 * one ending in ".~up" or ".~bf", or one of the helper's own files.
 * HANDOVER_ERROR_IO when `source` cannot be read or the staged file cannot
 * be written; then nothing of this call is left behind.
 */
HANDOVER_API handover_status handover_stage_file(handover_update* update, const char* target,
                                                 const char* source);

/*
 * Like handover_stage_file, with the new version's `size` bytes at `data`
 * (which may be NULL when `size` is 0).
 */
HANDOVER_API handover_status handover_stage_bytes(handover_update* update, const char* target,
                                                  const void* data, size_t size);

/*
 * Hands the update over: writes the journal, writes the list
 * "~finished.file" (under a temporary name, flushed, then renamed, so the
 * helper never reads half a list), copies `helper` (the handover
 * executable) to "<app_dir>handover.exe", starts it as
 * "<app_dir>handover.exe" "<relaunch_name>" <this process's id>
 * in `app_dir`, and waits up to `timeout_ms` milliseconds
 * (HANDOVER_WAIT_FOREVER: for ever) for the helper to end this process.
 * `relaunch_name` is the executable to start again afterwards, relative to
 * `app_dir` ("MyApp.exe", "bin\\MyApp.exe").
 *
 * It returns only when the hand-over failed:
 * HANDOVER_ERROR_ARGUMENT for a null or relative `helper`, a relaunch name
 * that is empty, absolute or cannot be quoted (a double quote, a control
 * character), or an update with nothing staged; nothing is written and the
 * update stays as it was.
 * HANDOVER_ERROR_START (the helper could not be copied or started) or
 * HANDOVER_ERROR_IO (the journal or the list could not be written): the
 * staging is undone.
 * HANDOVER_ERROR_TIMEOUT: the helper runs or ran but this process was not
 * ended; nothing is touched, as the helper may still be working, and
 * handover_finish sorts it out at the next start.
 * In every case the update must still be released with handover_abort.
 */
HANDOVER_API handover_status handover_commit(handover_update* update, const char* helper,
                                             const char* relaunch_name, unsigned timeout_ms);

/*
 * Releases the update. Before a commit, and after a commit that failed
 * with ARGUMENT, it undoes the staging: the staged files and the
 * directories it created are removed. After any other commit it only
 * releases the memory. NULL is ignored.
 */
HANDOVER_API void handover_abort(handover_update* update);

/*
 * Finishes the last update of the application in `app_dir`; call it at
 * every start, before the application uses its files. Sets `*outcome`.
 *
 * Without a journal: HANDOVER_NOTHING_PENDING, and nothing is touched.
 * Otherwise it waits for the helper that the journal names to end (a
 * process id used again by another process does not count), then reads
 * each target's files by their identity and decides:
 *   the list is still there: HANDOVER_NOT_STARTED, the staging is undone;
 *   every target holds its staged file: HANDOVER_APPLIED (backups that the
 *   helper could not delete are deleted);
 *   every target holds its previous file and the helper left nothing
 *   behind: HANDOVER_ROLLED_BACK, and the files the update added and the
 *   directories it created (when empty) are removed;
 *   anything else: HANDOVER_RECOVERED, every previous file is put back from
 *   its backup, the update's added and staged files are deleted and its
 *   directories removed; but when a previous file is gone for good and
 *   every new one is still there, the update is completed instead:
 *   HANDOVER_APPLIED.
 * A journal that names no helper yet (the application stopped while it
 * staged or committed) gives HANDOVER_NOT_STARTED: the staging is undone.
 * So do not call it while another process of the application is staging an
 * update of the same directory.
 * A file that is neither the previous nor the staged one is someone else's
 * and is never touched. The journal is deleted last.
 *
 * HANDOVER_ERROR_BUSY: the helper still runs after 60 seconds; nothing was
 * touched. HANDOVER_ERROR_IO: a step failed (a file held open, a journal
 * that cannot be read); `*outcome` is what was found, the journal stays,
 * and the next call tries again. Stopped at any point and called again, it
 * reaches the same end with the same outcome.
 */
HANDOVER_API handover_status handover_finish(const char* app_dir, handover_outcome* outcome);

/*
 * The system's error code (GetLastError on Windows, errno on POSIX) of the
 * failure behind the last status other than HANDOVER_OK that a call on
 * this thread returned; 0 when there was none, or when the failure was no
 * system call's (a bad argument, a timeout).
 */
HANDOVER_API int handover_last_system_error(void);

/* The English name of a status ("HANDOVER_ERROR_IO"); never NULL. */
HANDOVER_API const char* handover_status_text(handover_status status);

/* The English name of an outcome ("HANDOVER_APPLIED"); never NULL. */
HANDOVER_API const char* handover_outcome_text(handover_outcome outcome);

/* The library's version, "1.1.0" say. */
HANDOVER_API const char* handover_version(void);

/*
 * Writes the directory of the running executable, with a separator at the
 * end, as UTF-8 into `buffer` (`size` bytes, NUL included); sets `*needed`
 * (when not NULL) to the size it needs. HANDOVER_ERROR_ARGUMENT when it
 * does not fit (nothing written but the size), HANDOVER_ERROR_IO when the
 * system does not say.
 */
HANDOVER_API handover_status handover_executable_directory(char* buffer, size_t size,
                                                           size_t* needed);

/*
 * Wide strings. The functions above that take or give a path have twins
 * ending in _w that take wchar_t text: UTF-16 where wchar_t has 16 bits
 * (Windows: a WCHAR string, std::wstring, a .NET string, Delphi's
 * PWideChar), UTF-32 where it has 32 (Linux). They convert it to UTF-8 and
 * do exactly what the UTF-8 function does, with the same statuses. Text
 * that does not convert (a lone surrogate, a value beyond U+10FFFF) is
 * refused like a null pointer: HANDOVER_ERROR_ARGUMENT, and nothing is
 * touched.
 */
HANDOVER_API handover_status handover_begin_w(const wchar_t* app_dir, handover_update** update);
HANDOVER_API handover_status handover_stage_file_w(handover_update* update, const wchar_t* target,
                                                   const wchar_t* source);
HANDOVER_API handover_status handover_stage_bytes_w(handover_update* update, const wchar_t* target,
                                                    const void* data, size_t size);
HANDOVER_API handover_status handover_commit_w(handover_update* update, const wchar_t* helper,
                                               const wchar_t* relaunch_name, unsigned timeout_ms);
HANDOVER_API handover_status handover_finish_w(const wchar_t* app_dir, handover_outcome* outcome);

/*
 * Like handover_executable_directory, as wchar_t text: `size` and
 * `*needed` count wchar_t units, the terminating NUL included.
 * HANDOVER_ERROR_IO also when the directory's name is no UTF-8 (possible
 * on Linux only).
 */
HANDOVER_API handover_status handover_executable_directory_w(wchar_t* buffer, size_t size,
                                                             size_t* needed);

#ifdef __cplusplus
}
#endif

#endif /* HANDOVER_CLIENT_H_ */
