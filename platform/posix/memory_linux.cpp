#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

// Buffers from a large page on are mappings of their own, aligned to large
// pages and advised to use them, so that no small page, each a fault of its
// own, sits at either end. Smaller ones are heap blocks.
//
// Within a buffer reuse, the mapping of the last large buffer given back to
// it is kept, pages and all, for the next large buffer asked of it: the
// encoder frees one form of the data right before it asks for the next,
// which would otherwise be faulted in afresh. The reuse belongs to one
// encoding, so nothing here is shared between threads.
// Whatever the kept mapping cannot serve, a fresh mapping does, after the
// kept one is gone, and a small request gives it back first: a request then
// succeeds or fails as if nothing had been kept.
namespace kelmora::platform {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t PageSize() noexcept {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

bool IsMapping(std::size_t size) noexcept {
  return size >= kLargePage;
}

std::size_t MappedLength(std::size_t size) noexcept {
  return (size + PageSize() - 1) / PageSize() * PageSize();
}

void* MapFresh(std::size_t length) noexcept {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  // A reservation one large page longer, trimmed to an aligned start. Where
  // the address space is too short for that, an exact mapping, as the heap
  // would make.
  const std::size_t slack = kLargePage - PageSize();
  void* block = mmap(nullptr, length + slack, kProtection, kFlags, -1, 0);
  if (block != MAP_FAILED) {
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t head = (kLargePage - start % kLargePage) % kLargePage;
    auto* aligned = static_cast<std::uint8_t*>(block) + head;
    if (head > 0) munmap(block, head);
    if (slack > head) munmap(aligned + length, slack - head);
    block = aligned;
  } else {
    block = mmap(nullptr, length, kProtection, kFlags, -1, 0);
    if (block == MAP_FAILED) return nullptr;
  }
  // A kernel without transparent huge pages refuses; the mapping works as is.
  static_cast<void>(madvise(block, length, MADV_HUGEPAGE));
  return block;
}

struct Mapping {
  void* block = nullptr;
  std::size_t length = 0;
};

void Unmap(const Mapping& mapping) noexcept {
  if (mapping.block != nullptr) munmap(mapping.block, mapping.length);
}

// The kept mapping made length bytes long, its pages at the start; null
// when that needs more memory than the system gives, mapping then telling
// what is left of it.
void* Reuse(Mapping& mapping, std::size_t length) noexcept {
  auto* start = static_cast<std::uint8_t*>(mapping.block);
  if (length <= mapping.length) {
    if (length < mapping.length) munmap(start + length, mapping.length - length);
    return start;
  }
  // The part beyond the last whole large page lies on small pages, and the
  // growth beyond it would too: it goes, so that the growth starts on a
  // large page boundary.
  if (reinterpret_cast<std::uintptr_t>(start) % kLargePage == 0 && mapping.length > kLargePage) {
    const std::size_t whole = mapping.length / kLargePage * kLargePage;
    if (whole < mapping.length) munmap(start + whole, mapping.length - whole);
    mapping.length = whole;
  }
  // Grown where it lies, or its pages moved to the start of a fresh mapping.
  if (mremap(start, mapping.length, length, 0) != MAP_FAILED) {
    static_cast<void>(madvise(start, length, MADV_HUGEPAGE));
    return start;
  }
  void* target = MapFresh(length);
  if (target == nullptr) return nullptr;
  void* moved =
      mremap(start, mapping.length, mapping.length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    munmap(target, length);
    return nullptr;
  }
  return moved;
}

void* MapLarge(Mapping reusable, std::size_t length) noexcept {
  if (reusable.block != nullptr) {
    if (void* block = Reuse(reusable, length)) return block;
    Unmap(reusable);
  }
  return MapFresh(length);
}

}  // namespace

BufferReuse::~BufferReuse() {
  Unmap(Mapping{keptBlock_, keptLength_});
}

void* ResizeBuffer(void* block, std::size_t size, std::size_t newSize,
                   BufferReuse* reuse) noexcept {
  // Takes the kept mapping out of the reuse (none without one).
  const auto takeKept = [reuse]() noexcept {
    Mapping taken;
    if (reuse != nullptr) {
      taken = Mapping{reuse->keptBlock_, reuse->keptLength_};
      reuse->keptBlock_ = nullptr;
      reuse->keptLength_ = 0;
    }
    return taken;
  };
  // Gives the kept mapping back to the system; false when none was kept, so
  // that a request that failed beside it is worth another try.
  const auto releasedKept = [&takeKept]() noexcept {
    const Mapping released = takeKept();
    Unmap(released);
    return released.block != nullptr;
  };
  // A small buffer asked for while a mapping is kept: the large one it was
  // kept for is not coming, so the mapping goes first.
  const auto resizeHeapBlock = [&releasedKept](void* heapBlock, std::size_t heapSize) noexcept {
    static_cast<void>(releasedKept());
    return std::realloc(heapBlock, heapSize);
  };

  const bool mapped = block != nullptr && IsMapping(size);
  if (!IsMapping(newSize)) {
    if (!mapped) return resizeHeapBlock(block, newSize);
    void* shrunk = resizeHeapBlock(nullptr, newSize);
    if (shrunk == nullptr) return nullptr;
    std::memcpy(shrunk, block, newSize);
    munmap(block, MappedLength(size));
    return shrunk;
  }
  const std::size_t length = MappedLength(newSize);
  if (!mapped) {
    void* grown = MapLarge(takeKept(), length);
    if (grown == nullptr) return nullptr;
    if (block != nullptr) {
      std::memcpy(grown, block, size);
      std::free(block);
    }
    return grown;
  }
  const std::size_t oldLength = MappedLength(size);
  if (length == oldLength) return block;
  // As the heap moves a mapped block: the pages move, nothing is copied.
  void* moved = mremap(block, oldLength, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED && releasedKept()) {
    moved = mremap(block, oldLength, length, MREMAP_MAYMOVE);
  }
  if (moved == MAP_FAILED) return nullptr;
  if (length > oldLength) static_cast<void>(madvise(moved, length, MADV_HUGEPAGE));
  return moved;
}

void FreeBuffer(void* block, std::size_t size, BufferReuse* reuse) noexcept {
  if (block == nullptr) return;
  if (!IsMapping(size)) {
    std::free(block);
    return;
  }
  if (reuse == nullptr) {
    munmap(block, MappedLength(size));
    return;
  }
  Unmap(Mapping{reuse->keptBlock_, reuse->keptLength_});
  reuse->keptBlock_ = block;
  reuse->keptLength_ = MappedLength(size);
}

}  // namespace kelmora::platform
