#pragma once

#include <functional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

namespace welinor {

// The processors this process may run on (its affinity, as `taskset` or a job's
// limits set it), at least 1.
int UsableProcessors();

// A thread beside the calling one, the only way this code starts one: it is asked
// to stop and joined when this object goes, so it never outlives what it works on.
class SideThread {
 public:
  // Runs `work` on the new thread with the token that asks it to stop; false, and
  // nothing run, when the system has no thread to give.
  bool Start(std::function<void(std::stop_token)> work) {
    try {
      thread_ = std::jthread(std::move(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }
  void RequestStop() { thread_.request_stop(); }

 private:
  std::jthread thread_;
};

}  // namespace welinor
