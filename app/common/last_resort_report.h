#pragma once

#include <cstdint>

#include "base/text.h"
#include "core/exceptions.h"

namespace kelmora {

// The report for a failure that escaped the run's handler:
// "Exception <kind> in Modul <module> bei <offset>." CR LF "<message>", with a
// period added to a message that lacks one, at most 1024 characters.
Text FormatLastResortReport(const char* className, TextView moduleFileName, std::uint32_t offset,
                            TextView message);

}  // namespace kelmora
