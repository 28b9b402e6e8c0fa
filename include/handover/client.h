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
 *   if (handover_finish(app_dir, &outcome) == HANDOVER_OK &&
 *       outcome != HANDOVER_NOTHING_PENDING) {
 *     ...act on it (a migration on HANDOVER_APPLIED, a message)...
 *     handover_confirm(app_dir);
 *   }
 *
 * Every path is UTF-8 and absolute; the functions ending in _w take the
 * same paths as wide strings (see the end of this file). No call raises an
 * exception or keeps a pointer to its arguments (the callbacks' contexts
 * aside); every call that can fail reports a status.
 *
 * One update per application directory at a time, across processes: from
 * handover_begin to handover_abort (or the end of the process, which the
 * helper ends) the process holds the directory's lock "~handover.lock",
 * which the system lets go when the process ends, however it ends. A second
 * instance of the application needs nothing special: while the first one
 * stages or commits, its handover_begin answers HANDOVER_ERROR_BUSY at once
 * and its handover_finish after a few seconds, and neither changes
 * anything; finishes run one after the other, and one of them reports the
 * outcome. The functions are not meant to be called for the same update
 * from two threads at once.
 *
 * After an outcome other than APPLIED, handover_reason_step,
 * handover_reason_system_error and handover_reason_target tell what failed
 * first; handover_set_log passes the library's log lines to the
 * application.
 *
 * Compatibility. The library's version is MAJOR.MINOR.PATCH. Within one
 * major version the interface only grows: a minor version may add
 * functions, statuses and outcomes (treat an unknown value like an error,
 * and its text is still never NULL), and a patch version changes no
 * declaration at all. No function is removed or changes its parameters, no
 * value of an enumeration changes, and handover_update stays opaque. A
 * struct of settings starts with its size and grows only at its end (see
 * handover_commit_options); HANDOVER_VERSION_NUMBER and
 * handover_version_number tell the headers' and the library's version. A
 * major version is a new shared library (the 1 in libhandover_client.so.1)
 * and a new CMake package version.
 */
#ifndef HANDOVER_CLIENT_H_
#define HANDOVER_CLIENT_H_

#include <stddef.h>

#include "handover/version.h"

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

/*
 * An unsigned 64-bit integer that C89 and C++98 compilers accept as well,
 * with warnings for their standard on: the type unsigned long long
 * everywhere (g++ warns of it in C++98 in spite of __extension__).
 */
#if defined(_MSC_VER)
typedef unsigned __int64 handover_uint64;
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wlong-long"
__extension__ typedef unsigned long long handover_uint64;
#pragma GCC diagnostic pop
#else
typedef unsigned long long handover_uint64;
#endif

/* What a call did. */
typedef enum handover_status {
  HANDOVER_OK = 0,
  /* a null or relative path, a target given twice, a name that the list or
     the command line cannot hold, a target that is a directory */
  HANDOVER_ERROR_ARGUMENT = 1,
  /* a file could not be read, written, flushed, renamed or removed */
  HANDOVER_ERROR_IO = 2,
  /* another process holds the directory (it stages an update, or finishes
     one), an earlier update is unfinished (call handover_finish), or its
     helper still runs; nothing was changed */
  HANDOVER_ERROR_BUSY = 3,
  /* the helper could not be started; the staging was undone */
  HANDOVER_ERROR_START = 4,
  /* started, but this process was not ended in time */
  HANDOVER_ERROR_TIMEOUT = 5,
  /* the progress function asked to stop; nothing of that file is left */
  HANDOVER_CANCELLED = 6,
  /* signed releases (release.h): no good signature of the trusted key */
  HANDOVER_ERROR_SIGNATURE = 7,
  /* signed, but no release manifest that this library reads */
  HANDOVER_ERROR_RELEASE_FORMAT = 8,
  /* a release of another application or channel */
  HANDOVER_ERROR_OTHER_RELEASE = 9,
  /* a release older than the one running, installed or accepted before */
  HANDOVER_ERROR_ROLLBACK = 10,
  /* a release past its expiry time */
  HANDOVER_ERROR_EXPIRED = 11,
  /* a release's file is not the one its manifest names (size, SHA-256) */
  HANDOVER_ERROR_FILE_MISMATCH = 12,
  /* handover_finish: this process runs an executable of the update that is
     no longer the one in place (an instance of the previous version started
     before the swap, while the new version is in place; or the other way
     round after a roll-back); nothing was reported to it, the outcome is
     kept for a process of the version in place: end, and start the
     application again */
  HANDOVER_ERROR_VERSION_REPLACED = 13,
  /* a feed on the web could not be reached, answered with an error, or a
     download stalled, was cut or ran past its size; try again later (a
     download resumes where it ended) */
  HANDOVER_ERROR_NETWORK = 14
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
  HANDOVER_NOT_STARTED = 4,
  /* the journal could not be read (cut off, overwritten, another version's);
     it was set aside under a name of its own, and the files are as they
     were */
  HANDOVER_DAMAGED_JOURNAL = 5
} handover_outcome;

