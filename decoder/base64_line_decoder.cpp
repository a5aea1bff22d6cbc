#include "decoder/base64_line_decoder.h"

#include <algorithm>
#include <cstring>

#include "encoder/scramble_key.h"

namespace kelmora {

namespace {

constexpr std::uint32_t kNotInAlphabet = 0x100;
constexpr std::size_t kGroupsPerLine = 15;
constexpr std::size_t kBytesPerLine = 45;

// The 6-bit value of each alphabet character; kNotInAlphabet for all others.
struct ValueTable {
  std::array<std::uint32_t, 256> values{};
  ValueTable() {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    values.fill(kNotInAlphabet);
    for (std::uint32_t i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  }
};
const ValueTable kTable;

// The key repeated, so that a run of payload bytes starting at any key index
// can take its key bytes from one straight line of memory.
constexpr std::size_t kKeyRun = 4096;
struct RepeatedKey {
  std::array<std::uint8_t, kKeyRun + kScrambleKeyLength> bytes{};
  RepeatedKey() {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = ScrambleKey[i % kScrambleKeyLength];
  }
};

void Descramble(std::uint8_t* bytes, std::size_t count, std::size_t& keyIndex) {
  static const RepeatedKey key;
  while (count > 0) {
    const std::size_t run = std::min(count, kKeyRun);
    const std::uint8_t* k = key.bytes.data() + keyIndex;
    for (std::size_t i = 0; i < run; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] - k[i]);
    keyIndex = (keyIndex + run) % kScrambleKeyLength;
    bytes += run;
    count -= run;
  }
}

inline std::uint32_t Value(std::uint8_t c) {
  return kTable.values[c];
}

// Decodes whole groups of alphabet characters; answers false, writing
// nothing of meaning, when one of the characters is not in the alphabet.
inline bool DecodeFullGroups(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
  std::uint32_t strays = 0;
  for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    const std::uint32_t a = Value(in[0]);
    const std::uint32_t b = Value(in[1]);
    const std::uint32_t c = Value(in[2]);
    const std::uint32_t d = Value(in[3]);
    strays |= a | b | c | d;
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
  }
  return (strays & kNotInAlphabet) == 0;
}

}  // namespace

Base64LineDecoder::Base64LineDecoder(PayloadSink& sink)
    : sink_(sink), output_(new std::uint8_t[kOutputBufferSize]) {}

void Base64LineDecoder::AcceptText(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0 && !fault_) {
    if (ended_) {
      Fail(MakeTextAfterEndError(line_));
      return;
    }
    if (carryLength_ > 0) {
      // Completes the line begun in the last piece.
      const std::size_t room = carry_.size() - carryLength_;
      const std::size_t look = std::min(count, room);
      const auto* feed = static_cast<const std::uint8_t*>(std::memchr(bytes, '\n', look));
      const std::size_t take = feed != nullptr ? static_cast<std::size_t>(feed - bytes) : look;
      std::memcpy(carry_.data() + carryLength_, bytes, take);
      carryLength_ += take;
      if (feed == nullptr && carryLength_ < carry_.size()) return;
      const std::size_t length = carryLength_;
      carryLength_ = 0;
      TakeLine(carry_.data(), length);
      const std::size_t used = feed != nullptr ? take + 1 : take;
      bytes += used;
      count -= used;
      continue;
    }
    // The common case: a whole line of 60 characters in this piece.
    // Any stray character, a line feed among the 60 included, sends the line
    // the long way, which names the fault.
    if (count > kLineLength && bytes[kLineLength] == '\n' && pendingPadding_ == 0) {
      MakeRoomForLine();
      if (DecodeFullGroups(bytes, kGroupsPerLine, output_.get() + outputFilled_)) {
        outputFilled_ += kBytesPerLine;
        ++line_;
        bytes += kLineLength + 1;
        count -= kLineLength + 1;
        continue;
      }
    }
    const std::size_t look = std::min(count, carry_.size());
    const auto* feed = static_cast<const std::uint8_t*>(std::memchr(bytes, '\n', look));
    if (feed != nullptr) {
      const std::size_t length = static_cast<std::size_t>(feed - bytes);
      TakeLine(bytes, length);
      bytes += length + 1;
      count -= length + 1;
    } else if (look == carry_.size()) {
      TakeLine(bytes, look);
      return;
    } else {
      std::memcpy(carry_.data(), bytes, count);
      carryLength_ = count;
      return;
    }
  }
}

void Base64LineDecoder::Finish() {
  if (fault_) return;
  if (!ended_) {
    if (carryLength_ > 0) {
      if (pendingPadding_ == 0 && !CheckCharacters(carry_.data(), carryLength_)) return;
      Fail(MakeMissingFinalLineFeedError(line_));
    } else if (pendingPadding_ > 0) {
      Fail(MakePaddingLineError(line_, pendingPadding_));
    } else {
      Fail(MakeMissingFinalLineFeedError(line_));
    }
    return;
  }
  FlushOutput();
}

