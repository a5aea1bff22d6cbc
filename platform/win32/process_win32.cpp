#include <windows.h>

#include <vector>

#include "base/command_line.h"
#include "platform/process.h"
#include "platform/win32/wide_text.h"

namespace kelmora::platform {

void InitializeProcess() {
  win32::RememberAnsiCodePage();
}

Text InputPathArgument(int /*argc*/, char** /*argv*/) {
  // The C runtime's argv follows other quoting rules (backslash escapes) and
  // is in the ANSI code page; the tool splits the wide command line itself.
  return CommandLineArgument1(reinterpret_cast<const char16_t*>(GetCommandLineW()));
}

std::vector<Text> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  return SplitCommandLine(reinterpret_cast<const char16_t*>(GetCommandLineW()));
}

namespace {

Text ModuleFileName(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Text();
    // A full buffer means the name was cut short.
    if (length < buffer.size()) return win32::TextFromWide(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

CodeLocation LocateCode(const void* address) {
  CodeLocation location;
  HMODULE module = nullptr;
  if (address == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                static_cast<LPCWSTR>(address), &module)) {
    return location;
  }
  const Text path = ModuleFileName(module);
  const std::size_t separator = path.find_last_of(u"\\/");
  location.moduleFileName = separator == Text::npos ? path : path.substr(separator + 1);
  location.offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                               reinterpret_cast<std::uintptr_t>(module));
  return location;
}

void EndProcess(int exitStatus) {
  ExitProcess(static_cast<UINT>(exitStatus));
}

}  // namespace kelmora::platform