/* What failed first, as handover_reason_step tells after handover_finish. */
typedef enum handover_step {
  /* nothing failed, or nothing is known of it (an outcome of APPLIED or
     NOTHING_PENDING; a helper that wrote no report) */
  HANDOVER_STEP_NONE = 0,
  /* the application stopped while it staged or committed, before the
     helper was let run (NOT_STARTED) */
  HANDOVER_STEP_COMMIT = 1,
  /* the helper could not open, read or delete the list; the target is the
     list's path (NOT_STARTED) */
  HANDOVER_STEP_LIST = 2,
  /* the target could not be renamed to its backup name "<target>.~bf", or
     a stale backup there could not be deleted (the target is held open,
     say) */
  HANDOVER_STEP_BACKUP = 3,
  /* the staged file "<target>.~up" could not be renamed onto the target
     (the staged file is held open, say) */
  HANDOVER_STEP_SWAP = 4,
  /* rolling back, the new version at the target could not be deleted or
     the previous one not be put back */
  HANDOVER_STEP_RESTORE = 5,
  /* rolling back, the staged file could not be deleted */
  HANDOVER_STEP_REMOVE_STAGED = 6,
  /* the helper stopped before its end (ended from outside, a power cut),
     or ended without a report */
  HANDOVER_STEP_INTERRUPTED = 7,
  /* handover_begin, handover_finish or handover_confirm answered
     HANDOVER_ERROR_IO because the directory's lock could not be taken (a
     file at its name that cannot be opened, another user's, say, or a file
     system that refuses locks); the target is the lock's path */
  HANDOVER_STEP_LOCK = 8,
  /* the helper could not start the application again (its executable held
     open, say) within its retries: the application was started by someone
     else; named whatever the outcome, HANDOVER_APPLIED included, as the one
     failure the application cannot see; the target is the executable's
     path */
  HANDOVER_STEP_RELAUNCH = 9
} handover_step;

/* Wait for ever (a timeout for handover_commit). */
#define HANDOVER_WAIT_FOREVER 0xFFFFFFFFu

/* An update being staged. */
typedef struct handover_update handover_update;

/*
 * Starts an update of the application in `app_dir`, the absolute directory
 * where the helper and its list go (with or without a separator at the
 * end): takes the directory's lock and writes the update's journal
 * "~handover.journal". Sets `*update` to a new update on HANDOVER_OK and to
 * NULL otherwise. It never waits.
 *
 * HANDOVER_ERROR_BUSY, changing nothing, while another process holds the
 * lock, or an earlier update is unfinished: its outcome not yet reported,
 * or reported to a process that has ended (call handover_finish first), or
 * its journal cannot be read (handover_finish sets it aside). An outcome
 * reported to a process that still runs counts as confirmed: its record
 * goes. What earlier updates left (their helper copies, "killme.bat",
 * files held open by other programs) is removed, or kept in the new journal
 * for later; an old script can delete only its own helper copy, so none of
 * it keeps an update from beginning.
 * HANDOVER_ERROR_ARGUMENT for a null, relative or unusable path,
 * HANDOVER_ERROR_IO when `app_dir` is no directory or the journal cannot be
 * written.
 */
