// The Windows backend against the system's own ANSI calls and its own
// start-up record, under Wine. Run once per ANSI code page (1252 and 932).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "os/win32/win32_backend.h"
#include "rtl/exe_directory.h"
#include "rtl/tstringlist.h"
#include "support/temp_dir.h"

namespace handover {
namespace {

// The lines of the sort tables, as ANSI bytes: letters that fold, accents,
// punctuation, the 1252 letters beyond Latin-1, and 932's double-byte and
// half-width characters, its backslash trail byte and two broken sequences.
const std::vector<std::string>& AnsiLines() {
  static const std::vector<std::string> lines = {"0=C:\\a",
                                                 "0=C:\\B",
                                                 "0=c:\\b",
                                                 "1=C:\\a",
                                                 "1=C:\\a\\b",
                                                 "0=",
                                                 "",
                                                 "=x",
                                                 "0=a b",
                                                 "0=a-b",
                                                 "0=ab",
                                                 "0=\xE9",
                                                 "0=\xC9",
                                                 "0=e",
                                                 "0=\xFF\xFE",
                                                 "10=x",
                                                 "0=a_b",
                                                 "0=A_B",
                                                 "2=[x]",
                                                 "0=~",
                                                 " 0=x",
                                                 "0=\x80",
                                                 "0=\x8A",
                                                 "0=\x9A",
                                                 "0=\x9F",
                                                 "0=\xDF",
                                                 "0=ss",
                                                 "0=\xC6",
                                                 "0=ae",
                                                 "0=\x95\x5C",
                                                 "0=\x95\x5C\\x",
                                                 "0=\x83\x41",
                                                 "0=\x82\xA0",
                                                 "0=\xB1",
                                                 "0=\x81\x40",
                                                 "0=\x88\x9F",
                                                 "0=\x81",
                                                 "0=\x81\x3D",
                                                 "1=C:\\App\\new",
                                                 "1=C:\\App\\new\\sub"};
  return lines;
}

int Sign(int value) { return (value > 0) - (value < 0); }

int AnsiCompare(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) -
         2;
}

std::string AnsiKey(const std::string& line) {
  const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
  int n = LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), static_cast<int>(line.size()),
                       nullptr, 0);
  std::string key(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    LCMapStringA(LOCALE_USER_DEFAULT, flags, line.data(), static_cast<int>(line.size()), &key[0],
                 n);
  }
  while (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[8];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, c < 0x80 && c >= 0x20 ? "%c" : "\\x%02X", c);
    text += digits;
  }
  return text;
}

TEST(AnsiOrderTest, WideCallsOrderAnsiTextAsTheAnsiCallsDo) {
  const std::vector<std::string>& lines = AnsiLines();
  for (const std::string& a : lines) {
    for (const std::string& b : lines) {
      const std::string ua = AnsiToUtf8(a);
      const std::string ub = AnsiToUtf8(b);
      EXPECT_EQ(Sign(CompareTextLines(ua, ub)), Sign(AnsiCompare(a, b)))
          << "'" << Hex(a) << "' vs '" << Hex(b) << "'";
      EXPECT_EQ(Sign(CollationKeyOf(ua).compare(CollationKeyOf(ub))),
                Sign(AnsiKey(a).compare(AnsiKey(b))))
          << "'" << Hex(a) << "' vs '" << Hex(b) << "'";
    }
  }
}

TEST(AnsiOrderTest, TableOfBothOrdersOnTheSameLines) {
  // The list sorted the program's way (UTF-8 lines, wide calls) beside the
  // same bytes sorted by CompareStringA: one table, the same rank in both.
  const std::vector<std::string>& lines = AnsiLines();
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  TStringList list;
  list.SetText(AnsiToUtf8(text));
  for (std::int32_t i = 0; i < list.Count(); ++i)
    list.SetObjects(i, static_cast<std::uintptr_t>(i));
  list.Sort();
  std::vector<std::size_t> by_ansi(lines.size());
  for (std::size_t i = 0; i < by_ansi.size(); ++i) by_ansi[i] = i;
  std::stable_sort(by_ansi.begin(), by_ansi.end(), [&lines](std::size_t a, std::size_t b) {
    return AnsiCompare(lines[a], lines[b]) < 0;
  });
  std::printf("code page %u\n%-4s %-24s %-24s %s\n", GetACP(), "rank", "CompareStringA",
              "CompareStringW (UTF-8)", "same");
  for (std::size_t rank = 0; rank < lines.size(); ++rank) {
    const std::string ansi = lines[by_ansi[rank]];
    const std::string wide = lines[list.Objects(static_cast<std::int32_t>(rank))];
    // Lines that compare equal may stand in either order.
    const bool same = ansi == wide || AnsiCompare(ansi, wide) == 0;
    std::printf("%-4zu %-24s %-24s %s\n", rank, Hex(ansi).c_str(), Hex(wide).c_str(),
                same ? "yes" : "NO");
    EXPECT_TRUE(same) << "rank " << rank << ": '" << Hex(ansi) << "' vs '" << Hex(wide) << "'";
  }
}

