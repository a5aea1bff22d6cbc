#pragma once

#include <cstdint>

namespace kelmora::platform::posix {

// Takes size bytes on the disk for the regular file output, from its start,
// without changing what it holds: a full disk or a file-size limit then
// fails here, before any old byte is overwritten. A reservation that fails
// part of the way leaves the file at its old size. Returns 0 or the errno.
int ReserveSpace(int output, std::uint64_t size);

}  // namespace kelmora::platform::posix
