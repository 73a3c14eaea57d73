/*
 * Counts the processors set in the process's affinity mask, or else asks the standard library.
 */
#include <windows.h>

#include <bit>
#include <thread>

#include "storage/side_thread.h"

namespace welinor {

int UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  // The mask reads 0 when the process's threads span several processor groups.
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace welinor
