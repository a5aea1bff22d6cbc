// Feeds arbitrary bytes to the decoder and checks what it makes of them. The
// first byte chooses the road: even, the rest is a .zlib file as it stands;
// odd, the rest is a text that zlib compresses here first, so that the Base64
// line rules are reached by most inputs. The second byte sets the size of the
// pieces the input is fed in. Whatever decodes must be what the encoder
// writes: the payload, encoded again by the encoder's stages, gives back the
// very text that was inflated, byte for byte. Failures must be the decoder's
// own kinds; anything else (a crash, a sanitizer finding, another exception)
// is a finding.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/memory_stream.h"
#include "decoder/decode_failures.h"
#include "decoder/payload_sink.h"
#include "decoder/snapshot_decoder.h"
#include "encoder/base64_lines.h"
#include "encoder/scrambler.h"
#include "tests/unit/reference_codecs.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Inputs are at most a few KiB, so their texts stay far below this; the
// decoder's own limit is checked by the unit tests.
constexpr std::size_t kLargestText = std::size_t{64} << 20;

class CollectingSink : public kelmora::PayloadSink {
 public:
  void Accept(const std::uint8_t* bytes, std::size_t count) override {
    Require(payload.size() + count <= kLargestText);
    payload.insert(payload.end(), bytes, bytes + count);
  }
  std::vector<std::uint8_t> payload;
};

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
  kelmora::ScramblePayload(source, source.Size(), scrambled);
  kelmora::EncodeBase64Lines(scrambled, text);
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
  kelmora::EncodeBase64Lines(in, out);
  Require(std::vector<std::uint8_t>(out.Data(), out.Data() + out.Size()) != text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool textRoad = (data[0] & 1) != 0;
  const std::size_t piece = std::size_t{data[1]} * 7 + 1;
  const std::vector<std::uint8_t> file =
      textRoad ? Compressed(data + 2, size - 2) : std::vector<std::uint8_t>(data + 2, data + size);

  CollectingSink sink;
  bool decoded = false;
  try {
    kelmora::SnapshotDecoder decoder(sink);
    for (std::size_t at = 0; at < file.size(); at += piece) {
      decoder.Feed(file.data() + at, std::min(piece, file.size() - at));
    }
    decoder.Finish();
    Require(decoder.PayloadSize() == sink.payload.size());
    decoded = true;
  } catch (const kelmora::EZDecompressionError&) {
  } catch (const kelmora::EBase64Error&) {
  }

  std::vector<std::uint8_t> text;
  const bool zlibAccepts = InflateWhole(file, text);
  if (decoded) {
    // zlib agrees that it is one whole stream, and its text is exactly the
    // encoder's text of the payload.
    Require(zlibAccepts);
    Require(EncodedText(sink.payload) == text);
  } else if (zlibAccepts && text.size() <= kLargestText && file.size() >= 2 && file[0] == 0x78) {
    // A stream zlib reads whole, with the encoder's header, was refused for
    // its text: that text must be no encoder's text.
    RequireNoEncoderText(text);
  }
  return 0;
}