TEST(AnsiOrderTest, AnsiListTextConvertsLineByLine) {
  // A lead byte at a line's end does not take the line break with it.
  EXPECT_EQ(AnsiToUtf8("0=a\r\n0=b\n"), "0=a\r\n0=b\n");
  const std::string converted = AnsiToUtf8("0=\x81\r\n0=b");
  EXPECT_NE(converted.find("\r\n0=b"), std::string::npos) << Hex(converted);
}

TEST(HiddenStartTest, ScriptStartIsHidden) {
  // The reporter lies beside this test; it runs from a folder in Cyrillic.
  const std::string own_directory = ExecutableDirectory();
  testutil::ScopedTempDir temp;
  const std::string directory = temp.Join("\xD0\x9F\xD1\x83\xD1\x81\xD0\xBA");
  std::filesystem::create_directory(testutil::PathOf(directory));
  const std::string reporter = directory + "\\startup_report.exe";
  std::filesystem::copy_file(testutil::PathOf(own_directory + "handover_startup_report.exe"),
                             testutil::PathOf(reporter));
  ASSERT_TRUE(StartHiddenScript("\"" + reporter + "\"", directory + "\\"));
  std::optional<std::string> report;
  for (int waited = 0; waited < 600 && !report; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    report = testutil::ReadBytes(directory + "\\startup.txt");
  }
  ASSERT_TRUE(report.has_value()) << "the reporter wrote nothing";
  unsigned long flags = 0, priority = 0;
  unsigned show = 99;
  ASSERT_EQ(
      std::sscanf(report->c_str(), "flags=%lu show=%u priority=%lu", &flags, &show, &priority), 3)
      << *report;
  EXPECT_NE(flags & STARTF_USESHOWWINDOW, 0u) << *report;
  EXPECT_EQ(show, static_cast<unsigned>(SW_HIDE)) << *report;
  // Wine ignores IDLE_PRIORITY_CLASS (it warns "ignoring some flags in 40"),
  // so the priority is shown, not checked.
  std::printf("the script's process: %s", report->c_str());
}

// Every spelling of one name has one key, the system's own resolution of
// it; another name has another.
TEST(PathKeyTest, EverySpellingOfOneFileHasOneKey) {
  testutil::ScopedTempDir temp;
  const std::string dir = temp.Join("");
  const std::string file = dir + "LongFileName.txt";
  testutil::WriteBytes(file, "x");
  wchar_t short_form[1024];
  const std::string wide_file(file);
  const std::wstring wide(wide_file.begin(), wide_file.end());  // the temp folder is ASCII
  const DWORD n = GetShortPathNameW(wide.c_str(), short_form, 1024);
  ASSERT_GT(n, 0u);
  const std::string short_name(short_form, short_form + n);
  const std::string key = ComparablePath(file);
  std::string forward = file;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  for (const std::string& same :
       {file + ".", file + " ", file + ". .", dir + "LONGFILENAME.TXT", dir + "longfilename.txt",
        dir + ".\\LongFileName.txt", dir + "x\\..\\LongFileName.txt", forward, short_name}) {
    EXPECT_EQ(ComparablePath(same), key) << same;
  }
  // Names that do not exist yet keep the same rules.
  EXPECT_EQ(ComparablePath(dir + "New.txt."), ComparablePath(dir + "NEW.TXT"));
  EXPECT_EQ(ComparablePath(dir + "killme.bat "), ComparablePath(dir + "killme.bat"));
  for (const std::string& other : {file + "x", dir + "LongFileName.tx", dir + "LongFileName"}) {
    EXPECT_NE(ComparablePath(other), key) << other;
  }
}

// A path of this length, under `root` ("C:\\" or "\\\\server\\share\\"), in
// names of 50 characters.
std::wstring PathOfLength(const std::wstring& root, size_t length) {
  std::wstring path = root;
  while (path.size() + 51 < length) path += std::wstring(50, L'd') + L'\\';
  return path + std::wstring(length - path.size(), L'f');
}