HANDOVER_API handover_status handover_begin(const char* app_dir, handover_update** update);

/*
 * Stages the file `source` as the new version of `target` (absolute; it
 * may not exist yet). Creates the missing parent directories of `target`,
 * which a roll-back removes again, copies `source` to "<target>.~up" (a new
 * file in place of a stale one, never written through a link) and flushes
 * it to the disk. `source` is not changed. A `source` that is
 * "<target>.~up" already (where the protocol has a download go) is the
 * staged file as it is: nothing is removed or copied. On POSIX the staged
 * file gets the permissions of the target it replaces, so that a new
 * version of a program can be run. A target may be staged once per update;
 * names are compared as the system compares them (on Windows without
 * regard to case, "/" and "\", "." and "..", trailing dots and blanks, the
 * short 8.3 form of a name), and an existing file also by its identity (a
 * hard link).
 *
 * HANDOVER_ERROR_ARGUMENT for a null or relative path, a target given twice,
 * a target that is a directory, a name the list cannot hold (a line break),
 * one ending in ".~up", ".~bf" or ".~tmp", one of the library's or the
 * helper's own files, or a `source` that is the target itself.
 * HANDOVER_ERROR_IO when `source` cannot be read or the staged file cannot
 * be written; then nothing of this call is left behind, or, when a file it
 * made cannot be removed at once (another program opened it), the journal
 * names it, and handover_abort, or handover_finish after a crash, removes
 * it.
 * HANDOVER_CANCELLED when the update's progress function (see
 * handover_set_progress) asked to stop; nothing of this call is left either.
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
 * Told, while a file is staged, that `done` of its `total` bytes are
 * written; returns non-zero to cancel the staging of that file.
 */
typedef int (*handover_progress_function)(void* context, handover_uint64 done,
                                          handover_uint64 total);

/*
 * Sets the function that handover_stage_file and handover_stage_bytes of
 * this update call as they write a staged file: with `done` 0 first, then
 * after every piece written (1 MiB at most), and last with `done` equal to
 * `total` (the size of the source when the copy began). Returning non-zero
 * cancels that file: the call returns HANDOVER_CANCELLED, the staged file
 * and the directories the call made are removed, and the update is as it
 * was before the call. NULL (the default) calls nothing. `context` is passed
 * on as it is.
 *
 * HANDOVER_ERROR_ARGUMENT for a NULL `update`.
 */
HANDOVER_API handover_status handover_set_progress(handover_update* update,
                                                   handover_progress_function function,
                                                   void* context);

/*
 * Marks the file `target` (absolute, existing) for removal by this update:
 * the version that the update replaces has it, the new one no longer does.
 * handover_finish removes it once the update is APPLIED, and only while it
 * is still the very file that was there when it was marked (its identity);
 * after any other outcome it stays. The helper and the list know nothing
 * of it: the journal alone holds it. A target may be marked once, and not
 * staged as well.
 *
 * HANDOVER_ERROR_ARGUMENT for a null or relative path, a target given twice
 * or staged too, a directory, a name ending in ".~up" or ".~bf", or one of
 * the helper's own files. HANDOVER_ERROR_IO when `target` does not exist or
 * cannot be examined, or the journal cannot be written; then nothing is
 * marked.
 */
HANDOVER_API handover_status handover_stage_removal(handover_update* update, const char* target);

