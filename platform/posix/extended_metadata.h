#pragma once

// The metadata beyond owner and mode that only some systems keep and that each
// reads in its own way: one implementation per system, chosen by the build.

namespace kelmora::platform::posix {

// Gives the replacement the old file's ACL. 0 when done or when the old file's
// file system has none; ENOTSUP where it cannot be carried; else the errno.
int CarryAcl(int old, int replacement);

// Gives the replacement the old file's extended attributes other than the
// ACL. 0 when done or when there are none; else the errno of the failed step.
int CarryExtendedAttributes(int old, int replacement);

}  // namespace kelmora::platform::posix