// From MAX_PATH less 12 characters on (the plain form's limit for a
// directory, which must leave room for an 8.3 name in it), a path is given
// in the \\?\ form. Wine enforces neither limit, so the form is looked at
// where the calls take it, not what a call does with it.
TEST(LongPathTest, ThePlainFormEndsWhereADirectoryMayEnd) {
  constexpr size_t kMaxPath = MAX_PATH;
  for (const std::wstring root : {L"C:\\", L"\\\\server\\share\\"}) {
    const std::wstring long_form =
        root[0] == L'C' ? L"\\\\?\\C:\\" : L"\\\\?\\UNC\\server\\share\\";
    for (size_t length :
         {kMaxPath - 13, kMaxPath - 12, kMaxPath - 6, kMaxPath - 1, kMaxPath, kMaxPath + 40}) {
      const std::wstring path = PathOfLength(root, length);
      ASSERT_EQ(path.size(), length);
      const std::wstring system = SystemPathW(path);
      const std::string where = Narrow(path.substr(0, 20)) + "... of " + std::to_string(length);
      if (length < kMaxPath - 12) {
        EXPECT_EQ(system, path) << where;
      } else {
        EXPECT_EQ(system.substr(0, long_form.size()), long_form) << where;
        EXPECT_EQ(WithoutLongPathPrefix(system), path) << where;
      }
    }
  }
  // And a directory of such a length is made and found through the seam.
  testutil::ScopedTempDir temp;
  const std::wstring base = testutil::PathOf(temp.Join("")).wstring();
  ASSERT_LT(base.size(), kMaxPath - 60);
  const std::string directory = Narrow(base + std::wstring(kMaxPath - 6 - base.size(), L'd'));
  int error = 0;
  ASSERT_TRUE(MakeDirectory(directory, &error)) << error;
  const FileIdentity made = FileIdentityOf(directory);
  EXPECT_TRUE(made.exists && made.is_directory) << made.error;
  EXPECT_TRUE(RemoveEmptyDirectory(directory));
}

// A file with a second name (a hard link) is one file under both, and
// takes no record appended under either: the text would reach the file
// under the other name, anywhere on the volume. With one name again, it
// does.
TEST(LinkTest, AFileWithTwoNamesIsOneFileAndTakesNoAppend) {
  testutil::ScopedTempDir temp;
  const std::string journal = temp.Join("~handover.journal");
  const std::string other = temp.Join("elsewhere.txt");
  testutil::WriteBytes(journal, "head\n");
  ASSERT_TRUE(
      CreateHardLinkW(testutil::PathOf(other).c_str(), testutil::PathOf(journal).c_str(), nullptr))
      << GetLastError();
  const FileIdentity file = FileIdentityOf(journal);
  EXPECT_TRUE(file.exists && !file.is_directory);
  EXPECT_TRUE(SameFile(file, FileIdentityOf(other)));
  for (const std::string& name : {journal, other}) {
    int error = 0;
    EXPECT_FALSE(AppendToFile(name, "record\n", true, &error)) << name;
    EXPECT_EQ(error, ERROR_BAD_FILE_TYPE) << name;
  }
  EXPECT_EQ(testutil::ReadBytes(other), "head\n");
  ASSERT_TRUE(RemoveFile(other));
  int error = 0;
  EXPECT_TRUE(AppendToFile(journal, "record\n", true, &error)) << error;
  EXPECT_EQ(testutil::ReadBytes(journal), "head\nrecord\n");
  EXPECT_TRUE(SameFile(file, FileIdentityOf(journal)));
}

