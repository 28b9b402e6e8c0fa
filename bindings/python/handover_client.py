"""handover's client library from Python, through ctypes.

    import handover_client as hc

    library = hc.Library()               # or hc.Library("/opt/handover/lib/libhandover_client.so.1")
    outcome = library.finish(app_dir)    # at every start
    if outcome != hc.Outcome.NOTHING_PENDING:
        ...act on it (library.reason() tells what failed first)...
        library.confirm(app_dir)

    with library.begin(app_dir) as update:
        update.stage_file(app_dir + "MyApp.exe", download + "MyApp.exe")
        update.commit(download + "handover.exe", "MyApp.exe", 10000)  # returns only when it failed

    # Or a signed release from a feed (release.h), with the publisher's key:
    with library.open_release(app_dir, feed, "com.example.app", "stable", "1.4.0", KEY) as release:
        if release.is_newer:
            with library.begin(app_dir) as update:
                update.stage_release(release, lambda file, done, total: print(file, done, total))
                update.commit(download + "handover.exe", "MyApp.exe", 10000)

A status other than OK is raised as HandoverError, which carries the
status, the system's error code and, from finish, the outcome found. The
module keeps the callbacks it hands the library (the progress and the log
functions) alive for as long as the library may call them.

`Library.c` is the library itself with every function's argument and
result types set (`FUNCTIONS` lists them): the C interface as it is, for
whatever the thin layer does not cover.

Paths are str, bytes or os.PathLike. On Windows a str goes to the
library's wide (_w) functions as UTF-16; elsewhere it is encoded as the
file system encodes names (os.fsencode), and bytes are passed as they are
(Library(wide=True) sends a str to the _w functions there too).
"""

import ctypes
import enum
import os
import sys
import traceback
import weakref
from pathlib import Path
from typing import Callable, NamedTuple, Optional, Union

__all__ = ["Library", "Update", "Release", "HandoverError", "Status", "Outcome", "Step",
           "LogLevel", "Reason", "CommitOptions", "WAIT_FOREVER", "PUBLIC_KEY_SIZE", "FUNCTIONS",
           "default_library_path"]

WINDOWS = sys.platform == "win32"
WAIT_FOREVER = 0xFFFFFFFF
PUBLIC_KEY_SIZE = 64  # HANDOVER_PUBLIC_KEY_SIZE: a P-256 key, X then Y

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Status(enum.IntEnum):
    """What a call did (handover_status)."""
    OK = 0
    ERROR_ARGUMENT = 1
    ERROR_IO = 2
    ERROR_BUSY = 3
    ERROR_START = 4
    ERROR_TIMEOUT = 5
    CANCELLED = 6
    ERROR_SIGNATURE = 7
    ERROR_RELEASE_FORMAT = 8
    ERROR_OTHER_RELEASE = 9
    ERROR_ROLLBACK = 10
    ERROR_EXPIRED = 11
    ERROR_FILE_MISMATCH = 12
    ERROR_VERSION_REPLACED = 13
    ERROR_NETWORK = 14


class Outcome(enum.IntEnum):
    """What became of the last update (handover_outcome)."""
    NOTHING_PENDING = 0
    APPLIED = 1
    ROLLED_BACK = 2
    RECOVERED = 3
    NOT_STARTED = 4
    DAMAGED_JOURNAL = 5


class Step(enum.IntEnum):
    """What failed first (handover_step)."""
    NONE = 0
    COMMIT = 1
    LIST = 2
    BACKUP = 3
    SWAP = 4
    RESTORE = 5
    REMOVE_STAGED = 6
    INTERRUPTED = 7
    LOCK = 8
    RELAUNCH = 9


class LogLevel(enum.IntEnum):
    """How much a log line matters (handover_log_level)."""
    INFO = 0
    WARNING = 1
    ERROR = 2


def _known(kind, value):
    """The enumeration's member, or the number itself for a value that a
    newer library added."""
    try:
        return kind(value)
    except ValueError:
        return value


class Reason(NamedTuple):
    """What failed first in the update whose outcome finish reported."""
    step: Union[Step, int]
    system_error: int
    target: str


