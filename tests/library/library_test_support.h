#pragma once

// What the library's answers are compared with, worked out without it: the
// payload a file keeps, its Base64 lines and zlib's own stream of them; and
// a run of the library's decoder that keeps everything it is told.

#include <kelmora.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/reference_codecs.h"

namespace kelmora::test {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, KELMORA_KEY_LENGTH>;

inline Bytes BytesOf(std::string_view chars) {
  return Bytes(chars.begin(), chars.end());
}

inline Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The engine's raw output, the same on every platform (unlike the
// distributions of <random>).
inline Bytes SeededBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(engine() >> 24);
  return bytes;
}

inline const Bytes kMark = {0xEF, 0xBB, 0xBF};

// The payload of a snapshot file, or nothing when it has none: a file of
// nothing but CR/LF (the empty one too) has none, and neither has one that
// starts with 0xEF and is too short for the three bytes of a mark. Else the
// three bytes after a leading 0xEF and the trailing CR/LF are left out.
inline std::optional<Bytes> PayloadOf(const Bytes& file) {
  const auto lineEnd = [](std::uint8_t b) { return b == '\r' || b == '\n'; };
  if (std::all_of(file.begin(), file.end(), lineEnd)) return std::nullopt;
  const std::size_t start = file[0] == 0xEF ? 3 : 0;
  if (file.size() < start) return std::nullopt;
  std::size_t end = file.size();
  while (end > start && lineEnd(file[end - 1])) --end;
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
               file.begin() + static_cast<std::ptrdiff_t>(end));
}

// The Base64 text of payload under key: the key added byte by byte, a line
// feed after every 15th group of four characters, the padding of the last
// group after that line feed, and one more line feed at the end.
inline std::string TextOf(const Bytes& payload, const std::uint8_t* key) {
  Bytes scrambled(payload);
  for (std::size_t i = 0; i < scrambled.size(); ++i) {
    scrambled[i] = static_cast<std::uint8_t>(scrambled[i] + key[i % KELMORA_KEY_LENGTH]);
  }
  const std::string plain = Base64Encode(scrambled);
  const std::size_t characters =
      plain.find('=') == std::string::npos ? plain.size() : plain.find('=');
  std::string text;
  for (std::size_t group = 0; 4 * group < characters; ++group) {
    text += plain.substr(4 * group, std::min<std::size_t>(4, characters - 4 * group));
    if ((group + 1) % 15 == 0) text += '\n';
  }
  return text + plain.substr(characters) + "\n";
}

// One zlib stream of text at zlib's default level, window and memory level.
inline Bytes DeflatedAtDefaultLevel(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2");
  }
  out.resize(size);
  return out;
}

// The .zlib file of payload under key, made without the library.
inline Bytes FileOf(const Bytes& payload, const std::uint8_t* key) {
  return DeflatedAtDefaultLevel(TextOf(payload, key));
}

inline std::string TextOfFile(const Bytes& file) {
  const Bytes text = Inflate(file);
  return std::string(text.begin(), text.end());
}

// size zero bytes that cost no memory while nobody writes them (calloc's
// fresh pages): inputs beyond the largest text, for 64-bit builds.
using UntouchedBytes = std::unique_ptr<std::uint8_t, decltype(&std::free)>;
inline UntouchedBytes UntouchedZeros(std::size_t size) {
  return UntouchedBytes(static_cast<std::uint8_t*>(std::calloc(size, 1)), &std::free);
}

// A failure's fields for a test's message.
inline std::string Describe(const kelmora_failure& failure) {
  return std::string(kelmora_code_name(failure.code)) + " offset " +
         (failure.offset == KELMORA_NO_OFFSET ? std::string("none")
                                              : std::to_string(failure.offset)) +
         " line " + std::to_string(failure.line) + " column " + std::to_string(failure.column) +
         " \"" + failure.text + "\"";
}

