#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "base/text.h"

namespace kelmora::platform::win32 {

// wchar_t is UTF-16 on Windows, the same code units as Text; the Win32 wide
// calls take and give Text's characters unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* WidePointer(const Text& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline Text TextFromWide(const wchar_t* characters, std::size_t count) {
  return Text(reinterpret_cast<const char16_t*>(characters), count);
}

// Largest piece one ReadFile or WriteFile call is given; a DWORD count holds it.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

inline HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The ANSI code page of console text, taken once at start-up. Before that
// (in tests) it is CP_ACP, which the conversion reads as the same page.
void RememberAnsiCodePage();
UINT AnsiCodePage();

// Text in an 8-bit code page, without flags and without a given default
// character: a character the code page lacks takes its best-fit look-alike
// where the system has one (U+03A9 becomes 'O' in 1252), else the code
// page's default character.
std::string ToCodePage(TextView text, UINT codePage);

}  // namespace kelmora::platform::win32