class HandoverError(Exception):
    """A call of the library answered a status other than OK."""

    def __init__(self, function, status, system_error, text, outcome=None):
        self.function = function
        self.status = _known(Status, status)
        self.system_error = system_error
        self.outcome = outcome  # finish's, when it answered ERROR_IO
        detail = f" (system error {system_error})" if system_error else ""
        super().__init__(f"{function}: {text}{detail}")


# --- The C interface --------------------------------------------------------

_update_p = ctypes.c_void_p
_release_p = ctypes.c_void_p
_status = ctypes.c_int
_enum = ctypes.c_int
_size_p = ctypes.POINTER(ctypes.c_size_t)

PROGRESS_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_ulonglong,
                                     ctypes.c_ulonglong)
RELEASE_PROGRESS_FUNCTION = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p,
                                             ctypes.c_ulonglong, ctypes.c_ulonglong)
LOG_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
LOG_EVENT_FUNCTION = ctypes.CFUNCTYPE(None, ctypes.c_void_p, _enum, _status, ctypes.c_int,
                                      ctypes.c_char_p)


class CommitOptions(ctypes.Structure):
    """handover_commit_options: the commit's settings, starting with the
    struct's size. Library.commit_options() gives one at the defaults."""
    _fields_ = [("size", ctypes.c_size_t), ("timeout_ms", ctypes.c_uint),
                ("retry_budget_ms", ctypes.c_uint), ("reserved", ctypes.c_void_p * 8)]


_options_p = ctypes.POINTER(CommitOptions)


class FeedOptions(ctypes.Structure):
    """handover_feed_options: how a feed on the web is reached, starting
    with the struct's size. Library.feed_options() gives one at the
    defaults."""
    _fields_ = [("size", ctypes.c_size_t), ("allow_plain_http", ctypes.c_int),
                ("ca_file", ctypes.c_char_p), ("ca_file_w", ctypes.c_wchar_p),
                ("min_rate", ctypes.c_uint), ("min_rate_seconds", ctypes.c_uint),
                ("connect_timeout_seconds", ctypes.c_uint), ("max_redirects", ctypes.c_uint),
                ("reserved", ctypes.c_void_p * 8)]


_feed_options_p = ctypes.POINTER(FeedOptions)