/*
 * Hands the update over: copies `helper` (the handover executable) to
 * "<app_dir>handover-<id>.exe", a name of this update's own (so that no
 * script of an earlier helper can delete it), writes the list
 * "~finished.file" (under a temporary name, flushed, then renamed, so the
 * helper never reads half a list), starts the copy as
 * "<app_dir>handover-<id>.exe" "<relaunch_name>" <this process's id>
 * in `app_dir` (folders of any length), and waits up to `timeout_ms`
 * milliseconds (HANDOVER_WAIT_FOREVER: for ever) for the helper to end
 * this process; the directory's lock goes with it.
 * `relaunch_name` is the executable to start again afterwards, relative to
 * `app_dir` ("MyApp.exe", "bin\\MyApp.exe").
 *
 * The helper's environment also tells it where to write its report (what
 * failed, for handover_finish to read) and to wait out a file held for a
 * moment: a rename refused with a sharing violation or access denied is
 * tried again, with growing pauses, for up to 5 seconds in all (see
 * handover_commit_with_options for another budget).
 *
 * It returns only when the hand-over failed:
 * HANDOVER_ERROR_ARGUMENT for a null or relative `helper`, a relaunch name
 * that is empty, absolute or cannot be quoted (a double quote, a control
 * character), or an update with nothing staged or marked for removal;
 * nothing is written and the update stays as it was.
 * HANDOVER_ERROR_START (the helper is missing or could not be started) or
 * HANDOVER_ERROR_IO (the journal, the list or the helper's copy could not
 * be written, a full disk among the reasons): the staging is undone.
 * HANDOVER_ERROR_TIMEOUT: the helper runs or ran but this process was not
 * ended; nothing is touched, as the helper may still be working, and
 * handover_finish sorts it out at the next start.
 * In every case the update must still be released with handover_abort.
 */
HANDOVER_API handover_status handover_commit(handover_update* update, const char* helper,
                                             const char* relaunch_name, unsigned timeout_ms);

/* The settings' defaults in handover_commit_options. */
#define HANDOVER_DEFAULT_COMMIT_TIMEOUT_MS 10000u
#define HANDOVER_DEFAULT_RETRY_BUDGET_MS 5000u
/* The most the helper waits for held files, whatever it is asked. */
#define HANDOVER_LONGEST_RETRY_BUDGET_MS 60000u

/*
 * The settings of handover_commit_with_options. The struct starts with its
 * own size, so that a later version can add settings at its end: a program
 * built with these headers passes sizeof(handover_commit_options), and a
 * library that knows more settings gives the ones past that size their
 * defaults. Make one with HANDOVER_COMMIT_OPTIONS_INIT or
 * handover_commit_options_init, then change what differs:
 *
 *   handover_commit_options options = HANDOVER_COMMIT_OPTIONS_INIT;
 *   options.retry_budget_ms = 20000;
 *   handover_commit_with_options(update, helper, "MyApp.exe", &options);
 */
typedef struct handover_commit_options {
  /* sizeof(handover_commit_options) as the program was built */
  size_t size;
  /* how long to wait for the helper to end this process, in milliseconds
     (HANDOVER_WAIT_FOREVER: for ever); HANDOVER_DEFAULT_COMMIT_TIMEOUT_MS */
  unsigned timeout_ms;
  /* how long in all the helper goes on trying a rename refused because a
     file is held (a sharing violation, access denied), in milliseconds; 0
     tries once. At most HANDOVER_LONGEST_RETRY_BUDGET_MS;
     HANDOVER_DEFAULT_RETRY_BUDGET_MS */
  unsigned retry_budget_ms;
  /* room for later settings (a release feed's, say); NULL. A later version
     gives a slot a name, with NULL or zero as its default. */
  void* reserved[8];
} handover_commit_options;

/* The defaults, as an initialiser. */
/* clang-format off */
#define HANDOVER_COMMIT_OPTIONS_INIT \
  {sizeof(handover_commit_options), HANDOVER_DEFAULT_COMMIT_TIMEOUT_MS, \
   HANDOVER_DEFAULT_RETRY_BUDGET_MS, {0}}
/* clang-format on */

/*
 * Sets `*options` to the defaults for a struct of `size` bytes (its size
 * field included): for another language, which has no
 * HANDOVER_COMMIT_OPTIONS_INIT. HANDOVER_ERROR_ARGUMENT, writing nothing,
 * for a NULL `options` or a size that handover_commit_with_options refuses.
 */
HANDOVER_API handover_status handover_commit_options_init(handover_commit_options* options,
                                                          size_t size);

