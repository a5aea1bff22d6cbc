#include "app/decoder/progress_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelmora {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressDisplay::Clock;

// What reached the terminal, one entry per write.
struct Screen {
  std::vector<std::u16string> writes;
  ProgressDisplay Display() {
    return ProgressDisplay([this](TextView text) { writes.emplace_back(text); });
  }
};

TEST(ProgressDisplayTest, ShowsAfterASecondEveryQuarterAndErasesItsWholeLine) {
  Screen screen;
  ProgressDisplay progress = screen.Display();
  const Clock::time_point start{};
  progress.Start(1000, start);
  progress.Update(50, start + 900ms);     // quiet start
  progress.Update(70, start + 1000ms);    // shown
  progress.Update(80, start + 1100ms);    // too soon
  progress.Update(1000, start + 1250ms);  // shown
  progress.Erase();
  progress.Erase();  // nothing left to erase
  // The blank covers the widest line shown, "Gelesen: 100 %".
  const std::vector<std::u16string> expected = {u"\rGelesen: 7 %", u"\rGelesen: 100 %",
                                                u"\r" + std::u16string(14, u' ') + u"\r"};
  EXPECT_EQ(expected, screen.writes);
}

TEST(ProgressDisplayTest, QuickRunsAndEmptyInputsLeaveNoTrace) {
  Screen screen;
  ProgressDisplay quick = screen.Display();
  quick.Start(1000, Clock::time_point{});
  quick.Update(1000, Clock::time_point{} + 999ms);
  quick.Erase();
  ProgressDisplay empty = screen.Display();
  empty.Start(0, Clock::time_point{});
  empty.Update(0, Clock::time_point{} + 5s);
  empty.Erase();
  EXPECT_TRUE(screen.writes.empty());

  ProgressDisplay off(nullptr);
  off.Start(1000, Clock::time_point{});
  off.Update(500, Clock::time_point{} + 5s);
  off.Erase();
}

}  // namespace
}  // namespace kelmora