# Every function of include/handover/client.h and of release.h, which it
# includes: its result and its parameters.
FUNCTIONS = {
    "handover_begin": (_status, [ctypes.c_char_p, ctypes.POINTER(_update_p)]),
    "handover_stage_file": (_status, [_update_p, ctypes.c_char_p, ctypes.c_char_p]),
    "handover_stage_bytes": (_status, [_update_p, ctypes.c_char_p, ctypes.c_void_p,
                                       ctypes.c_size_t]),
    "handover_set_progress": (_status, [_update_p, PROGRESS_FUNCTION, ctypes.c_void_p]),
    "handover_stage_removal": (_status, [_update_p, ctypes.c_char_p]),
    "handover_commit": (_status, [_update_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint]),
    "handover_commit_options_init": (_status, [_options_p, ctypes.c_size_t]),
    "handover_commit_with_options": (_status, [_update_p, ctypes.c_char_p, ctypes.c_char_p,
                                               _options_p]),
    "handover_abort": (None, [_update_p]),
    "handover_finish": (_status, [ctypes.c_char_p, ctypes.POINTER(_enum)]),
    "handover_confirm": (_status, [ctypes.c_char_p]),
    "handover_last_system_error": (ctypes.c_int, []),
    "handover_reason_step": (_enum, []),
    "handover_reason_system_error": (ctypes.c_int, []),
    "handover_reason_target": (_status, [ctypes.c_char_p, ctypes.c_size_t, _size_p]),
    "handover_set_log": (None, [LOG_FUNCTION, ctypes.c_void_p]),
    "handover_set_log_event": (None, [LOG_EVENT_FUNCTION, ctypes.c_void_p]),
    "handover_log_level_text": (ctypes.c_char_p, [_enum]),
    "handover_system_error_text": (_status, [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
                                             _size_p]),
    "handover_status_text": (ctypes.c_char_p, [_enum]),
    "handover_outcome_text": (ctypes.c_char_p, [_enum]),
    "handover_step_text": (ctypes.c_char_p, [_enum]),
    "handover_version": (ctypes.c_char_p, []),
    "handover_version_number": (ctypes.c_long, []),
    "handover_executable_directory": (_status, [ctypes.c_char_p, ctypes.c_size_t, _size_p]),
    "handover_begin_w": (_status, [ctypes.c_wchar_p, ctypes.POINTER(_update_p)]),
    "handover_stage_file_w": (_status, [_update_p, ctypes.c_wchar_p, ctypes.c_wchar_p]),
    "handover_stage_bytes_w": (_status, [_update_p, ctypes.c_wchar_p, ctypes.c_void_p,
                                         ctypes.c_size_t]),
    "handover_commit_w": (_status, [_update_p, ctypes.c_wchar_p, ctypes.c_wchar_p,
                                    ctypes.c_uint]),
    "handover_commit_with_options_w": (_status, [_update_p, ctypes.c_wchar_p, ctypes.c_wchar_p,
                                                 _options_p]),
    "handover_finish_w": (_status, [ctypes.c_wchar_p, ctypes.POINTER(_enum)]),
    "handover_stage_removal_w": (_status, [_update_p, ctypes.c_wchar_p]),
    "handover_confirm_w": (_status, [ctypes.c_wchar_p]),
    "handover_executable_directory_w": (_status, [ctypes.c_wchar_p, ctypes.c_size_t, _size_p]),
    "handover_reason_target_w": (_status, [ctypes.c_wchar_p, ctypes.c_size_t, _size_p]),
    "handover_open_release": (_status, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.POINTER(_release_p)]),
    "handover_open_release_w": (_status, [ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_char_p,
                                          ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                          ctypes.POINTER(_release_p)]),
    "handover_feed_options_init": (_status, [_feed_options_p, ctypes.c_size_t]),
    "handover_open_release_with_options": (_status, [ctypes.c_char_p, ctypes.c_char_p,
                                                     ctypes.c_char_p, ctypes.c_char_p,
                                                     ctypes.c_char_p, ctypes.c_char_p,
                                                     _feed_options_p,
                                                     ctypes.POINTER(_release_p)]),
    "handover_open_release_with_options_w": (_status, [ctypes.c_wchar_p, ctypes.c_wchar_p,
                                                       ctypes.c_char_p, ctypes.c_char_p,
                                                       ctypes.c_char_p, ctypes.c_char_p,
                                                       _feed_options_p,
                                                       ctypes.POINTER(_release_p)]),
    "handover_next_check_time": (ctypes.c_ulonglong, [ctypes.c_ulonglong, ctypes.c_uint]),
    "handover_release_is_newer": (ctypes.c_int, [_release_p]),
    "handover_release_is_held_back": (ctypes.c_int, [_release_p]),
    "handover_release_version": (ctypes.c_char_p, [_release_p]),
    "handover_release_notes": (ctypes.c_char_p, [_release_p]),
    "handover_release_bytes": (ctypes.c_ulonglong, [_release_p]),
    "handover_stage_release": (_status, [_update_p, _release_p, RELEASE_PROGRESS_FUNCTION,
                                         ctypes.c_void_p]),
    "handover_close_release": (None, [_release_p]),
}

# The functions that take paths, by their plain name; on Windows a str
# goes to the wide twin.
_WIDE_TWINS = {name[:-2] for name in FUNCTIONS if name.endswith("_w")}


def default_library_path():
    """Where the library is when this module is installed with it
    (<prefix>/share/handover/python/): bin/handover_client.dll on Windows,
    lib/libhandover_client.so.1 elsewhere; else the bare name, for the
    system's loader to find."""
    prefix = Path(__file__).resolve().parent.parent.parent.parent
    if WINDOWS:
        name = "handover_client.dll"
        installed = [prefix / "bin" / name]
    else:
        # lib/, lib64/ or a multiarch lib/<triplet>/, as the package was built.
        name = "libhandover_client.so.1"
        installed = sorted(prefix.glob(f"lib*/{name}")) + sorted(prefix.glob(f"lib/*/{name}"))
    found = [path for path in installed if path.is_file()]
    return str(found[0]) if found else name


