// The POSIX backend's table of operations.
#include "platform/posix_backend.h"

#include "platform/platform_ops.h"

namespace handover {
namespace {

// With no lead bytes, TStringList::NameLength takes the very first "=" of a line as the end of the
// name.
bool NoLeadBytes(unsigned char) { return false; }
std::string Unconverted(const std::string& path) { return path; }
const char* Separators() { return "/"; }

// The entries are matched to the members of PlatformOps by position alone. FileExists and
// RemoveFile have the same signature, so swapping them would still compile: keep the order of the
// struct.
const PlatformOps kPosixOps = {
    posix::FileExists,       posix::RemoveFile,
    posix::RenameNoReplace,  posix::RemoveDirectory,
    posix::ReadWholeFile,    posix::CreateAndWriteFile,
    posix::ClearFileAttributes, posix::FullPathOf,
    posix::SystemErrorText,  posix::CompareTextLines,
    posix::CollationKeyOf,   NoLeadBytes,
    Unconverted,             Separators,
    posix::OwnModulePath,    posix::ProcessCommandLine,
    posix::DescribeCodeAddress, posix::OpenCallerProcess,
    posix::TerminateCallerProcess, posix::CloseProcess,
    posix::PauseMilliseconds, posix::ShellOpen,
    posix::StartHiddenScript, posix::EndProcess,
    posix::ShowErrorBox,     posix::InitializeRuntime,
};

}  // namespace

const PlatformOps& NativePlatformOps() { return kPosixOps; }

// Not part of the table, so an installed table does not change this answer.
int InvalidNameErrorCode() { return posix::InvalidNameError(); }

}  // namespace handover
