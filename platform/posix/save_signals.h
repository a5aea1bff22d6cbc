#pragma once

// sigset_t is POSIX's; <csignal> promises only what C++ declares.
#include <signal.h>  // NOLINT(modernize-deprecated-headers)

#include <string>

namespace kelmora::platform::posix {

// Signals that would end the process while a save is under way. Only those
// still at their default action are touched: a signal the user's shell or
// nohup left ignored stays ignored, one the program handles stays handled.
// SIGKILL and SIGSTOP cannot be caught; a SIGKILL leaves the new file behind.
class SaveSignals {
 public:
  SaveSignals();
  ~SaveSignals();
  SaveSignals(const SaveSignals&) = delete;
  SaveSignals& operator=(const SaveSignals&) = delete;

  // From now on a signal that ends the process first removes path.
  void RemoveOnSignal(const std::string& path);
  // path is no longer the save's to remove (renamed into place or deleted).
  void ForgetFile();

  // Holds back the asynchronous ones while the output is overwritten in
  // place, where an interrupted write would leave it half old, half new; they
  // arrive once Release is called. Faults of the program itself still end it.
  // Returns false when they were held already; that hold's Release frees them.
  bool Hold();
  void Release();

  // Holds them for a scope, unless they are held already.
  class Held {
   public:
    explicit Held(SaveSignals& signals) : signals_(signals), took_(signals.Hold()) {}
    ~Held() {
      if (took_) signals_.Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    SaveSignals& signals_;
    bool took_;
  };

 private:
  bool installed_ = false;
  bool hasFile_ = false;
  bool held_ = false;
  sigset_t atDefault_{};
  sigset_t previousMask_{};
};

}  // namespace kelmora::platform::posix
