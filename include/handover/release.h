/*
 * handover client library: signed releases (included by client.h).
 *
 * A publisher puts the application's releases into a feed
 * (docs/release-format.md); the application, with the
 * publisher's public key compiled in, checks a release there and stages
 * just what changed into an update:
 *
 *   handover_release *release;
 *   if (handover_open_release(app_dir, feed, "com.example.editor", "stable",
 *                             "1.4.0", kReleaseKey, &release) == HANDOVER_OK) {
 *     if (handover_release_is_newer(release)) {
 *       handover_update *update;
 *       if (handover_begin(app_dir, &update) == HANDOVER_OK) {
 *         if (handover_stage_release(update, release, NULL, NULL) == HANDOVER_OK)
 *           handover_commit(update, helper, "editor.exe", 10000);
 *         handover_abort(update);
 *       }
 *     }
 *     handover_close_release(release);
 *   }
 *
 * Paths are UTF-8 and absolute, as in client.h; the application id, the
 * channel and the versions are plain ASCII (docs/release-format.md).
 */
#ifndef HANDOVER_RELEASE_H_
#define HANDOVER_RELEASE_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size of a public key: ECDSA P-256, X then Y, 32 bytes each,
   big-endian (docs/release-format.md). */
#define HANDOVER_PUBLIC_KEY_SIZE 64

/* A release opened from a feed and checked. */
typedef struct handover_release handover_release;

/*
 * Opens the newest release of application `app_id` on `channel` in the
 * feed `feed` (an absolute folder: "<channel>.release" and its ".sig"
 * there) and checks it: its signature over the manifest's exact bytes by
 * the trusted key (`public_key`, HANDOVER_PUBLIC_KEY_SIZE bytes, or the key
 * a release signed by it named next), then that it is for this application
 * and channel, has not expired, and is not older than the running program's
 * own `running_version`, the installed release or the newest release
 * accepted before. Then it compares the release's files with the folder
 * `app_dir`: by the installed release kept there ("~handover.release"), or
 * file by file when there is none. An accepted release is remembered as
 * the newest accepted ("~handover.trusted"), and a next key it names is
 * trusted from then on ("~handover.keys"). Sets `*release` on HANDOVER_OK
 * and to NULL otherwise; release it with handover_close_release.
 *
 * HANDOVER_OK also for the version that is installed already (or is the
 * running one): handover_release_is_newer then answers 0, nothing to do;
 * and for a newer release whose rollout does not reach this installation
 * yet: handover_release_is_newer answers 0 and
 * handover_release_is_held_back 1.
 * HANDOVER_ERROR_SIGNATURE: no good signature of the trusted key (a
 * changed manifest, another key, a signature missing or malformed).
 * HANDOVER_ERROR_RELEASE_FORMAT: signed, but no manifest this library reads.
 * HANDOVER_ERROR_OTHER_RELEASE: another application's or channel's.
 * HANDOVER_ERROR_ROLLBACK: older than what runs, is installed or was
 * accepted. HANDOVER_ERROR_EXPIRED: past its expiry time (a feed frozen).
 * HANDOVER_ERROR_IO: the manifest or its signature cannot be read.
 * HANDOVER_ERROR_ARGUMENT for a null or relative path, an invalid id,
 * channel or version, or a null key.
 */
HANDOVER_API handover_status handover_open_release(const char* app_dir, const char* feed,
                                                   const char* app_id, const char* channel,
                                                   const char* running_version,
                                                   const unsigned char* public_key,
                                                   handover_release** release);

/* 1 when the release is newer than what is installed (and runs) and its
   rollout reaches this installation, else 0. */
HANDOVER_API int handover_release_is_newer(const handover_release* release);

/*
 * 1 when the release is newer than what is installed, but is meant for a
 * share of the installations (its manifest's rollout) that does not reach
 * this one yet; handover_release_is_newer answers 0 for it. Each
 * installation has a place, a stable hash of an id that the library makes
 * once, at random, in `app_dir` ("~handover.installation"); a release for
 * N percent reaches the places below N, so that a rollout that grows keeps
 * the installations it had reached, and the same installations come first
 * in every release of the application. An installation that cannot keep an
 * id is reached only when the release is for everyone.
 *
 * A held-back release can still be staged (handover_stage_release), for
 * instance when the user asked for the update: the rollout decides what an
 * automatic check takes, never what the user may have.
 */
HANDOVER_API int handover_release_is_held_back(const handover_release* release);

/* The release's version and its notes (UTF-8, lines joined by "\n"; ""
   when it has none), valid until handover_close_release. */
HANDOVER_API const char* handover_release_version(const handover_release* release);
HANDOVER_API const char* handover_release_notes(const handover_release* release);

/* How many bytes staging it copies: the sizes of the files that differ
   from the installed ones (0 when it is neither newer nor held back). */
HANDOVER_API handover_uint64 handover_release_bytes(const handover_release* release);

/*
 * Told, while a release is staged, that `done` of the `total` bytes to
 * copy (handover_release_bytes) are written, while the file `file` (its
 * path in the release, with "/" between names) is copied; returns non-zero
 * to cancel.
 */
typedef int (*handover_release_progress_function)(void* context, const char* file,
                                                  handover_uint64 done, handover_uint64 total);

/*
 * Stages the release, newer than what is installed (or held back by its
 * rollout: handover_release_is_held_back), into `update` (begun
 * with handover_begin for the same `app_dir`): each file whose content
 * differs from the installed one is copied from the feed's
 * "objects/<sha256>", never reading more than its size, and hashed as it
 * is copied; a staged file whose size or SHA-256 is not the manifest's is
 * removed at once, nothing unverified stays staged. Each file of the
 * installed release that the new one lacks is marked for removal
 * (handover_stage_removal). The release's manifest is staged as the
 * folder's installed release, so that it takes its place exactly when the
 * files do: with HANDOVER_APPLIED. Then handover_commit as for any update.
 * `progress` (may be NULL) is told as above; the progress function of
 * handover_set_progress is not called.
 *
 * HANDOVER_ERROR_FILE_MISMATCH: a file of the feed is not the one the
 * manifest names (changed, cut short); HANDOVER_CANCELLED when `progress`
 * asked to stop; HANDOVER_ERROR_IO when a file of the feed cannot be read,
 * or as handover_stage_file. HANDOVER_ERROR_ARGUMENT for a null argument, a
 * release that is not newer, an update of another folder, or a target the
 * update has already. After any failure, what this call staged before
 * stays part of the update: handover_abort undoes it all.
 */
HANDOVER_API handover_status handover_stage_release(handover_update* update,
                                                    handover_release* release,
                                                    handover_release_progress_function progress,
                                                    void* context);

/* Releases the release; NULL is ignored. */
HANDOVER_API void handover_close_release(handover_release* release);

/* Like handover_open_release, with the paths as wchar_t text (client.h). */
HANDOVER_API handover_status handover_open_release_w(const wchar_t* app_dir, const wchar_t* feed,
                                                     const char* app_id, const char* channel,
                                                     const char* running_version,
                                                     const unsigned char* public_key,
                                                     handover_release** release);

#ifdef __cplusplus
}
#endif

#endif /* HANDOVER_RELEASE_H_ */