// A failure struct as a caller may leave it: anything but a fresh one.
inline kelmora_failure StaleFailure() {
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  failure.code = KELMORA_ERR_INTERNAL;
  failure.offset = 7;
  failure.line = 7;
  failure.column = 7;
  std::fill(std::begin(failure.text), std::end(failure.text) - 1, 'x');
  return failure;
}

inline int KeepPayload(void* context, const std::uint8_t* bytes, std::size_t count) {
  Bytes& payload = *static_cast<Bytes*>(context);
  payload.insert(payload.end(), bytes, bytes + count);
  return 0;
}

struct Fed {
  kelmora_code code = KELMORA_OK;
  bool failedInFeed = false;  // a feed answered the failure, not the finish
};

// file fed to decoder in pieces of piece bytes, then the decoder finished;
// the first failure stops it.
inline Fed FeedAndFinish(kelmora_decoder* decoder, const Bytes& file, std::size_t piece,
                         kelmora_failure* failure) {
  Fed fed;
  for (std::size_t at = 0; at < file.size() && fed.code == KELMORA_OK; at += piece) {
    fed.code =
        kelmora_decoder_feed(decoder, file.data() + at, std::min(piece, file.size() - at), failure);
    fed.failedInFeed = fed.code != KELMORA_OK;
  }
  if (fed.code == KELMORA_OK) fed.code = kelmora_decoder_finish(decoder, failure);
  return fed;
}

// The streaming encoder's bytes for input fed in pieces of the given sizes,
// taken in turn (the last again and again), and its code.
struct StreamEncoded {
  kelmora_code code = KELMORA_OK;
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  bool failedInFeed = false;
  Bytes bytes;
};

inline int KELMORA_CALL KeepEncoded(void* context, const std::uint8_t* bytes, std::size_t count) {
  auto* const kept = static_cast<Bytes*>(context);
  kept->insert(kept->end(), bytes, bytes + count);
  return 0;
}

inline StreamEncoded EncodeInPieces(const Bytes& input, const std::uint8_t* key,
                                    const std::vector<std::size_t>& pieces) {
  StreamEncoded run;
  kelmora_encoder* encoder = nullptr;
  if (kelmora_encoder_new(&encoder, key, KELMORA_KEY_LENGTH, nullptr, KeepEncoded, &run.bytes,
                          nullptr) != KELMORA_OK) {
    throw std::runtime_error("kelmora_encoder_new");
  }
  std::size_t at = 0;
  for (std::size_t i = 0; at < input.size() && run.code == KELMORA_OK; ++i) {
    const std::size_t piece = std::min(pieces[std::min(i, pieces.size() - 1)], input.size() - at);
    run.code = kelmora_encoder_feed(encoder, input.data() + at, piece, &run.failure);
    run.failedInFeed = run.code != KELMORA_OK;
    at += piece;
  }
  if (run.code == KELMORA_OK) run.code = kelmora_encoder_finish(encoder, &run.failure);
  kelmora_encoder_free(encoder);
  return run;
}

struct Decoded {
  kelmora_code code = KELMORA_OK;
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  bool failedInFeed = false;  // a feed answered the failure, not the finish
  Bytes payload;
  std::uint64_t bytesRead = 0;
  std::uint64_t payloadSize = 0;
};

// file fed to a new decoder in pieces of piece bytes, then finished; the
// first failure stops it.
inline Decoded DecodeWithLibrary(const Bytes& file, const std::uint8_t* key, std::size_t piece) {
  Decoded run;
  kelmora_decoder* decoder = nullptr;
  if (kelmora_decoder_new(&decoder, key, KELMORA_KEY_LENGTH, KeepPayload, &run.payload, nullptr) !=
      KELMORA_OK) {
    throw std::runtime_error("kelmora_decoder_new");
  }
  const Fed fed = FeedAndFinish(decoder, file, piece, &run.failure);
  run.code = fed.code;
  run.failedInFeed = fed.failedInFeed;
  run.bytesRead = kelmora_decoder_bytes_read(decoder);
  run.payloadSize = kelmora_decoder_payload_size(decoder);
  kelmora_decoder_free(decoder);
  return run;
}

}  // namespace kelmora::test
