#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/text.h"

namespace kelmora {

// The share of the input read, as one line that is written over in place on
// standard error ("Gelesen: 42 %"). Nothing shows during the first second, so
// that quick runs leave no trace; after that the line is rewritten a few
// times a second, and Erase() blanks it before a result or failure line.
class ProgressDisplay {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietStart = std::chrono::seconds(1);
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);

  // write takes text as it is to go out, CR included; an empty function
  // turns the display off (standard error is no terminal or console).
  explicit ProgressDisplay(std::function<void(TextView)> write);

  // The run's input of total bytes starts being read at start.
  void Start(std::int64_t total, Clock::time_point start);
  void Update(std::int64_t done, Clock::time_point now);
  void Erase();

 private:
  std::function<void(TextView)> write_;
  std::int64_t total_ = 0;
  Clock::time_point start_{};
  Clock::time_point shownAt_{};
  std::size_t shownWidth_ = 0;  // 0 while nothing is on the line
};

}  // namespace kelmora
