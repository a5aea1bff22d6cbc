#pragma once

// Helpers shared by the unit tests: byte fixtures, failure matching and
// temporary files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "core/exceptions.h"
#include "core/memory_stream.h"

namespace kelmora::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(std::string_view chars) {
  return Bytes(chars.begin(), chars.end());
}

inline Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes result(count);
  for (auto& b : result) b = static_cast<std::uint8_t>(byte(engine));
  return result;
}

inline void Fill(MemoryStream& stream, const Bytes& bytes) {
  stream.Clear();
  stream.WriteExact(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
}

inline Bytes Contents(const MemoryStream& stream) {
  if (stream.Size() <= 0) return Bytes();
  return Bytes(stream.Data(), stream.Data() + stream.Size());
}

// For failure messages only: Text as UTF-8.
inline std::string Utf8(TextView text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct CaughtFailure {
  std::string className;
  Text message;
};

// The failure that action raised, or nothing. Anything thrown that is not an
// Exception is let through, so the test reports it as an unexpected throw.
template <typename Action>
std::optional<CaughtFailure> CatchFailure(Action&& action) {
  try {
    action();
  } catch (const Exception& failure) {
    return CaughtFailure{failure.ClassName(), failure.Message()};
  }
  return std::nullopt;
}

template <typename Action>
::testing::AssertionResult RaisesFailure(Action&& action, std::string_view className,
                                         TextView message) {
  const std::optional<CaughtFailure> caught = CatchFailure(action);
  if (!caught) return ::testing::AssertionFailure() << "raised nothing, expected " << className;
  if (caught->className != className || caught->message != message) {
    return ::testing::AssertionFailure()
           << "raised " << caught->className << " \"" << Utf8(caught->message) << "\", expected "
           << className << " \"" << Utf8(message) << "\"";
  }
  return ::testing::AssertionSuccess();
}

// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kelmora-unit-" + std::to_string(ticks) + "-" + std::to_string(random()) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  std::filesystem::path WriteFile(const std::string& name, const Bytes& bytes) const {
    std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write test fixture " + file.string());
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline Bytes ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Text TextOf(const std::filesystem::path& path) {
  return path.u16string();
}

}  // namespace kelmora::test
