#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelmora::deflate {

struct EngineOptions {
  // Threads at most, the caller's included.
  unsigned threads = 1;
  // The text is parsed in pieces of this size, one per thread at a time.
  // A piece's symbols take up to 4 bytes per byte of text, and each thread
  // holds two rounds of them, one parsed while the other is coded: a
  // quarter of a MiB keeps that at 2 MiB a thread, and the 32 KiB of
  // history that each piece but the first primes its chains with still
  // weigh little. The first goes on with the parser that ended the round
  // before.
  std::uint32_t pieceSize = 1u << 18;
  // How far a piece's start is parsed again from the exact state before
  // it, looking for the place where both agree, before the rest of the
  // piece is parsed again on one thread. At most the piece size.
  std::uint32_t overlap = 64u << 10;
  // How the text reaches zlib: in pieces of this size, one call each, then
  // the call that finishes. The window's slides follow from it.
  std::uint32_t feedPiece = 61440;
};

struct EngineReport {
  std::uint64_t pieces = 0;
  // Pieces whose start did not agree within the overlap.
  std::uint64_t fallbacks = 0;
};

// Receives the stream's bytes in order, in pieces, one call at a time,
// on any of the engine's threads: the last pieces are handed on while the
// next are computed. What it raises is raised on the caller's thread once
// every thread has ended.
using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// The raw deflate stream zlib makes of text at its default level and memory
// level, with a 32 KiB window, bit for bit, computed on several threads.
// False for a text where zlib's window would hide a candidate at the
// longest distance (a slide exactly there): the caller then drops what sink
// received and lets zlib do it. Raises EOutOfMemory when memory runs out,
// in any of its threads; no thread outlives the call.
bool DeflateExactly(const std::uint8_t* text, std::uint32_t size, const EngineOptions& options,
                    const ByteSink& sink, EngineReport* report = nullptr);

}  // namespace kelmora::deflate
