// The table of operations behind os.h, in the style of a VFS: one
// real backend (win32 or posix) fills it, and a test backend may wrap it.
#ifndef HANDOVER_OS_OS_OPS_H_
#define HANDOVER_OS_OS_OPS_H_

#include <cstdint>
#include <string>

#include "os/os.h"

namespace handover {

struct OsOps {
  bool (*file_exists)(const std::string& path);
  bool (*remove_file)(const std::string& path);
  bool (*rename_no_replace)(const std::string& from, const std::string& to);
  bool (*remove_empty_directory)(const std::string& path);
  bool (*read_whole_file)(const std::string& path, std::string* out, int* error);
  WriteResult (*create_and_write_file)(const std::string& path, const std::string& data,
                                       int* error);
  void (*clear_file_attributes)(const std::string& path);
  HeldFile (*hold_file)(const std::string& path, bool for_deletion, int* error);
  bool (*read_held_file)(const HeldFile& file, std::string* out, int* error);
  bool (*delete_held_file)(const HeldFile& file, const std::string& path);
  void (*release_held_file)(const HeldFile& file);
  std::string (*full_path_of)(const std::string& path);
  std::string (*system_error_text)(int code);
  int (*invalid_name_error_code)();

  std::string (*ansi_to_utf8)(std::string text);
  int (*compare_text_lines)(const std::string& a, const std::string& b);
  std::string (*collation_key_of)(const std::string& line);
  std::string (*to_batch_file_code_page)(const std::string& path);
  const char* (*path_separators)();

  std::string (*own_module_path)(int* error);
  std::string (*process_command_line)();
  void (*describe_code_address)(const void* address, std::string* module_name,
                                std::uintptr_t* offset);
  ProcessHandle (*open_caller_process)(std::int32_t pid);
  bool (*terminate_caller_process)(const ProcessHandle& process);
  void (*close_process)(const ProcessHandle& process);
  void (*pause_milliseconds)(unsigned ms);
  bool (*shell_open)(const std::string& target);
  bool (*start_hidden_script)(const std::string& command_line, const std::string& directory);
  void (*end_process)(int exit_code);  // must not return
  void (*show_error_box)(const std::string& text);
  void (*initialize_runtime)();

  FileIdentity (*file_identity_of)(const std::string& path);
  bool (*flush_file)(const std::string& path, int* error);
  bool (*flush_directory)(const std::string& path);
  bool (*make_directory)(const std::string& path, int* error);
  bool (*copy_whole_file)(const std::string& from, const std::string& to, int* error);
  bool (*copy_file_permissions)(const std::string& from, const std::string& to);
  bool (*is_absolute_path)(const std::string& path);
  bool (*to_ansi_exactly)(const std::string& utf8, std::string* ansi);
  std::int32_t (*current_process_id)();
  int (*last_system_error)();
  bool (*start_process_suspended)(const std::string& program, const std::string& command_line,
                                  const std::string& directory, ProcessHandle* process, int* error);
  bool (*resume_process)(ProcessHandle* process, int* error);
  ProcessHandle (*open_waitable_process)(std::int32_t pid);
  std::uint64_t (*process_start_time)(const ProcessHandle& process);
  bool (*wait_for_process)(const ProcessHandle& process, unsigned timeout_ms);
};

// The backend built for this system (win32 or posix).
const OsOps& NativeOsOps();

// The table that os.h calls through; the native one unless a test
// installed another. Returns the previous table.
const OsOps& CurrentOsOps();
const OsOps* InstallOsOps(const OsOps* ops);

}  // namespace handover

#endif  // HANDOVER_OS_OS_OPS_H_