// A symbolic link or a junction is an entry of its own: its identity is
// never that of what it leads to (the identity lookup opens the link
// itself). Wine cannot show it: its CreateSymbolicLinkW reports success
// and makes nothing, it makes no junctions, and it opens a Unix link as
// what it leads to whether or not the call asks for the link itself. So
// only where a link is really made is this checked.
TEST(LinkTest, ASymbolicLinkIsAnEntryOfItsOwn) {
  testutil::ScopedTempDir temp;
  const std::string file = temp.Join("file.txt");
  const std::string link = temp.Join("link.txt");
  testutil::WriteBytes(file, "x");
  const bool made =
      CreateSymbolicLinkW(testutil::PathOf(link).c_str(), testutil::PathOf(file).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
      GetFileAttributesW(testutil::PathOf(link).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!made) GTEST_SKIP() << "no symbolic link can be made here (Wine)";
  const FileIdentity entry = FileIdentityOf(link);
  EXPECT_TRUE(entry.exists);
  EXPECT_FALSE(SameFile(entry, FileIdentityOf(file)));
}

// Every spelling the system resolves to an existing file is spelt as that
// file's own long name, short 8.3 forms of the file and of its folder
// included: the helper adds its suffixes to that name.
TEST(PathKeyTest, EverySpellingOfAFileIsSpeltAsItsLongName) {
  testutil::ScopedTempDir temp;
  const std::string dir = temp.Join("Long Folder Name");
  std::filesystem::create_directory(testutil::PathOf(dir));
  const std::string file = dir + "\\LongFileName.txt";
  testutil::WriteBytes(file, "x");
  auto short_form = [](const std::string& path) {
    wchar_t buffer[1024];
    const DWORD n = GetShortPathNameW(testutil::PathOf(path).c_str(), buffer, 1024);
    return n > 0 && n < 1024 ? Narrow(std::wstring(buffer, n)) : std::string();
  };
  const std::string short_file = short_form(file);
  const std::string short_dir = short_form(dir);
  ASSERT_FALSE(short_file.empty());
  ASSERT_NE(short_file, file);
  std::string forward = file;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  for (const std::string& same :
       {file, short_file, short_dir + "\\LongFileName.txt", file + ".", file + " . ",
        dir + "\\.\\LongFileName.txt", dir + "\\x\\..\\LongFileName.txt", forward}) {
    EXPECT_EQ(LongPathOf(same), file) << same;
  }
  // A name that does not exist keeps its own spelling, below the long form
  // of the part that does.
  EXPECT_EQ(LongPathOf(short_dir + "\\New.txt."), dir + "\\New.txt");
  // The \\?\ form is taken as it stands.
  EXPECT_EQ(LongPathOf("\\\\?\\" + file + "."), "\\\\?\\" + file + ".");
}

// A folder past MAX_PATH whose short form is long too: a program started
// there learns its folder in the short form, and every name in it must
// have the key of its long spelling.
TEST(PathKeyTest, AShortFormPastMaxPathIsItsLongName) {
  testutil::ScopedTempDir temp;
  std::string dir = temp.Join("Long Folder Name");
  int error = 0;
  ASSERT_TRUE(MakeDirectory(dir, &error)) << error;
  while (dir.size() < 300) {
    dir += "\\dddddddd";
    ASSERT_TRUE(MakeDirectory(dir, &error)) << error;
  }
  const std::string file = dir + "\\LongFileName.txt";
  ASSERT_EQ(CreateAndWriteFile(file, "x", &error), WriteResult::kOk) << error;
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetShortPathNameW(SystemPath(file).c_str(), &buffer[0], 32768);
  ASSERT_GT(n, 0u);
  const std::string short_file = Narrow(WithoutLongPathPrefix(buffer.substr(0, n)));
  ASSERT_NE(short_file.find('~'), std::string::npos) << short_file;
  ASSERT_GT(short_file.size(), static_cast<size_t>(MAX_PATH)) << short_file;
  const std::string short_dir = short_file.substr(0, short_file.find_last_of('\\'));
  EXPECT_EQ(LongPathOf(short_file), file);
  EXPECT_EQ(LongPathOf(short_dir + "\\New.txt"), dir + "\\New.txt");
  EXPECT_EQ(ComparablePath(short_dir), ComparablePath(dir));
  EXPECT_EQ(ComparablePath(short_file), ComparablePath(file));
  // Past MAX_PATH, which the temporary folder's own removal may not reach.
  EXPECT_TRUE(RemoveFile(file));
  while (dir.size() > temp.Join("").size()) {
    EXPECT_TRUE(RemoveEmptyDirectory(dir)) << dir;
    dir.resize(dir.find_last_of('\\'));
  }
}

// Every attribute goes, whatever they are: the command interpreter's del
// skips a hidden or system file, so a hidden executable would stay for good.
TEST(ClearFileAttributesTest, ClearsEveryAttribute) {
  testutil::ScopedTempDir temp;
  const std::string file = temp.Join("handover.exe");
  testutil::WriteBytes(file, "x");
  const std::wstring wide = testutil::PathOf(file);
  // Wine calls every file archived; that one is no obstacle to anything.
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                           DWORD{FILE_ATTRIBUTE_READONLY}, kept}) {
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), attributes));
    ASSERT_EQ(GetFileAttributesW(wide.c_str()) & kept, attributes);
    ClearFileAttributes(file);
    EXPECT_EQ(GetFileAttributesW(wide.c_str()) & kept, 0u) << "after " << attributes;
  }
}

