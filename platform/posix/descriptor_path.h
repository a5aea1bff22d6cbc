#pragma once

// Paths that name an open descriptor: /dev/stdout, /dev/stderr, /dev/stdin,
// /dev/fd/N and, on Linux, /proc/self/fd/N, /proc/thread-self/fd/N and
// /proc/PID/fd/N. Their link text is only a description of the open file
// ("/srv/log.txt", "pipe:[123]", "/srv/gone.txt (deleted)"): followed as text
// and replaced by a rename, it would cut a log that standard output appends
// to, fail for a pipe, or make a file of that description. Such a path is
// reached through the open file itself instead.

#include <string>

namespace kelmora::platform::posix {

// The open file a descriptor's name stands for, as finding the save's target
// (save_target.h) meets such a name on its walk along a path's links:
// - named false: no descriptor's name on the way (also for a path whose
//   links cannot be followed; finding the save's target reports those).
// - named true, fd >= 0: a new descriptor (close-on-exec) to that open file,
//   which the caller writes to as it is and closes. For a descriptor of this
//   process it is a duplicate of it: writes go where writes to the descriptor
//   go, sharing its position and its O_APPEND, and nothing is cut. For one of
//   another process (Linux) it is the file opened anew through its link;
//   cutFirst then says that the new content replaces the file's (a regular
//   file that process does not append to), for the caller to cut it once the
//   content is whole.
// - named true, fd -1: error holds the errno of a descriptor that cannot be
//   written (EBADF for one that is not open here or open for reading only,
//   ENOENT for another process's that is not open, EACCES, ENXIO).
struct NamedDescriptor {
  bool named = false;
  int fd = -1;
  int error = 0;
  bool cutFirst = false;
};

// The open file that name in folder names when folder is one of the
// system's folders of descriptor names; named false otherwise. folder is
// the path's folder part with its trailing slash, empty for a bare name.
// One implementation per system.
NamedDescriptor OpenDescriptorName(const std::string& folder, const std::string& name);

// The descriptor number that name spells as such folders spell them (decimal,
// no sign, no leading zero), or -1.
int DescriptorNumber(const std::string& name);

// The folder's path with every link and "." or ".." resolved, without a
// trailing slash; empty when it cannot be resolved.
std::string ResolvedFolder(const std::string& folder);

// A duplicate of this process's descriptor number, for writing.
NamedDescriptor DuplicateOwnDescriptor(int number);

}  // namespace kelmora::platform::posix
