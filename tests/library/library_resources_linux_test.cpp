// What the library takes of the process: threads only when asked for, no
// memory for an input whose text could never be held, and what a decoder that
// finds no memory tells.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "library_test_support.h"
#include "tests/build_key.h"

namespace {

std::atomic<int> threadsStarted{0};
std::atomic<int> threadsRunning{0};
std::atomic<int> mostThreadsAtOnce{0};

struct Start {
  void* (*routine)(void*);
  void* argument;
};

// Counts the thread while it runs, beside the others started here.
void* RunCounted(void* start) {
  const Start counted = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  const int running = ++threadsRunning;
  int most = mostThreadsAtOnce;
  while (running > most && !mostThreadsAtOnce.compare_exchange_weak(most, running)) {
  }
  void* result = counted.routine(counted.argument);
  --threadsRunning;
  return result;
}

}  // namespace

// Every thread the process starts, the library's included, is counted on its
// way to the system's pthread_create.
// Its parameters carry the names of the C library's declaration, which a
// definition is held to.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" int pthread_create(pthread_t* __newthread, const pthread_attr_t* __attr,
                              void* (*__start_routine)(void*), void* __arg) noexcept {
  // NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++threadsStarted;
  // A thread's start must not throw: without memory it fails as the system's would.
  auto* const counted = new (std::nothrow) Start{__start_routine, __arg};
  if (counted == nullptr) return EAGAIN;
  const int result = next(__newthread, __attr, RunCounted, counted);
  if (result != 0) delete counted;
  return result;
}