# The log functions given to each loaded library, by its handle (and, for
# the event function, by ("event", handle)).
_LOGS = {}


def _report_unraisable(what):
    """An exception in a callback cannot cross the C library: it is shown."""
    print(f"handover_client: exception in the {what} function, ignored:", file=sys.stderr)
    traceback.print_exc()


class Library:
    """The loaded client library. Loading the same file again gives the
    same library: the log function is one per process."""

    def __init__(self, path: Optional[PathLike] = None, *, wide: Optional[bool] = None):
        """Loads the library at `path` (default_library_path() when None).
        `wide`: str paths go to the _w functions; by default on Windows
        only (elsewhere wchar_t is UTF-32, and a name that is no UTF-8
        cannot go that way)."""
        self.path = os.fspath(path) if path is not None else default_library_path()
        self.wide = WINDOWS if wide is None else wide
        self.c = ctypes.CDLL(self.path)
        for name, (result, parameters) in FUNCTIONS.items():
            function = getattr(self.c, name)
            function.restype = result
            function.argtypes = parameters

    # --- conversions ---

    def _call(self, name, before, paths, after=()):
        """Calls `name` with the arguments `before`, the `paths` converted,
        and `after`; wide, with str paths, its _w twin."""
        paths = [os.fspath(path) for path in paths]
        if self.wide and name in _WIDE_TWINS and not any(isinstance(p, bytes) for p in paths):
            function = getattr(self.c, name + "_w")
        else:
            # UTF-8 on Windows; the file system's bytes elsewhere.
            paths = [p if isinstance(p, bytes) else os.fsencode(p) for p in paths]
            function = getattr(self.c, name)
        return function(*before, *paths, *after)

    def _check(self, function, status, outcome=None):
        if status != Status.OK:
            raise HandoverError(function, status, self.c.handover_last_system_error(),
                                self.status_text(status), outcome)

    def _text_out(self, name):
        """The text a buffer function writes: the size asked for first, then
        the text (through the _w function when wide; else from UTF-8, or
        the file system's bytes)."""
        needed = ctypes.c_size_t(0)
        wide = self.wide
        function = getattr(self.c, name + "_w" if wide else name)
        while True:
            size = needed.value
            buffer = (ctypes.create_unicode_buffer(size) if wide
                      else ctypes.create_string_buffer(size)) if size else None
            status = function(buffer, size, ctypes.byref(needed))
            if status == Status.OK:
                if buffer is None:
                    return ""
                return buffer.value if wide else os.fsdecode(buffer.value)
            if status != Status.ERROR_ARGUMENT or needed.value <= size:
                self._check(name, status)

    # --- the calls ---

    def begin(self, app_dir: PathLike) -> "Update":
        """Starts an update of the application in `app_dir` (handover_begin).
        Raises HandoverError with ERROR_BUSY while another process holds
        the directory or an earlier update is unfinished."""
        update = _update_p()
        status = self._call("handover_begin", [], [app_dir], [ctypes.byref(update)])
        self._check("handover_begin", status)
        return Update(self, update)

    def finish(self, app_dir: PathLike) -> Union[Outcome, int]:
        """Finishes the last update (handover_finish): call it at every
        start. Returns the outcome; a HandoverError from it carries the
        outcome found in `outcome` (ERROR_IO: the next call goes on)."""
        outcome = _enum(0)
        status = self._call("handover_finish", [], [app_dir], [ctypes.byref(outcome)])
        self._check("handover_finish", status, _known(Outcome, outcome.value))
        return _known(Outcome, outcome.value)

    def confirm(self, app_dir: PathLike) -> None:
        """Confirms the outcome that finish reported to this process
        (handover_confirm)."""
        self._check("handover_confirm", self._call("handover_confirm", [], [app_dir]))

    def last_system_error(self) -> int:
        """handover_last_system_error: on this thread, after the last
        failed call."""
        return self.c.handover_last_system_error()

    def reason(self) -> Reason:
        """What failed first in the update whose outcome the last finish on
        this thread reported (handover_reason_step, _system_error, _target)."""
        return Reason(_known(Step, self.c.handover_reason_step()),
                      self.c.handover_reason_system_error(),
                      self._text_out("handover_reason_target"))

    def set_log(self, function: Optional[Callable[[str], None]]) -> None:
        """Sets, for the whole process, the function that receives the
        library's log lines as str (handover_set_log); None logs nothing.
        Set it before the other calls, as with the C function. An exception
        it raises is shown on standard error and goes no further."""
        if function is None:
            self.c.handover_set_log(LOG_FUNCTION(), None)
            _LOGS.pop(self.c._handle, None)
            return

        def receive(_context, line):
            try:
                function(line.decode("utf-8", "replace"))
            except BaseException:  # noqa: B036 - nothing may cross into C
                _report_unraisable("log")

        callback = LOG_FUNCTION(receive)
        self.c.handover_set_log(callback, None)
        # Kept for as long as the library may call it: until another is set,
        # whichever Library object of the same file sets it.
        _LOGS[self.c._handle] = callback

    def set_log_event(self,
                      function: Optional[Callable[[Union[LogLevel, int], Union[Status, int], int,
                                                   str], None]]) -> None:
        """Sets, for the whole process, the function that receives each log
        line with its level, status and system error code as
        `function(level, status, system_error, line)` (handover_set_log_event);
        None takes it away. Independent of set_log: with both set, each line
        goes to set_log's function first. An exception it raises is shown on
        standard error and goes no further."""
        key = ("event", self.c._handle)
        if function is None:
            self.c.handover_set_log_event(LOG_EVENT_FUNCTION(), None)
            _LOGS.pop(key, None)
            return

        def receive(_context, level, status, system_error, line):
            try:
                function(_known(LogLevel, level), _known(Status, status), system_error,
                         line.decode("utf-8", "replace"))
            except BaseException:  # noqa: B036 - nothing may cross into C
                _report_unraisable("log")

        callback = LOG_EVENT_FUNCTION(receive)
        self.c.handover_set_log_event(callback, None)
        _LOGS[key] = callback

    def open_release(self, app_dir: PathLike, feed: PathLike, app_id: str, channel: str,
                     running_version: str, public_key: bytes,
                     options: Optional[FeedOptions] = None) -> "Release":
        """Opens the newest release of `app_id` on `channel` in the feed
        folder `feed` and checks it with `public_key` (PUBLIC_KEY_SIZE
        bytes) against `running_version` and the state kept in `app_dir`
        (handover_open_release). Raises HandoverError with the status that
        says why a release is refused: ERROR_SIGNATURE, ERROR_ROLLBACK,
        ERROR_EXPIRED and the others of release.h."""
        public_key = bytes(public_key)
        if len(public_key) != PUBLIC_KEY_SIZE:
            raise ValueError(f"open_release: a public key is {PUBLIC_KEY_SIZE} bytes, "
                             f"not {len(public_key)}")
        release = _release_p()
        # A feed on the web with its settings (FeedOptions, from feed_options()).
        name = "handover_open_release" if options is None else "handover_open_release_with_options"
        tail = [] if options is None else [ctypes.byref(options)]
        status = self._call(name, [], [app_dir, feed],
                            [app_id.encode("ascii"), channel.encode("ascii"),
                             running_version.encode("ascii"), public_key] + tail +
                            [ctypes.byref(release)])
        self._check(name, status)
        return Release(self, release)

    def feed_options(self, **settings) -> FeedOptions:
        """A FeedOptions at the defaults (handover_feed_options_init), with
        the keyword `settings` (allow_plain_http=1, min_rate_seconds=...)
        set."""
        options = FeedOptions()
        self._check("handover_feed_options_init",
                    self.c.handover_feed_options_init(ctypes.byref(options),
                                                      ctypes.sizeof(options)))
        for name, value in settings.items():
            if name not in {field for field, _ in FeedOptions._fields_} - {"size", "reserved"}:
                raise TypeError(f"feed_options: no setting {name!r}")
            setattr(options, name, value)
        return options

    def next_check_time(self, now: int, interval_seconds: int = 0) -> int:
        """When to check again after a check at `now` (seconds since 1970):
        the interval with its jitter (handover_next_check_time)."""
        return self.c.handover_next_check_time(now, interval_seconds)

    def commit_options(self, **settings) -> CommitOptions:
        """A CommitOptions at the defaults (handover_commit_options_init),
        with the keyword `settings` (timeout_ms=..., retry_budget_ms=...)
        set."""
        options = CommitOptions()
        self._check("handover_commit_options_init",
                    self.c.handover_commit_options_init(ctypes.byref(options),
                                                        ctypes.sizeof(options)))
        for name, value in settings.items():
            if name == "size" or name == "reserved" or not hasattr(options, name):
                raise TypeError(f"commit_options: no setting {name!r}")
            setattr(options, name, value)
        return options

    def system_error_text(self, code: int) -> str:
        """The system's text for an error code, as handover_last_system_error
        and the log give them (handover_system_error_text)."""
        needed = ctypes.c_size_t(0)
        while True:
            size = needed.value
            buffer = ctypes.create_string_buffer(size) if size else None
            status = self.c.handover_system_error_text(code, buffer, size, ctypes.byref(needed))
            if status == Status.OK:
                return buffer.value.decode("utf-8", "replace")
            if status != Status.ERROR_ARGUMENT or needed.value <= size:
                self._check("handover_system_error_text", status)

    def status_text(self, status: int) -> str:
        return self.c.handover_status_text(status).decode("ascii")

    def outcome_text(self, outcome: int) -> str:
        return self.c.handover_outcome_text(outcome).decode("ascii")

    def step_text(self, step: int) -> str:
        return self.c.handover_step_text(step).decode("ascii")

    def log_level_text(self, level: int) -> str:
        return self.c.handover_log_level_text(level).decode("ascii")

    def version(self) -> str:
        """The library's version, "1.1.0" say."""
        return self.c.handover_version().decode("ascii")

    def version_number(self) -> int:
        """The library's version as a number, 1001000 for 1.1.0
        (handover_version_number)."""
        return self.c.handover_version_number()

    def executable_directory(self) -> str:
        """The running executable's directory, with a separator at the end
        (handover_executable_directory): from Python, the interpreter's."""
        return self._text_out("handover_executable_directory")


