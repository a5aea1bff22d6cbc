// Feeds arbitrary bytes to libkelmora's decoder (kelmora_decoder_*, with the
// built-in key) and checks what it makes of them. The first byte chooses the
// road: even, the rest is a .zlib file as it stands; odd, the rest is a text
// that zlib compresses here first, so that the Base64 line rules are reached
// by most inputs. The second byte sets the size of the pieces the input is fed
// in. Whatever decodes must be what the encoder writes: the payload, encoded
// again by the encoder's stages, gives back the very text that was inflated,
// byte for byte. Failures must be the decoder's own codes, those of the zlib
// stream and of the Base64 text, and stay the same when asked again; any other
// code (an argument, memory, internal failure), a crash or a sanitizer finding
// is a finding.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelmora.h>

#include "core/memory_stream.h"
#include "encoder/base64_lines.h"
#include "encoder/scrambler.h"
#include "tests/library/library_test_support.h"
#include "tests/unit/reference_codecs.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Inputs are at most a few KiB, so their texts stay far below this; the
// decoder's own limit is checked by the unit tests.
constexpr std::size_t kLargestText = std::size_t{64} << 20;

int Collect(void* context, const std::uint8_t* bytes, std::size_t count) {
  auto& payload = *static_cast<std::vector<std::uint8_t>*>(context);
  Require(payload.size() + count <= kLargestText);
  payload.insert(payload.end(), bytes, bytes + count);
  return 0;
}

// The failures a file can earn: its zlib stream's and its text's.
bool IsDecoderFailure(kelmora_code code) {
  return (code >= KELMORA_ERR_WRONG_METHOD && code <= KELMORA_ERR_TEXT_TOO_LONG) ||
         (code >= KELMORA_ERR_INVALID_CHARACTER && code <= KELMORA_ERR_TEXT_AFTER_END);
}

// Decodes file in pieces of piece bytes into payload; whether it decoded.
bool DecodeWithLibrary(const std::vector<std::uint8_t>& file, std::size_t piece,
                       std::vector<std::uint8_t>& payload) {
  kelmora_decoder* decoder = nullptr;
  Require(kelmora_decoder_new(&decoder, kelmora_built_in_key(), KELMORA_KEY_LENGTH, Collect,
                              &payload, nullptr) == KELMORA_OK);
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  const kelmora_code code = kelmora::test::FeedAndFinish(decoder, file, piece, &failure).code;
  if (code == KELMORA_OK) {
    Require(kelmora_decoder_payload_size(decoder) == payload.size());
    Require(kelmora_decoder_bytes_read(decoder) == file.size());
  } else {
    Require(IsDecoderFailure(code));
    Require(failure.code == code && failure.text[0] != '\0');
    // Asked again, the decoder gives the same failure.
    kelmora_failure again = KELMORA_FAILURE_INIT;
    Require(kelmora_decoder_finish(decoder, &again) == code);
    Require(again.offset == failure.offset && again.line == failure.line &&
            again.column == failure.column);
  }
  kelmora_decoder_free(decoder);
  return code == KELMORA_OK;
}

std::vector<std::uint8_t> Compressed(const std::uint8_t* text, std::size_t size) {
  uLongf length = compressBound(static_cast<uLong>(size));
  std::vector<std::uint8_t> out(length);
  Require(compress(out.data(), &length, text, static_cast<uLong>(size)) == Z_OK);
  out.resize(length);
  return out;
}

// zlib's own reading of the file: the text, when it holds one whole zlib
// stream and nothing after it.
bool InflateWhole(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& text) {
  z_stream z{};
  Require(inflateInit(&z) == Z_OK);
  z.next_in = file.data();
  z.avail_in = static_cast<uInt>(file.size());
  std::vector<std::uint8_t> chunk(1 << 16);
  int result = Z_OK;
  while (result == Z_OK && text.size() <= kLargestText) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&z, Z_NO_FLUSH);
    text.insert(text.end(), chunk.data(), z.next_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

std::vector<std::uint8_t> EncodedText(const std::vector<std::uint8_t>& payload) {
  kelmora::MemoryStream source;
  kelmora::MemoryStream scrambled;
  kelmora::MemoryStream text;
  source.WriteExact(payload.data(), static_cast<std::int32_t>(payload.size()));
  source.SetPosition(0);
  kelmora::ScrambleKeyBytes key{};
  std::copy_n(kelmora_built_in_key(), key.size(), key.begin());
  kelmora::ScramblePayload(source, source.Size(), scrambled, key, 0);
  kelmora::EncodeBase64Lines(scrambled, text, 0);
  return std::vector<std::uint8_t>(text.Data(), text.Data() + text.Size());
}

// The payload a text would stand for is the Base64 value of its characters
// up to the first "=", line feeds left out; encoding that again must not
// give the text back, or the decoder refused what the encoder writes.
void RequireNoEncoderText(const std::vector<std::uint8_t>& text) {
  std::string plain(text.begin(), text.end());
  std::erase(plain, '\n');
  std::vector<std::uint8_t> scrambled;
  try {
    scrambled = kelmora::test::Base64Decode(plain);
  } catch (const std::invalid_argument&) {
    return;  // no Base64 text at all
  }
  kelmora::MemoryStream in;
  kelmora::MemoryStream out;
  in.WriteExact(scrambled.data(), static_cast<std::int32_t>(scrambled.size()));
  kelmora::EncodeBase64Lines(in, out, 0);
  Require(std::vector<std::uint8_t>(out.Data(), out.Data() + out.Size()) != text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool textRoad = (data[0] & 1) != 0;
  const std::size_t piece = std::size_t{data[1]} * 7 + 1;
  const std::vector<std::uint8_t> file =
      textRoad ? Compressed(data + 2, size - 2) : std::vector<std::uint8_t>(data + 2, data + size);

  std::vector<std::uint8_t> payload;
  const bool decoded = DecodeWithLibrary(file, piece, payload);

  std::vector<std::uint8_t> text;
  const bool zlibAccepts = InflateWhole(file, text);
  if (decoded) {
    // zlib agrees that it is one whole stream, and its text is exactly the
    // encoder's text of the payload.
    Require(zlibAccepts);
    Require(EncodedText(payload) == text);
  } else if (zlibAccepts && text.size() <= kLargestText && file.size() >= 2 && file[0] == 0x78) {
    // A stream zlib reads whole, with the encoder's header, was refused for
    // its text: that text must be no encoder's text.
    RequireNoEncoderText(text);
  }
  return 0;
}
