#pragma once

#if defined(__x86_64__) || defined(__i386__)
namespace kelmora {

// Whether the processor runs SSSE3 code. Safe to ask while the program's
// static objects are still being made, where the decoders choose their forms.
// A build with KELMORA_PLAIN_CODE_ONLY answers no, so that its tests run the
// plain forms that processors without SSSE3 take.
inline bool ProcessorHasSsse3() {
#ifdef KELMORA_PLAIN_CODE_ONLY
  return false;
#else
  __builtin_cpu_init();
  // An int with GCC, a bool with Clang.
  return static_cast<bool>(__builtin_cpu_supports("ssse3"));
#endif
}

}  // namespace kelmora
#endif
