// Runs a program with the test CA of tests/net/serve.py trusted by the
// system, for the net tests under Wine:
//
//   handover_trust_test_ca PROGRAM [ARGS...]
//
// adds the certificate that HANDOVER_TEST_CA names (PEM) to the local
// machine's "Root" store, runs PROGRAM with HANDOVER_TEST_CA_TRUSTED=1 in
// its environment, takes the certificate out of the store again and exits
// with PROGRAM's exit code. WinHTTP trusts that store alone, so this is the
// only way its TLS can be tested against a server of the run.
//
// It changes the trust of the whole Wine prefix, so it refuses to run
// anywhere but in the tests' own: under Wine (never on Windows), in a
// prefix that WINEPREFIX names, that cmake/wine-run.sh made, and that is
// not a ~/.wine. That prefix is made afresh for each test run; a run cut
// short leaves the certificate there until then, its key already deleted
// with serve.py's folder.
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD size = GetEnvironmentVariableW(name, value, 32768);
  return size > 0 && size < 32768 ? std::wstring(value, size) : std::wstring();
}

// True in a prefix that cmake/wine-run.sh made (it marks each one ready)
// and not the user's own ~/.wine. (Wine hides HOME from its programs.)
bool InTestPrefix() {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) return false;
  std::wstring prefix = Environment(L"WINEPREFIX");
  while (prefix.size() > 1 && prefix.back() == L'/') prefix.pop_back();
  if (prefix.empty() || prefix.front() != L'/' || prefix.ends_with(L"/.wine")) return false;
  // The Unix root is Z: in a prefix that Wine made.
  std::wstring marker = L"Z:" + prefix + L"/.handover-ready";
  for (wchar_t& c : marker) c = c == L'/' ? L'\\' : c;
  return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char piece[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, piece, sizeof piece, &got, nullptr) != 0) && got > 0) {
    bytes->append(piece, got);
  }
  CloseHandle(file);
  return ok;
}

// The certificate of a PEM file, in DER.
bool Certificate(const std::string& pem, std::string* der) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  der->assign(size, '\0');
  return CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der->data()), &size, nullptr, nullptr) != 0;
}

// The command line after this program's own name, as it was given.
const wchar_t* RestOfCommandLine() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// Wine writes a change of a system store to the registry, where other
// processes see it, when the store is committed or freed (which a handle
// it keeps itself can put off).
bool Commit(HCERTSTORE store) {
  return CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

HCERTSTORE RootStore() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
}

bool RemoveFromRootStore(const std::string& der) {
  PCCERT_CONTEXT certificate = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  HCERTSTORE root = RootStore();
  bool removed = false;
  if (certificate != nullptr && root != nullptr) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, certificate, nullptr);
    // Deleting frees the found context.
    removed = found != nullptr && CertDeleteCertificateFromStore(found) && Commit(root);
  }
  if (root != nullptr) CertCloseStore(root, 0);
  if (certificate != nullptr) CertFreeCertificateContext(certificate);
  return removed;
}

int Fail(const char* what) {
  std::fprintf(stderr, "handover_trust_test_ca: %s (error %lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int main() {
  std::wstring command = RestOfCommandLine();
  if (command.empty()) {
    std::fprintf(stderr, "usage: handover_trust_test_ca PROGRAM [ARGS...]\n");
    return 2;
  }
  if (!InTestPrefix()) {
    std::fprintf(stderr, "handover_trust_test_ca: only in a Wine prefix of its own\n");
    return 2;
  }
  std::string pem, der;
  if (!ReadFileBytes(Environment(L"HANDOVER_TEST_CA"), &pem)) return Fail("cannot read the CA");
  if (!Certificate(pem, &der)) return Fail("no certificate in the CA file");
  HCERTSTORE root = RootStore();
  if (root == nullptr) return Fail("cannot open the Root store");
  const bool added =
      CertAddEncodedCertificateToStore(
          root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0 &&
      Commit(root);
  CertCloseStore(root, 0);
  if (!added) return Fail("cannot add the CA to the Root store");
  SetEnvironmentVariableW(L"HANDOVER_TEST_CA_TRUSTED", L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  DWORD code = 2;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    Fail("cannot start the program");
  }
  if (!RemoveFromRootStore(der)) code = static_cast<DWORD>(Fail("the CA stays in the Root store"));
  return static_cast<int>(code);
}
