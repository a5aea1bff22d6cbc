#pragma once

// The metadata beyond owner and mode that only some systems keep and that each
// reads in its own way: one implementation per system, chosen by the build.

#include <string>

namespace kelmora::platform::posix {

// Gives the replacement the old file's ACL. 0 when done or when the old file's
// file system has none; ENOTSUP where it cannot be carried; else the errno.
int CarryAcl(int old, int replacement);

// Gives the replacement the old file's extended attributes other than the
// ACL. 0 when done or when there are none; else the errno of the failed step.
int CarryExtendedAttributes(int old, int replacement);

// The file's capabilities (security.capability), which the kernel drops
// whenever the file is written; empty when it has none or they cannot be read.
std::string ReadCapabilities(int fd);

// Gives them back after a write, where this user may set them; a user who may
// not could not have kept them either way.
void RestoreCapabilities(int fd, const std::string& capabilities);

}  // namespace kelmora::platform::posix
