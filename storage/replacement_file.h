#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "storage/native_file.h"

namespace welinor {

// A new file that takes the place of `target` only when Commit succeeds. It is
// written where the system allows without a name (on Linux), else under a
// temporary name in the target's folder (on Windows marked to go when closed),
// forced to disk and then put in the target's place whole, so that the target is
// at every moment either the old file or the whole new one. Dropped before Commit,
// or the process ended, the new file goes and the target is as it was (a named one
// on POSIX also on the signals RemoveUnfinishedFilesOnSignals handles). A target
// that exists must be one that OpenReadWrite could open; the new file takes what
// it has at the moment of the replacement: its permissions, group, access control
// list and extended attributes (on Windows its attributes) and, where the system
// allows, its owner. Where the owner or group cannot be carried over and someone
// would lose access by it, Commit refuses. On POSIX a symbolic link is followed by
// the system when the target is opened, so its checks on links apply; the file
// opened is the one replaced, and the link stays. Commit gives up, leaving the
// target alone, when another program has replaced, changed or made the target
// since it was opened; two replacements of one file by this layer take turns there.
// Every failure, and both files, are named by the target as the caller named it.
class ReplacementFile {
 public:
  enum class Target { MayBeNew, MustExist };
  // A target that is no regular file (a device, a pipe, a folder) cannot be
  // replaced without ceasing to be what it is: either refuse it, or open it and
  // write into it in place. Windows refuses every device and pipe either way,
  // and a name it gives to a device or would change (WindowsNameRefusal) before
  // opening it.
  enum class Other { Refuse, WriteInPlace };

  explicit ReplacementFile(const std::string& target, Target kind = Target::MayBeNew,
                           Other other = Other::Refuse);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // The target as it was opened, for reading; not open when the target is new or
  // written in place.
  NativeFile& Current() { return current_; }
  // The new file, or the target itself when it is written in place.
  NativeFile& File() { return file_; }
  const NativeFile& File() const { return file_; }
  void Commit();
  // After Commit: the new file as it is in its place, the replacement's own changes
  // (name, mode, owner) made. Should another file be at the name by then, the new
  // file's stamp with no last change, which matches no file's.
  const FileStamp& Placed() const { return placed_; }
  // Files beside the target named as new files of this class are, which were left as
  // they are when it was opened, each with why: what the caller may tell the user.
  // Such a file is removed then when a killed replacement left it: marked as this
  // class's, made by this user, last written over a minute ago and locked by no one
  // (POSIX only; on Windows a new file never outlives its process).
  const std::vector<std::string>& LeftBeside() const { return leftBeside_; }
  // How long Commit waits for its turn while another program holds a lock on the
  // target, a record lock included (on Windows, another replacement of it), and what
  // it calls once the wait
  // has lasted a second. Then it gives up, leaving the target alone. Zero: no wait.
  void WaitForTurn(std::chrono::milliseconds limit, std::function<void()> stillWaiting = {});
  // Takes now the turn Commit would take, waiting as WaitForTurn says, and keeps it
  // until Commit or the object goes, so that no other replacement of the target by
  // this layer comes in between; Commit looks again for another program's record
  // lock. Refuses too a target, or a folder, that the system says this user may not
  // write. Failures are Commit's own, the target left alone. On Windows the turn
  // belongs to the thread that takes it, which must be the one that commits.
  void TakeTurn();

  // Throws what a target that is no regular file is refused with, naming `path`.
  [[noreturn]] static void FailNotRegular(const std::string& path);

  using Identity = FileIdentity;

 private:
  [[noreturn]] void FailChanged() const;
  // The opened target, which is no regular file, becomes the file written.
  void WriteInPlace(Other other);
  [[noreturn]] void FailHeld() const;
  // The turn of TakeTurn without its check of permissions; taken again, it is kept.
  void HoldTurn();
  // Checks that the target is as it was opened and puts the new file in its place.
  void PutInPlace();
  // What is at the replaced name now, where it is the file `made`.
  FileStamp StampOfPlaced(const FileIdentity& made) const;
  void RemoveTemporary() noexcept;
  void Discard() noexcept;

  std::string target_;     // as the caller named it
  std::string replaced_;   // the name replaced: in folder_ on POSIX, a whole path on Windows
  std::string temporary_;  // the same for the new file; empty while it has no name
  bool pending_ = false;   // a new file not yet in place
  int unfinished_ = -1;    // POSIX: where a signal handler finds its name
  bool existed_ = false;
  Identity identity_;
  FileStamp placed_;
  std::chrono::milliseconds waitLimit_{5000};
  std::function<void()> stillWaiting_;
  std::vector<std::string> leftBeside_;
#ifdef _WIN32
  void* turn_ = nullptr;  // the mutex of the turn, while this replacement holds it
  void LetTurnGo() noexcept;
#endif
  NativeFile folder_;  // POSIX: the folder of the replaced file
  NativeFile current_;
  NativeFile file_;
};

// Makes SIGINT, SIGTERM, SIGHUP and SIGXFSZ, where they would end the process,
// first remove a new file of ReplacementFile that has a name and is not yet in
// place, and then end the process as they would have. Does nothing on Windows.
void RemoveUnfinishedFilesOnSignals();

}  // namespace welinor
