#pragma once

#if defined(__x86_64__) || defined(__i386__)
namespace kelmora {

// Whether the processor runs SSSE3 code. Safe to ask while the program's
// static objects are still being made, where the decoders choose their forms.
inline bool ProcessorHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}

}  // namespace kelmora
#endif
