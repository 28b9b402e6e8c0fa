// The POSIX backend's table of operations.
#include "os/posix/posix_backend.h"

#include "os/os_ops.h"

namespace handover {
namespace {

// Bytes are bytes here: no double-byte code page, no OEM code page.
std::string PosixAnsiToUtf8(std::string text) { return text; }
std::string PosixToBatchFileCodePage(const std::string& path) { return path; }
const char* PosixPathSeparators() { return "/"; }

const OsOps kPosixOps = {
    .file_exists = PosixFileExists,
    .remove_file = PosixRemoveFile,
    .rename_no_replace = PosixRenameNoReplace,
    .remove_empty_directory = PosixRemoveEmptyDirectory,
    .read_whole_file = PosixReadWholeFile,
    .create_and_write_file = PosixCreateAndWriteFile,
    .clear_file_attributes = PosixClearFileAttributes,
    .hold_file = PosixHoldFile,
    .read_held_file = PosixReadHeldFile,
    .delete_held_file = PosixDeleteHeldFile,
    .release_held_file = PosixReleaseHeldFile,
    .full_path_of = PosixFullPathOf,
    .system_error_text = PosixSystemErrorText,
    .invalid_name_error_code = PosixInvalidNameErrorCode,
    .ansi_to_utf8 = PosixAnsiToUtf8,
    .compare_text_lines = PosixCompareTextLines,
    .collation_key_of = PosixCollationKeyOf,
    .to_batch_file_code_page = PosixToBatchFileCodePage,
    .path_separators = PosixPathSeparators,
    .own_module_path = PosixOwnModulePath,
    .process_command_line = PosixProcessCommandLine,
    .describe_code_address = PosixDescribeCodeAddress,
    .open_caller_process = PosixOpenCallerProcess,
    .terminate_caller_process = PosixTerminateCallerProcess,
    .close_process = PosixCloseProcess,
    .pause_milliseconds = PosixPauseMilliseconds,
    .shell_open = PosixShellOpen,
    .start_hidden_script = PosixStartHiddenScript,
    .end_process = PosixEndProcess,
    .show_error_box = PosixShowErrorBox,
    .initialize_runtime = PosixInitializeRuntime,
    .file_identity_of = PosixFileIdentityOf,
    .flush_file = PosixFlushFile,
    .flush_directory = PosixFlushDirectory,
    .make_directory = PosixMakeDirectory,
    .copy_whole_file = PosixCopyWholeFile,
    .copy_file_permissions = PosixCopyFilePermissions,
    .is_absolute_path = PosixIsAbsolutePath,
    .to_ansi_exactly = PosixToAnsiExactly,
    .current_process_id = PosixCurrentProcessId,
    .last_system_error = PosixLastSystemError,
    .start_process_suspended = PosixStartProcessSuspended,
    .resume_process = PosixResumeProcess,
    .open_waitable_process = PosixOpenWaitableProcess,
    .process_start_time = PosixProcessStartTime,
    .wait_for_process = PosixWaitForProcess,
};

}  // namespace

const OsOps& NativeOsOps() { return kPosixOps; }

}  // namespace handover