/*
 * handover_commit with its settings in `options`; NULL takes every
 * default. The size given in `options->size` says which settings the
 * program knows: a setting that lies past it takes its default. A size
 * smaller than the size field, one that ends inside a setting, one over
 * 1024 bytes, or a larger struct whose bytes past the settings this
 * library knows are not all zero (settings of a later version that it
 * cannot honour) is HANDOVER_ERROR_ARGUMENT, as are a retry budget over
 * HANDOVER_LONGEST_RETRY_BUDGET_MS and a reserved slot that is not NULL;
 * then nothing is written and the update stays as it was. Otherwise it does
 * what handover_commit does, with the same statuses.
 */
HANDOVER_API handover_status handover_commit_with_options(handover_update* update,
                                                          const char* helper,
                                                          const char* relaunch_name,
                                                          const handover_commit_options* options);

/*
 * Releases the update and the directory's lock. Before a commit, and after
 * a commit that failed with ARGUMENT, it undoes the staging: the staged
 * files and the directories it created are removed, and the journal. After
 * any other commit it only releases the lock and the memory. NULL is
 * ignored.
 */
HANDOVER_API void handover_abort(handover_update* update);

/*
 * Finishes the last update of the application in `app_dir`; call it at
 * every start, before the application uses its files. Sets `*outcome`.
 *
 * It takes the directory's lock, waiting up to 5 seconds for another
 * process (one that stages an update, or finishes): HANDOVER_ERROR_BUSY
 * after that, with nothing touched. Without a journal:
 * HANDOVER_NOTHING_PENDING, and nothing is touched. Otherwise it waits for
 * the helper that the journal names to end (up to 10 seconds, else BUSY; a
 * process id used again by another process does not count), and ends a
 * helper that was never let run because the application died before it
 * could; then it reads each target's files by their identity and decides:
 *   the list is still there: HANDOVER_NOT_STARTED, the staging is undone;
 *   every target holds its staged file: HANDOVER_APPLIED (backups that the
 *   helper could not delete are deleted, and the files marked for removal
 *   are removed);
 *   every target holds its previous file and the helper left nothing
 *   behind: HANDOVER_ROLLED_BACK, and the files the update added and the
 *   directories it created (when empty) are removed;
 *   anything else: HANDOVER_RECOVERED, every previous file is put back from
 *   its backup, the update's added and staged files are deleted and its
 *   directories removed; but when a previous file is gone for good and
 *   every new one is still there, the update is completed instead:
 *   HANDOVER_APPLIED.
 * An update whose application died while it staged or committed gives
 * HANDOVER_NOT_STARTED, its staging undone. A journal that cannot be read
 * is set aside as "~handover.journal.damaged-<n>" and kept, and gives
 * HANDOVER_DAMAGED_JOURNAL; the files are left as they are, and the next
 * handover_begin works. A file that is neither the previous nor the staged
 * one is someone else's and is never touched; a file of the update that
 * another program holds open and that no longer matters to the outcome (a
 * backup, the helper's copy) is removed by a later call.
 * The helper's report goes once the outcome (and its reason, see
 * handover_reason_step) is decided and repaired towards.
 *
 * The outcome is reported once, by this rule: it is kept, marked with the
 * process it was reported to, until that process calls handover_confirm
 * (or handover_begin). Any finish while that process runs, itself
 * included, gets HANDOVER_NOTHING_PENDING. When it ended without
 * confirming, the next finish reports the same outcome again: the
 * application may have died before acting on it.
 *
 * The outcome goes only to a process of the version in place:
 * HANDOVER_ERROR_VERSION_REPLACED, with HANDOVER_NOTHING_PENDING and the
 * files repaired all the same, for a process whose executable is a file of
 * the update that the outcome did not leave in place (compared by the
 * files' identities: the old version's after APPLIED, the new one's after
 * any other outcome). A process that runs none of the update's files (an
 * interpreter) gets the outcome.
 *
 * HANDOVER_ERROR_IO: a step at a target failed (a file held open), or the
 * journal could not be read or written; `*outcome` is what was found, and
 * the next call goes on from there and reports the same outcome. Stopped at
 * any point and called again, it reaches the same end with the same
 * outcome.
 */
