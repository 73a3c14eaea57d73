// What a replacement does alike on every platform; the rest is in
// replacement_file_posix.cpp and replacement_file_windows.cpp.

#include "storage/replacement_file.h"

#include <utility>

#include "storage/io_error.h"
#include "storage/side_thread.h"

namespace welinor {

ReplacementFile::~ReplacementFile() {
  Discard();
#ifdef _WIN32
  LetTurnGo();
#endif
}

void ReplacementFile::Discard() noexcept {
  if (!pending_) return;
  file_ = NativeFile();
  RemoveTemporary();
  temporary_.clear();
  pending_ = false;
}

void ReplacementFile::WaitForTurn(std::chrono::milliseconds limit,
                                  std::function<void()> stillWaiting) {
  waitLimit_ = limit;
  stillWaiting_ = std::move(stillWaiting);
}

void ReplacementFile::Commit() {
  if (!pending_) {
    // Written in place, or committed already.
    if (file_.IsOpen()) placed_ = file_.Stamp();
    file_.Commit();
    return;
  }
  const FileIdentity made = file_.Identity();
  {
    // The replaced file's pages are dropped from the cache while the disk takes the
    // new file: freeing them costs about as long as the sync waits, and the old file
    // goes once the new one is renamed over it. The old file itself is unchanged.
    SideThread dropper;
    if (existed_ && current_.IsOpen())
      dropper.Start([this](std::stop_token) { current_.DropCachedPages(); });
    file_.Sync();
  }
  PutInPlace();
  temporary_.clear();
  pending_ = false;
  placed_ = StampOfPlaced(made);
}

void ReplacementFile::FailNotRegular(const std::string& path) {
  throw ReplacementRefused("not a regular file, so it cannot be replaced", path);
}

void ReplacementFile::WriteInPlace(Other other) {
  if (other == Other::Refuse) FailNotRegular(target_);
  file_ = std::move(current_);
}

void ReplacementFile::FailHeld() const { throw ReplacementRefused(HeldByAnother, target_); }

void ReplacementFile::FailChanged() const { throw ReplacementRefused(ChangedMeanwhile, target_); }

}  // namespace welinor