class Update:
    """An update being staged (handover_update). Released by abort(), at
    the end of a with block, or when it is collected: before a commit that
    undoes the staging, as handover_abort does."""

    def __init__(self, library: Library, handle: ctypes.c_void_p):
        self._library = library
        self._handle = handle
        self._progress = None  # the function given to handover_set_progress, kept alive
        self._progress_error = None
        self._release = weakref.finalize(self, library.c.handover_abort, handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.abort()
        return False

    def _handle_or_raise(self, function):
        if not self._release.alive:
            raise ValueError(f"{function}: the update was released")
        return self._handle

    def _staging(self, name, paths, *after):
        handle = self._handle_or_raise(name)
        self._progress_error = None
        status = self._library._call(name, [handle], paths, after)
        error, self._progress_error = self._progress_error, None
        if error is not None:
            raise error  # the progress function's own, which cancelled the file
        self._library._check(name, status)

    def stage_file(self, target: PathLike, source: PathLike) -> None:
        """Stages `source` as the new version of `target` (handover_stage_file)."""
        self._staging("handover_stage_file", [target, source])

    def stage_bytes(self, target: PathLike, data: bytes) -> None:
        """Stages `data` as the new version of `target` (handover_stage_bytes)."""
        data = bytes(data)
        self._staging("handover_stage_bytes", [target], data, len(data))

    def stage_removal(self, target: PathLike) -> None:
        """Marks `target` for removal once the update is applied
        (handover_stage_removal)."""
        self._staging("handover_stage_removal", [target])

    def set_progress(self, function: Optional[Callable[[int, int], bool]]) -> None:
        """Sets the function told `(done, total)` bytes while a file is
        staged (handover_set_progress); a true answer cancels that file
        (CANCELLED). An exception it raises cancels the file too, and is
        raised again from the stage call. None calls nothing."""
        handle = self._handle_or_raise("handover_set_progress")
        if function is None:
            callback = PROGRESS_FUNCTION()
        else:
            def tell(_context, done, total):
                try:
                    return 1 if function(done, total) else 0
                except BaseException as error:  # noqa: B036 - nothing may cross into C
                    self._progress_error = error
                    return 1
            callback = PROGRESS_FUNCTION(tell)
        self._library._check("handover_set_progress",
                             self._library.c.handover_set_progress(handle, callback, None))
        self._progress = callback if function is not None else None

    def commit(self, helper: PathLike, relaunch_name: PathLike,
               timeout_ms: int = WAIT_FOREVER,
               options: Optional[CommitOptions] = None) -> None:
        """Hands the update over (handover_commit). Returns only when the
        hand-over failed, by raising HandoverError; otherwise the helper
        ends this process and starts `relaunch_name` (relative to the
        application's directory) again. With `options`
        (Library.commit_options) it is handover_commit_with_options, and
        `timeout_ms` is the options' own."""
        if options is None:
            self._staging("handover_commit", [helper, relaunch_name], timeout_ms)
        else:
            self._staging("handover_commit_with_options", [helper, relaunch_name],
                          ctypes.byref(options))

    def stage_release(self, release: "Release",
                      progress: Optional[Callable[[str, int, int], bool]] = None) -> None:
        """Stages the files of `release` that changed, the removals and the
        release as the installed one (handover_stage_release). `progress`
        is told `(file, done, total)`, the bytes of the whole release and
        the file being copied; a true answer cancels (CANCELLED), and so
        does an exception it raises, which is raised again from here. The
        release may be one that is newer or held back by its rollout."""
        handle = self._handle_or_raise("handover_stage_release")
        if progress is None:
            callback = RELEASE_PROGRESS_FUNCTION()
        else:
            def tell(_context, file, done, total):
                try:
                    return 1 if progress(file.decode("utf-8", "replace"), done, total) else 0
                except BaseException as error:  # noqa: B036 - nothing may cross into C
                    self._progress_error = error
                    return 1
            callback = RELEASE_PROGRESS_FUNCTION(tell)
        self._progress_error = None
        # The callback lives on this frame for as long as the call runs,
        # the only time the library calls it.
        status = self._library.c.handover_stage_release(handle, release._handle_or_raise(),
                                                        callback, None)
        error, self._progress_error = self._progress_error, None
        if error is not None:
            raise error
        self._library._check("handover_stage_release", status)

    def abort(self) -> None:
        """Releases the update and the directory's lock (handover_abort);
        before a commit it undoes the staging. Again: nothing."""
        self._release()
        self._progress = None


class Release:
    """A release opened from a feed and checked (handover_release), from
    Library.open_release. Closed by close(), at the end of a with block, or
    when it is collected (handover_close_release)."""

    def __init__(self, library: Library, handle: ctypes.c_void_p):
        self._library = library
        self._handle = handle
        self._close = weakref.finalize(self, library.c.handover_close_release, handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def _handle_or_raise(self):
        if not self._close.alive:
            raise ValueError("the release was closed")
        return self._handle

    @property
    def is_newer(self) -> bool:
        """Newer than what is installed and runs, and its rollout reaches
        this installation (handover_release_is_newer)."""
        return self._library.c.handover_release_is_newer(self._handle_or_raise()) != 0

    @property
    def is_held_back(self) -> bool:
        """Newer, but its rollout does not reach this installation yet
        (handover_release_is_held_back)."""
        return self._library.c.handover_release_is_held_back(self._handle_or_raise()) != 0

    @property
    def version(self) -> str:
        return self._library.c.handover_release_version(self._handle_or_raise()).decode("ascii")

    @property
    def notes(self) -> str:
        """The release notes, lines joined by "\\n"; "" when it has none."""
        return self._library.c.handover_release_notes(self._handle_or_raise()).decode("utf-8")

    @property
    def bytes(self) -> int:
        """How many bytes staging it copies (handover_release_bytes)."""
        return self._library.c.handover_release_bytes(self._handle_or_raise())

    def close(self) -> None:
        """Releases the release (handover_close_release). Again: nothing."""
        self._close()