HANDOVER_API handover_status handover_finish(const char* app_dir, handover_outcome* outcome);

/*
 * Confirms the outcome that handover_finish reported to this process, once
 * the application has acted on it: its record is removed, and no later
 * handover_finish reports it again. Anything else (no outcome, one reported
 * to another process) is left as it is: HANDOVER_OK all the same.
 * HANDOVER_ERROR_BUSY when another process holds the directory for more
 * than 5 seconds, HANDOVER_ERROR_IO when the journal cannot be read or
 * removed; then the outcome is reported again at the next start.
 */
HANDOVER_API handover_status handover_confirm(const char* app_dir);

/*
 * The system's error code (GetLastError on Windows, errno on POSIX) of the
 * failure behind the last status other than HANDOVER_OK that a call on
 * this thread returned; 0 when there was none, or when the failure was no
 * system call's (a bad argument, a timeout).
 */
HANDOVER_API int handover_last_system_error(void);

/*
 * What failed first in the update whose outcome the last handover_finish on
 * this thread reported, when that outcome was HANDOVER_ROLLED_BACK,
 * HANDOVER_RECOVERED or HANDOVER_NOT_STARTED: the step, the system's error
 * code (GetLastError on Windows, errno on POSIX; 0 when none is known) and
 * the target (UTF-8; empty when the failure was no one file's). A relaunch
 * that never worked is named in place of the first failure, and after
 * HANDOVER_APPLIED too (HANDOVER_STEP_RELAUNCH). After any other outcome,
 * or before the first handover_finish: HANDOVER_STEP_NONE, 0 and "". A
 * handover_finish that returned HANDOVER_ERROR_IO and is called again
 * reports the same outcome with the same reason. After a call that could
 * not take the directory's lock: HANDOVER_STEP_LOCK, its error and the
 * lock's path.
 */
HANDOVER_API handover_step handover_reason_step(void);
HANDOVER_API int handover_reason_system_error(void);
/*
 * Writes the target of the reason as UTF-8 into `buffer` (`size` bytes, NUL
 * included); sets `*needed` (when not NULL) to the size it needs.
 * HANDOVER_ERROR_ARGUMENT when it does not fit (nothing written but the
 * size). None of the three changes handover_last_system_error.
 */
HANDOVER_API handover_status handover_reason_target(char* buffer, size_t size, size_t* needed);

/* Receives one line of the library's log: UTF-8, without a line break. The
   line is valid only during the call. */
typedef void (*handover_log_function)(void* context, const char* line);

/*
 * Sets, for the whole process, the function that receives the library's
 * log lines, and the `context` passed to it; NULL (the default) logs
 * nothing, and then no line is even made. Set it once, before the other
 * calls (as sqlite3_config's log): it must not change while another thread
 * is in a call of the library. The function is called on the thread of the
 * call that logs, and must not call the library itself.
 *
 * The lines: begin; each staged file with its size, a cancel, each file
 * marked for removal; the commit with the helper's process id; finish's
 * outcome, its decision for each target and the reason; the helper's
 * failures and the files it waited for, from its report; and every failure
 * with the system's error code and text.
 */
HANDOVER_API void handover_set_log(handover_log_function function, void* context);

/* How much a log line matters (see handover_set_log_event). */
typedef enum handover_log_level {
  /* a step done: begin, each staged or marked file, the commit, finish's
     decisions and outcome */
  HANDOVER_LOG_INFO = 0,
  /* something that did not go as planned, and that the call dealt with: a
     cancel, a file left to remove later, a file the helper waited for or
     could not move, the reason of an outcome */
  HANDOVER_LOG_WARNING = 1,
  /* a failure that the call reports: the call returns the line's status */
  HANDOVER_LOG_ERROR = 2
} handover_log_level;