namespace kelmora::test {
namespace {

struct Encoded {
  kelmora_code code;
  Bytes bytes;
  int threadsStarted;
  int mostThreadsAtOnce;  // beside the caller's
};

Encoded Encode(const Bytes& input, const kelmora_encode_options* options) {
  std::uint8_t* output = nullptr;
  std::size_t outputSize = 0;
  const int before = threadsStarted;
  mostThreadsAtOnce = 0;
  const kelmora_code code =
      kelmora_encode(input.data(), input.size(), kBuildKey.data(), KELMORA_KEY_LENGTH, options,
                     &output, &outputSize, nullptr);
  Encoded encoded{code, Bytes(output, output + outputSize), threadsStarted - before,
                  mostThreadsAtOnce};
  kelmora_free(output);
  return encoded;
}

// Large enough that the programs share the work with a second thread.
TEST(LibraryResourcesTest, ThreadsOnlyWhenAskedAndTheSameBytesEither) {
  const Bytes payload = SeededBytes(6 << 20, 11);
  const Bytes expected = FileOf(payload, kBuildKey.data());

  const Encoded byDefault = Encode(payload, nullptr);
  EXPECT_EQ(byDefault.code, KELMORA_OK);
  EXPECT_EQ(byDefault.threadsStarted, 0);
  EXPECT_TRUE(byDefault.bytes == expected);

  kelmora_encode_options options = KELMORA_ENCODE_OPTIONS_INIT;
  EXPECT_EQ(Encode(payload, &options).threadsStarted, 0);
  for (const unsigned threads : {0u, 2u, 64u}) {
    SCOPED_TRACE(threads);
    options.threads = threads;
    const Encoded shared = Encode(payload, &options);
    EXPECT_EQ(shared.code, KELMORA_OK);
    // Never more at once than asked for, the caller's thread counted.
    if (threads > 0) {
      EXPECT_LT(shared.mostThreadsAtOnce, static_cast<int>(threads));
    }
    EXPECT_TRUE(shared.bytes == expected);
  }

  options.size = sizeof options - 1;
  EXPECT_EQ(Encode(payload, &options).code, KELMORA_ERR_ARGUMENT);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t KELMORA_CALL NothingToRead(void* /*context*/, std::uint8_t* /*buffer*/,
                                       std::size_t /*capacity*/) {
  return 0;
}

// The largest payload whose text fits: 528,067,735 groups of three bytes are
// 35,204,515 lines of 60 characters and a last line of ten groups, 61 x
// 35,204,515 + 4 x 10 + 1 (its line feed) = 2,147,475,456 bytes of text.
constexpr std::size_t kLargestPayload = std::size_t{3} * 528'067'735;

// Encodes trailing CR/LF bytes behind a payload of payloadSize zero bytes
// that were never touched, with little address space to spare beyond them;
// ends the process with the code.
[[noreturn]] void EncodeWithLittleMemory(std::size_t payloadSize, std::size_t trailing) {
  const UntouchedBytes input = UntouchedZeros(payloadSize + trailing);
  if (input == nullptr) std::_Exit(100);
  std::memset(input.get() + payloadSize, '\n', trailing);
  const rlim_t limit = AddressSpaceInUse() + 64 * kMiB;
  const rlimit space{limit, limit};
  if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(101);
  std::uint8_t* output = nullptr;
  std::size_t outputSize = 0;
  std::_Exit(kelmora_encode(input.get(), payloadSize + trailing, kBuildKey.data(),
                            KELMORA_KEY_LENGTH, nullptr, &output, &outputSize, nullptr));
}

// A text that could not be held is known from the input's length: the
// answer comes before any memory is taken for it. An input as long whose
// trailing line ends make the payload short enough is taken on (and then
// runs out of the little memory left).
TEST(LibraryResourcesTest, InputWhoseTextCannotBeHeldIsRefusedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EncodeWithLittleMemory(kLargestPayload + 1, 0),
              ::testing::ExitedWithCode(KELMORA_ERR_TOO_LARGE), "");
  EXPECT_EXIT(EncodeWithLittleMemory(kLargestPayload + 1, 2),
              ::testing::ExitedWithCode(KELMORA_ERR_TOO_LARGE), "");
  EXPECT_EXIT(EncodeWithLittleMemory(kLargestPayload, 2),
              ::testing::ExitedWithCode(KELMORA_ERR_OUT_OF_MEMORY), "");
}

// Makes a decoder once the heap has nothing left to give; ends the process
// with the code, or with 102 where the decoder or the failure's line is not
// what a caller is told.
[[noreturn]] void NewDecoderWithoutMemory(bool comparing) {
  const rlim_t limit = AddressSpaceInUse() + kMiB;
  const rlimit space{limit, limit};
  if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(101);
  // What the heap still holds is taken too: large pieces first, then every
  // small size, since the allocator keeps freed small blocks by their size.
  std::vector<std::size_t> pieces;
  for (std::size_t piece = std::size_t{1} << 20; piece > 1024; piece /= 2) pieces.push_back(piece);
  for (std::size_t piece = 1024; piece > 0; piece -= 8) pieces.push_back(piece);
  // Each block holds the one before, so that no allocation can be left out.
  void* taken = nullptr;
  for (const std::size_t piece : pieces) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): left to the process's end
    while (void* block = std::malloc(std::max(piece, sizeof(void*)))) {
      std::memcpy(block, &taken, sizeof taken);
      taken = block;
    }
  }
  kelmora_decoder* decoder = nullptr;
  kelmora_failure failure = KELMORA_FAILURE_INIT;
  const kelmora_code code =
      comparing ? kelmora_decoder_new_comparing(&decoder, kBuildKey.data(), KELMORA_KEY_LENGTH,
                                                NothingToRead, nullptr, &failure)
                : kelmora_decoder_new(&decoder, kBuildKey.data(), KELMORA_KEY_LENGTH, nullptr,
                                      nullptr, &failure);
  if (decoder != nullptr || failure.code != code ||
      std::strcmp(failure.text, "EOutOfMemory: Zu wenig Arbeitsspeicher") != 0) {
    std::_Exit(102);
  }
  std::_Exit(code);
}

// A decoder that cannot be made says why: too little memory.
TEST(LibraryResourcesTest, DecoderWithoutMemoryIsRefusedWithItsReason) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory leaves no address space to limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(NewDecoderWithoutMemory(false), ::testing::ExitedWithCode(KELMORA_ERR_OUT_OF_MEMORY),
              "");
  EXPECT_EXIT(NewDecoderWithoutMemory(true), ::testing::ExitedWithCode(KELMORA_ERR_OUT_OF_MEMORY),
              "");
}

}  // namespace
}  // namespace kelmora::test