// A line without its line feed; longer than kLineLength only when it is too
// long.
void Base64LineDecoder::TakeLine(const std::uint8_t* line, std::size_t length) {
  if (pendingPadding_ > 0) {
    TakePaddingLine(line, length);
    return;
  }
  if (!CheckCharacters(line, length)) return;
  if (length > kLineLength) {
    Fail(MakeLineTooLongError(line_));
    return;
  }
  MakeRoomForLine();
  if (length == kLineLength) {
    DecodeGroups(line, kGroupsPerLine);
  } else if (length == kLineLength - 2 || length == kLineLength - 1) {
    // The 15th group is short: its padding follows on the next line.
    DecodeGroups(line, kGroupsPerLine - 1);
    DecodeShortGroup(line, length);
    pendingPadding_ = static_cast<int>(kLineLength - length);
  } else if (length % 4 != 0) {
    Fail(MakeLineLengthError(line_, length));
    return;
  } else {
    // The last line; a short last group stands with its padding at its end.
    std::size_t groups = length / 4;
    std::size_t chars = length;
    while (chars > 0 && line[chars - 1] == '=') --chars;
    if (chars < length) --groups;
    DecodeGroups(line, groups);
    if (chars < length) DecodeShortGroup(line, chars);
    if (fault_) return;
    ended_ = true;
  }
  ++line_;
}

void Base64LineDecoder::TakePaddingLine(const std::uint8_t* line, std::size_t length) {
  const bool padding = length == static_cast<std::size_t>(pendingPadding_) &&
                       std::all_of(line, line + length, [](std::uint8_t c) { return c == '='; });
  if (!padding) {
    Fail(MakePaddingLineError(line_, pendingPadding_));
    return;
  }
  pendingPadding_ = 0;
  ended_ = true;
  ++line_;
}

// Keeps the first fault among the characters; "=" is in place only as the
// padding of a short last group that ends a last line.
bool Base64LineDecoder::CheckCharacters(const std::uint8_t* line, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = line[i];
    if (Value(c) != kNotInAlphabet) continue;
    if (c == '=') {
      const bool lastLine = length < kLineLength && length % 4 == 0;
      const bool onePad = i == length - 1 && i % 4 == 3;
      const bool twoPads = i == length - 2 && i % 4 == 2 && line[length - 1] == '=';
      if (lastLine && (onePad || twoPads)) return true;
      Fail(MakeMisplacedPaddingError(line_, i + 1));
    } else if (c == '\r') {
      Fail(MakeCarriageReturnError(line_, i + 1));
    } else {
      Fail(MakeInvalidCharacterError(line_, i + 1, c));
    }
    return false;
  }
  return true;
}

void Base64LineDecoder::DecodeGroups(const std::uint8_t* chars, std::size_t groups) {
  DecodeFullGroups(chars, groups, output_.get() + outputFilled_);
  outputFilled_ += 3 * groups;
}

// The characters of a short group that stands at the end of the charCount
// characters at line: two give one byte, three give two; the bits below them
// must be 0.
void Base64LineDecoder::DecodeShortGroup(const std::uint8_t* line, std::size_t charCount) {
  const std::size_t start = charCount - charCount % 4;
  const std::uint8_t* chars = line + start;
  const std::uint32_t a = Value(chars[0]);
  const std::uint32_t b = Value(chars[1]);
  std::uint8_t* out = output_.get() + outputFilled_;
  if (charCount % 4 == 2) {
    if ((b & 0x0F) != 0) {
      Fail(MakeFillBitsError(line_, start + 2));
      return;
    }
    out[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    outputFilled_ += 1;
  } else {
    const std::uint32_t c = Value(chars[2]);
    if ((c & 0x03) != 0) {
      Fail(MakeFillBitsError(line_, start + 3));
      return;
    }
    out[0] = static_cast<std::uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<std::uint8_t>((b & 0x0F) << 4 | c >> 2);
    outputFilled_ += 2;
  }
}

void Base64LineDecoder::MakeRoomForLine() {
  if (kOutputBufferSize - outputFilled_ < kBytesPerLine) FlushOutput();
}

void Base64LineDecoder::FlushOutput() {
  if (outputFilled_ == 0) return;
  Descramble(output_.get(), outputFilled_, keyIndex_);
  const std::size_t count = outputFilled_;
  outputFilled_ = 0;
  payloadSize_ += count;
  sink_.Accept(output_.get(), count);
}

void Base64LineDecoder::Fail(EBase64Error fault) {
  if (!fault_) fault_.emplace(std::move(fault));
}

}  // namespace kelmora
