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
 * there; or an https:// address, fetched with the defaults of
 * handover_open_release_with_options) and checks it: its signature over the manifest's exact bytes
 * by the trusted key (`public_key`, HANDOVER_PUBLIC_KEY_SIZE bytes, or the key a release signed by
 * it named next), then that it is for this application and channel, has not expired, and is not
 * older than the running program's own `running_version`, the installed release or the newest
 * release accepted before. Then it compares the release's files with the folder `app_dir`: by the
 * installed release kept there ("~handover.release"), or file by file when there is none. An
 * accepted release is remembered as the newest accepted ("~handover.trusted"), and a next key it
 * names is trusted from then on ("~handover.keys"). Sets `*release` on HANDOVER_OK and to NULL
 * otherwise; release it with handover_close_release.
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
 * is copied. From a feed on the web each one is first downloaded into the
 * application's folder ("~handover.download/<sha256>"), never beyond its
 * size, and hashed whole before it is staged (as it comes; then moved to
 * its staged name, or copied where it cannot be moved); a download cut short
 * (HANDOVER_ERROR_NETWORK, HANDOVER_CANCELLED) is kept, and the next
 * staging of the release asks for the rest by a range request, the part
 * kept checked with the rest by the file's hash. A downloaded file is
 * removed once staged, or when its hash is not the manifest's; a staged file whose size or SHA-256
 * is not the manifest's is removed at once, nothing unverified stays staged. Each file of the
 * installed release that the new one lacks is marked for removal
 * (handover_stage_removal). The release's manifest is staged as the
 * folder's installed release, so that it takes its place exactly when the
 * files do: with HANDOVER_APPLIED. Then handover_commit as for any update.
 * `progress` (may be NULL) is told as above; the progress function of
 * handover_set_progress is not called.
 *
 * HANDOVER_ERROR_FILE_MISMATCH: a file of the feed is not the one the
 * manifest names (changed, cut short, or longer than its size);
 * HANDOVER_ERROR_NETWORK: a download failed as above; HANDOVER_CANCELLED
 * when `progress` asked to stop; HANDOVER_ERROR_IO when a file of the feed cannot be read,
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

/* The defaults of handover_feed_options. */
#define HANDOVER_DEFAULT_MIN_RATE 1024u
#define HANDOVER_DEFAULT_MIN_RATE_SECONDS 30u
#define HANDOVER_DEFAULT_CONNECT_TIMEOUT_SECONDS 30u
#define HANDOVER_DEFAULT_MAX_REDIRECTS 5u

/*
 * How a feed on the web is reached (handover_open_release_with_options).
 * Like handover_commit_options, the struct starts with its size: make one
 * with HANDOVER_FEED_OPTIONS_INIT or handover_feed_options_init, then
 * change what differs. The settings are kept with the release, for its
 * downloads when it is staged.
 */
typedef struct handover_feed_options {
  /* sizeof(handover_feed_options) as the program was built */
  size_t size;
  /* non-zero: an http:// feed is taken too (the signature still protects
     every file; a redirect from https:// to http:// is refused all the
     same); 0, the default: https:// only */
  int allow_plain_http;
  /* a file of PEM certificates trusted for https:// in place of the
     system's store (UTF-8, absolute), or the same as wchar_t text in
     ca_file_w (at most one of the two); NULL: the system's store. Not on
     Windows, whose WinHTTP trusts the system's store alone:
     HANDOVER_ERROR_ARGUMENT there */
  const char* ca_file;
  const wchar_t* ca_file_w;
  /* slow retrieval: a download that gets fewer than min_rate bytes a
     second over min_rate_seconds ends (HANDOVER_ERROR_NETWORK);
     HANDOVER_DEFAULT_MIN_RATE, HANDOVER_DEFAULT_MIN_RATE_SECONDS */
  unsigned min_rate;
  unsigned min_rate_seconds;
  /* HANDOVER_DEFAULT_CONNECT_TIMEOUT_SECONDS */
  unsigned connect_timeout_seconds;
  /* the most redirects followed; HANDOVER_DEFAULT_MAX_REDIRECTS */
  unsigned max_redirects;
  /* room for later settings; NULL */
  void* reserved[8];
} handover_feed_options;

/* clang-format off */
#define HANDOVER_FEED_OPTIONS_INIT \
  {sizeof(handover_feed_options), 0, NULL, NULL, HANDOVER_DEFAULT_MIN_RATE, \
   HANDOVER_DEFAULT_MIN_RATE_SECONDS, HANDOVER_DEFAULT_CONNECT_TIMEOUT_SECONDS, \
   HANDOVER_DEFAULT_MAX_REDIRECTS, {0}}
/* clang-format on */

/* Sets `*options` to the defaults for a struct of `size` bytes, as
   handover_commit_options_init does. */
HANDOVER_API handover_status handover_feed_options_init(handover_feed_options* options,
                                                        size_t size);

/*
 * handover_open_release with the feed's settings in `options` (NULL: the
 * defaults). A feed is a folder, or the address of one on the web:
 * "https://host/path" (or "http://" with allow_plain_http). From the web,
 * "<channel>.release" is fetched on condition: its ETag and Last-Modified
 * are kept in the application's folder ("~handover.download"), so that a
 * check while nothing changed is one request answered 304 ("not
 * modified"), and the manifest kept there is checked again as if it had
 * just come. Its ".sig" is fetched with a new manifest. Neither is ever
 * read beyond the most a manifest or a signature may hold.
 *
 * HANDOVER_ERROR_NETWORK when the feed cannot be reached or answers
 * anything but the manifest (a 404, a 500: the log says which);
 * HANDOVER_ERROR_ARGUMENT for an address with another scheme, http://
 * without allow_plain_http, a ca_file that is not absolute or cannot be
 * used on this system, or options of a size that cannot be used (as for
 * handover_commit_options). Otherwise as handover_open_release.
 */
HANDOVER_API handover_status handover_open_release_with_options(
    const char* app_dir, const char* feed, const char* app_id, const char* channel,
    const char* running_version, const unsigned char* public_key,
    const handover_feed_options* options, handover_release** release);

/* Like handover_open_release_with_options, with the paths as wchar_t text
   (client.h). */
HANDOVER_API handover_status handover_open_release_with_options_w(
    const wchar_t* app_dir, const wchar_t* feed, const char* app_id, const char* channel,
    const char* running_version, const unsigned char* public_key,
    const handover_feed_options* options, handover_release** release);

/* The interval between two checks for a release that the library advises,
   in seconds: 6 hours. */
#define HANDOVER_DEFAULT_CHECK_INTERVAL 21600u

/*
 * When to check again, in seconds since 1970 (UTC), after a check at
 * `now`: `interval_seconds` later (0: HANDOVER_DEFAULT_CHECK_INTERVAL),
 * moved by a random jitter of up to a quarter of the interval earlier or
 * later, so that installations started at the same moment (after a
 * release, after an outage) spread their checks instead of meeting the
 * server together. The library keeps no timer: the application stores the
 * time and checks when it has passed.
 */
HANDOVER_API handover_uint64 handover_next_check_time(handover_uint64 now,
                                                      unsigned interval_seconds);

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
