#include "app/decoder/progress_display.h"

#include <algorithm>
#include <utility>

namespace kelmora {

ProgressDisplay::ProgressDisplay(std::function<void(TextView)> write) : write_(std::move(write)) {}

void ProgressDisplay::Start(std::int64_t total, Clock::time_point start) {
  total_ = total;
  start_ = start;
}

void ProgressDisplay::Update(std::int64_t done, Clock::time_point now) {
  if (!write_ || total_ <= 0 || now - start_ < kQuietStart) return;
  if (shownWidth_ > 0 && now - shownAt_ < kInterval) return;
  const std::int64_t percent = done >= total_ ? 100 : done * 100 / total_;
  Text line = u"\rGelesen: ";
  line += DecimalText(percent);
  line += u" %";
  const std::size_t width = line.size() - 1;
  // A shorter line than the last one must cover all of it.
  if (width < shownWidth_) line.append(shownWidth_ - width, u' ');
  write_(line);
  shownWidth_ = std::max(shownWidth_, width);
  shownAt_ = now;
}

void ProgressDisplay::Erase() {
  if (shownWidth_ == 0) return;
  Text blank(shownWidth_ + 2, u' ');
  blank.front() = u'\r';
  blank.back() = u'\r';
  write_(blank);
  shownWidth_ = 0;
}

}  // namespace kelmora
