// Separate decoders in separate threads at once: each keeps its own file,
// key and state.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "library_test_support.h"
#include "tests/build_key.h"

namespace kelmora::test {
namespace {

// Each thread its own file, key and decoder, fed in small pieces so that the
// two runs overlap.
TEST(LibraryThreadTest, DecodersInSeparateThreadsKeepApart) {
  Key otherKey{};
  for (std::size_t i = 0; i < otherKey.size(); ++i) otherKey[i] = static_cast<std::uint8_t>(7 * i);
  const Bytes payloads[] = {SeededBytes(150000, 4), SeededBytes(120000, 5)};
  const std::uint8_t* keys[] = {kBuildKey.data(), otherKey.data()};
  Decoded results[2];
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        results[t] = DecodeWithLibrary(FileOf(payloads[t], keys[t]), keys[t], 7 + t);
        if (results[t].code != KELMORA_OK || results[t].payload != payloads[t]) return;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(results[t].code, KELMORA_OK) << Describe(results[t].failure);
    EXPECT_EQ(results[t].payload, payloads[t]) << "thread " << t;
  }
}

}  // namespace
}  // namespace kelmora::test
