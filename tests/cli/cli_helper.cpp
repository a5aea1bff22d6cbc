// Starts the tool for the CLI tests on Windows in states that a test cannot
// set up from outside a Windows process:
//
//   kelmora_cli_helper hold exclusive|write FILE PROGRAM [ARGUMENTS...]
//     keeps FILE open while PROGRAM runs, as another program would:
//     exclusive: read and write access, shared with nobody;
//     write:     write access, others may read and write (an editor).
//   kelmora_cli_helper without stdin|stdout PROGRAM [ARGUMENTS...]
//     runs PROGRAM with no handle for that standard channel.
//   kelmora_cli_helper code-pages
//     prints the ANSI and OEM code pages that console text is converted to.
//
// PROGRAM gets this helper's other standard handles. The exit status is
// PROGRAM's, or 100 and up when the helper itself fails.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

namespace {

constexpr int kUsage = 100;
constexpr int kCannotHold = 101;
constexpr int kCannotStart = 102;

// Every argument in quotes: the tests' paths hold blanks but never quotes.
std::wstring CommandLineFrom(int first, int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

HANDLE InheritableStandardHandle(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Runs commandLine with the given standard handles (null: none) and returns
// its exit status.
int RunAndWait(std::wstring commandLine, bool withInput, bool withOutput) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = withInput ? InheritableStandardHandle(STD_INPUT_HANDLE) : nullptr;
  startup.hStdOutput = withOutput ? InheritableStandardHandle(STD_OUTPUT_HANDLE) : nullptr;
  startup.hStdError = InheritableStandardHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  const DWORD startError = GetLastError();
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  if (!started) {
    std::fwprintf(stderr, L"cannot start %ls: error %lu\n", commandLine.c_str(), startError);
    return kCannotStart;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = kCannotStart;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

int Hold(const wchar_t* mode, const wchar_t* path, std::wstring commandLine) {
  DWORD access = 0;
  DWORD share = 0;
  if (std::wcscmp(mode, L"exclusive") == 0) {
    access = GENERIC_READ | GENERIC_WRITE;
  } else if (std::wcscmp(mode, L"write") == 0) {
    access = GENERIC_WRITE;
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else {
    std::fwprintf(stderr, L"unknown hold mode %ls\n", mode);
    return kUsage;
  }
  const HANDLE held =
      CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fwprintf(stderr, L"cannot hold %ls: error %lu\n", path, GetLastError());
    return kCannotHold;
  }
  const int status = RunAndWait(std::move(commandLine), true, true);
  CloseHandle(held);
  return status;
}

int Without(const wchar_t* channel, std::wstring commandLine) {
  if (std::wcscmp(channel, L"stdin") == 0) return RunAndWait(std::move(commandLine), false, true);
  if (std::wcscmp(channel, L"stdout") == 0) return RunAndWait(std::move(commandLine), true, false);
  std::fwprintf(stderr, L"unknown channel %ls\n", channel);
  return kUsage;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"code-pages") == 0) {
    std::printf("%u %u\n", GetACP(), GetOEMCP());
    return 0;
  }
  if (argc >= 5 && std::wcscmp(argv[1], L"hold") == 0) {
    return Hold(argv[2], argv[3], CommandLineFrom(4, argc, argv));
  }
  if (argc >= 4 && std::wcscmp(argv[1], L"without") == 0) {
    return Without(argv[2], CommandLineFrom(3, argc, argv));
  }
  std::fwprintf(stderr,
                L"usage: kelmora_cli_helper hold exclusive|write FILE PROGRAM [ARGS...]\n"
                L"       kelmora_cli_helper without stdin|stdout PROGRAM [ARGS...]\n"
                L"       kelmora_cli_helper code-pages\n");
  return kUsage;
}
