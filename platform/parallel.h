#pragma once

#include <functional>

namespace kelmora::platform {

// Runs part(0) and part(1) side by side where the system has a second core
// for them, and otherwise one after the other; both have run when it
// returns. The parts must not raise: they fill memory that is already there.
void RunTwoParts(const std::function<void(int part)>& part) noexcept;

}  // namespace kelmora::platform
