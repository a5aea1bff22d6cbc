#include "platform/win32/replace_calls.h"

namespace kelmora::platform::win32 {

namespace {

ReplaceCalls current;

}  // namespace

const ReplaceCalls& CurrentReplaceCalls() {
  return current;
}

ReplaceCalls SetReplaceCalls(const ReplaceCalls& calls) {
  const ReplaceCalls before = current;
  current = calls;
  return before;
}

}  // namespace kelmora::platform::win32