// Opens the file the way any other program might, asking for no more than
// reading and allowing everything; the system's error code, 0 when it opens.
DWORD OpenAsAnotherProgram(const std::string& path) {
  HANDLE file = CreateFileW(testutil::PathOf(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

TEST(HeldFileTest, AHeldListIsHeldByNoOtherRunAndReadByAnyone) {
  testutil::ScopedTempDir temp;
  const std::string list = temp.Join("~finished.file");
  testutil::WriteBytes(list, "0=C:\\a\r\n");
  int error = 0;
  const HeldFile held = HoldFile(list, &error);
  ASSERT_TRUE(held.open) << error;
  // A second run cannot have it; a reader that shares everything can.
  int second_error = 0;
  const HeldFile second = HoldFile(list, &second_error);
  EXPECT_FALSE(second.open);
  EXPECT_NE(second_error, 0);
  if (second.open) ReleaseHeldFile(second);
  EXPECT_EQ(OpenAsAnotherProgram(list), 0u);
  ReleaseHeldFile(held);
  const HeldFile again = HoldFile(list, &error);
  EXPECT_TRUE(again.open) << error;
  if (again.open) ReleaseHeldFile(again);
}

// A program started by this test, ended when the test is done.
class Program {
 public:
  explicit Program(const std::wstring& command_line) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring writable = command_line;
    started_ = CreateProcessW(nullptr, &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info_) != 0;
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 1);
    }
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  // Waits until `done` says so or the program has ended; true for the first.
  template <typename Done>
  bool WaitUntil(Done done) const {
    while (!done()) {
      if (WaitForSingleObject(info_.hProcess, 20) == WAIT_OBJECT_0) return done();
    }
    return true;
  }
  bool WaitForEnd() const { return WaitForSingleObject(info_.hProcess, INFINITE) == WAIT_OBJECT_0; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_ = {};
};

std::wstring Quoted(const std::string& utf8) {
  return L"\"" + testutil::PathOf(utf8).wstring() + L"\"";
}

// An old killme.bat that another program holds open (without letting it be
// deleted): the new script cannot replace it, and the error says why, a
// sharing violation, not that a file of that name exists.
TEST(HeldFileTest, AHeldOldScriptIsReportedAsHeld) {
  testutil::ScopedTempDir temp;
  const std::string script = temp.Join("killme.bat");
  testutil::WriteBytes(script, "old script");
  const std::string ready = temp.Join("ready.txt");
  const std::string release = temp.Join("release.txt");
  {
    Program holder(Quoted(ExecutableDirectory() + "handover_holder.exe") + L" " + Quoted(script) +
                   L" " + Quoted(release) + L" 600 " + Quoted(ready));
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.WaitUntil([&] { return testutil::ReadBytes(ready).has_value(); }));
    ASSERT_EQ(testutil::ReadBytes(ready), "ok");
    int error = 0;
    EXPECT_EQ(CreateAndWriteFile(script, "new script", &error), WriteResult::kCreateFailed);
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION) << SystemErrorText(error);
    EXPECT_EQ(testutil::ReadBytes(script), "old script");
    testutil::WriteBytes(release, "");
    EXPECT_TRUE(holder.WaitForEnd());
  }
  int error = 0;
  EXPECT_EQ(CreateAndWriteFile(script, "new script", &error), WriteResult::kOk) << error;
  EXPECT_EQ(testutil::ReadBytes(script), "new script");
}

// A program started suspended does not run until it is resumed: its main
// thread is suspended once, and it has done nothing yet.
TEST(SuspendedStartTest, RunsOnlyOnceResumed) {
  testutil::ScopedTempDir temp;
  const std::string reporter = ExecutableDirectory() + "handover_startup_report.exe";
  ProcessHandle process;
  int error = 0;
  ASSERT_TRUE(
      StartProcessSuspended(reporter, "\"" + reporter + "\"", temp.Join(""), {}, &process, &error))
      << error;
  ASSERT_NE(process.thread, 0);
  const HANDLE thread = reinterpret_cast<HANDLE>(process.thread);
  EXPECT_EQ(SuspendThread(thread), 1u) << "the program was not started suspended";
  ResumeThread(thread);
  EXPECT_FALSE(testutil::ReadBytes(temp.Join("startup.txt")).has_value());
  ASSERT_TRUE(ResumeProcess(&process, &error)) << error;
  EXPECT_TRUE(WaitForProcess(process, 0xFFFFFFFFu));
  CloseProcess(process);
  EXPECT_TRUE(testutil::ReadBytes(temp.Join("startup.txt")).has_value());
}

}  // namespace
}  // namespace handover