/*
 * Receives one line of the library's log as handover_log_function does,
 * with what it tells: its level; its status (at level ERROR the status
 * that the call returns; at WARNING HANDOVER_CANCELLED for a cancel,
 * HANDOVER_ERROR_IO for a step at a file that failed, HANDOVER_OK for the
 * rest; at INFO HANDOVER_OK); and the system's error code behind it
 * (GetLastError on Windows, errno on POSIX; 0 when none), whose text
 * handover_system_error_text gives.
 */
typedef void (*handover_log_event_function)(void* context, handover_log_level level,
                                            handover_status status, int system_error,
                                            const char* line);

/*
 * Sets, for the whole process, the function that receives the library's
 * log lines with their level, status and system error, and the `context`
 * passed to it; NULL (the default) takes it away. The same rules hold as
 * for handover_set_log, and the two are independent: with both set, each
 * line goes to the function of handover_set_log first, then to this one.
 */
HANDOVER_API void handover_set_log_event(handover_log_event_function function, void* context);

/* The English name of a log level ("HANDOVER_LOG_ERROR"); never NULL. */
HANDOVER_API const char* handover_log_level_text(handover_log_level level);

/*
 * Writes the system's text for the error code `code` (one that
 * handover_last_system_error, handover_reason_system_error or the log
 * gives: GetLastError's on Windows, in the user's language, errno's on
 * POSIX) as UTF-8 into `buffer` (`size` bytes, NUL included), as one line
 * without the closing full stop ("No such file or directory"; "Unknown
 * error <code>" where the system has no text); sets `*needed` (when not
 * NULL) to the size it needs. HANDOVER_ERROR_ARGUMENT when it does not fit
 * (nothing written but the size). It does not change
 * handover_last_system_error, so that its code can be told afterwards.
 */
HANDOVER_API handover_status handover_system_error_text(int code, char* buffer, size_t size,
                                                        size_t* needed);

/* The English name of a status ("HANDOVER_ERROR_IO"); never NULL. */
HANDOVER_API const char* handover_status_text(handover_status status);

/* The English name of an outcome ("HANDOVER_APPLIED"); never NULL. */
HANDOVER_API const char* handover_outcome_text(handover_outcome outcome);

/* The English name of a step ("HANDOVER_STEP_SWAP"); never NULL. */
HANDOVER_API const char* handover_step_text(handover_step step);

/* The library's version, "1.1.0" say: HANDOVER_VERSION as it was built. */
HANDOVER_API const char* handover_version(void);

/*
 * The library's version as a number, HANDOVER_VERSION_NUMBER as it was
 * built (1001000 for 1.1.0): a program built with these headers runs with
 * a library as new as them when the number is at least
 * HANDOVER_VERSION_NUMBER.
 */
HANDOVER_API long handover_version_number(void);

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
HANDOVER_API handover_status handover_commit_with_options_w(handover_update* update,
                                                            const wchar_t* helper,
                                                            const wchar_t* relaunch_name,
                                                            const handover_commit_options* options);
HANDOVER_API handover_status handover_finish_w(const wchar_t* app_dir, handover_outcome* outcome);
HANDOVER_API handover_status handover_stage_removal_w(handover_update* update,
                                                      const wchar_t* target);
HANDOVER_API handover_status handover_confirm_w(const wchar_t* app_dir);

/*
 * Like handover_executable_directory, as wchar_t text: `size` and
 * `*needed` count wchar_t units, the terminating NUL included.
 * HANDOVER_ERROR_IO also when the directory's name is no UTF-8 (possible
 * on Linux only).
 */
HANDOVER_API handover_status handover_executable_directory_w(wchar_t* buffer, size_t size,
                                                             size_t* needed);
/* Like handover_reason_target, as wchar_t text, counted as above. */
HANDOVER_API handover_status handover_reason_target_w(wchar_t* buffer, size_t size, size_t* needed);

#ifdef __cplusplus
}
#endif

/* Signed releases: checked in a feed, staged by what changed. */
#include "handover/release.h"

#endif /* HANDOVER_CLIENT_H_ */
