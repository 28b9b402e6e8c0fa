/* The yardstick for start to exit: the two process starts that a run of
 * handover without a list makes, and nothing else. First the shell's opener
 * for the program's directory, started in a session of its own (PATH finds
 * none here, as for handover); then the detached child that stands in for
 * the hidden script, which here only leaves at once. */
/* POSIX_SPAWN_SETSID, as handover uses it. */
#define _GNU_SOURCE
#include <spawn.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  char opener[] = "xdg-open";
  char directory[] = ".";
  char* opener_argv[] = {opener, directory, 0};
  posix_spawnattr_t attributes;
  pid_t pid = 0;
  (void)argc;
  (void)argv;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawnp(&pid, opener, 0, &attributes, opener_argv, environ);
  posix_spawnattr_destroy(&attributes);
  pid = fork();
  if (pid == 0) {
    setsid();
    _exit(0);
  }
  return 0;
}
