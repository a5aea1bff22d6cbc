#pragma once

#include <functional>

#include "app/common/console_lines.h"

namespace kelmora {

// A program's whole run: work writes its lines to the console it is given and
// returns the exit status, and whatever the console still buffers goes out
// after it. A failure that escapes work ends the process here with exit
// status 1: the buffered lines go out first, since they were written before
// the failure happened, then the last-resort report on standard error.
int RunGuarded(const std::function<int(ConsoleLines&)>& work);

}  // namespace kelmora
