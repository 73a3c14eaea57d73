// The Windows half of ReplacementFile: the new file made beside its target to go
// with its handle, given the target's name in one step, and the turns two
// replacements take.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/io_error.h"
#include "storage/replacement_file.h"
#include "storage/replacement_name.h"
#include "storage/windows_io.h"
#include "storage/windows_names.h"

extern "C" NTSTATUS NTAPI NtSetInformationFile(HANDLE file, PIO_STATUS_BLOCK done,
                                               PVOID information, ULONG size,
                                               FILE_INFORMATION_CLASS kind);

namespace welinor {

namespace {

// The name of the new file beside `path`, within both limits whatever the file
// system, so that it fits where the target's name fits.
std::string TemporaryPath(const std::string& path, std::uint32_t random) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + ReplacementName(std::string_view(path).substr(start), random,
                                                 {.bytes = 255, .utf16Units = 255});
}

// The name the system's own calls take: "\\??\\" and the whole path.
std::wstring NtPath(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD got = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (got == 0 || got >= length) return {};
  full.resize(got);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
    return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Gives the open file the name `to` too, in place of a file there where `replace`
// says so, in one step. False, with the system's code as the last error, where the
// file system has no second names.
bool LinkOver(HANDLE handle, const std::wstring& to, bool replace) {
  const std::wstring name = NtPath(to);
  if (name.empty()) return false;
  // FILE_LINK_INFORMATION, which winternl.h leaves out.
  struct LinkInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
  };
  std::vector<unsigned char> buffer(sizeof(LinkInformation) + name.size() * sizeof(WCHAR));
  auto* link = reinterpret_cast<LinkInformation*>(buffer.data());
  link->ReplaceIfExists = replace ? TRUE : FALSE;
  link->RootDirectory = nullptr;
  link->FileNameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
  std::copy(name.begin(), name.end(), link->FileName);
  IO_STATUS_BLOCK done{};
  constexpr auto FileLinkInformation = static_cast<FILE_INFORMATION_CLASS>(11);
  const NTSTATUS status = ::NtSetInformationFile(
      handle, &done, buffer.data(), static_cast<ULONG>(buffer.size()), FileLinkInformation);
  if (status >= 0) return true;
  ::SetLastError(::RtlNtStatusToDosError(status));
  return false;
}

// Where the file system has no second names (FAT, exFAT): keeps the file opened to
// be deleted on close after all, and renames it over `to` through its handle.
bool KeepAndRenameOver(HANDLE handle, const std::wstring& to, bool replace) {
  // FILE_DISPOSITION_INFO_EX, Windows 10 1709 and later: clears the delete on close
  // that the file was opened with.
  struct DispositionEx {
    ULONG Flags;
  };
  constexpr ULONG DoNotDelete = 0x0, OnClose = 0x8;
  DispositionEx keep{DoNotDelete | OnClose};
  constexpr auto FileDispositionInfoExClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  if (!::SetFileInformationByHandle(handle, FileDispositionInfoExClass, &keep, sizeof keep))
    return false;
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(WCHAR));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(WCHAR));
  std::copy(to.begin(), to.end(), rename->FileName);
  if (::SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size())))
    return true;
  const DWORD error = ::GetLastError();
  // Not moved: gone with its handle again.
  DispositionEx remove{0x1 | OnClose};
  ::SetFileInformationByHandle(handle, FileDispositionInfoExClass, &remove, sizeof remove);
  ::SetLastError(error);
  return false;
}

// A turn at replacing one file (by its volume and file index), held while alive.
// Without a file to name it after, the turn is always taken.
class Turn {
 public:
  // Failures name `target`.
  Turn(const ReplacementFile::Identity* file, std::chrono::milliseconds limit,
       const std::function<void()>& stillWaiting, const std::string& target) {
    if (file == nullptr) {
      taken_ = true;
      return;
    }
    const std::wstring name = L"welinor-replacement-" + std::to_wstring(file->device) + L"-" +
                              std::to_wstring(file->file);
    // Across the sessions of the machine where this user may, else within its own.
    mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
    if (mutex_ == nullptr) mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (mutex_ == nullptr) ThrowLastError(target);
    const auto wait = [&](std::chrono::milliseconds time) {
      const DWORD result = ::WaitForSingleObject(mutex_, static_cast<DWORD>(time.count()));
      // Abandoned: its holder ended within its turn, and the turn passes on.
      return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    };
    const std::chrono::milliseconds second(1000);
    taken_ = wait(std::min(limit, second));
    if (!taken_ && limit > second) {
      if (stillWaiting) stillWaiting();
      taken_ = wait(limit - second);
    }
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (mutex_ == nullptr) return;
    if (taken_) ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  bool Taken() const { return taken_; }
  // Hands the taken turn's mutex over, to be released with ReleaseMutex on this thread.
  HANDLE Keep() { return taken_ ? std::exchange(mutex_, nullptr) : nullptr; }

 private:
  HANDLE mutex_ = nullptr;
  bool taken_ = false;
};

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target, Target kind, Other other)
    : target_(target), replaced_(target) {
  RefuseWindowsName(target, kind == Target::MustExist ? NameUse::Replace : NameUse::New);
  const std::wstring wide = WidePath(replaced_, target_);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      other == Other::Refuse)
    FailNotRegular(target_);
  // Opened as OpenReadWrite opens a file, so refused where it would be.
  const HANDLE existing = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareMode,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    current_ = NativeFile(existing, target_);
    // Unlike on POSIX no device is written in place: the name may stand for a
    // device that a file of the same name in a folder would never reach.
    if (::GetFileType(existing) != FILE_TYPE_DISK) FailNotRegular(target_);
    existed_ = true;
    identity_ = IdentityOf(existing);
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND || kind == Target::MustExist) {
    ThrowCode(error, target_);
  }

  std::random_device random;
  DWORD error = ERROR_FILE_EXISTS;
  const auto create = [&](const std::string& candidate) {
    // Shared with nobody: no other program has any business with it. Made to go
    // with its handle, however the process ends: its name never outlives it.
    const HANDLE handle = ::CreateFileW(
        WidePath(candidate, target_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temporary_ = candidate;
      file_ = NativeFile(handle, target_);
      pending_ = true;
      return true;
    }
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ThrowCode(error, target_);
    return false;
  };
  if (!TakeNameBeside(
          [&](unsigned) { return TemporaryPath(replaced_, static_cast<std::uint32_t>(random())); },
          create))
    ThrowCode(error, target_);
}

void RemoveUnfinishedFilesOnSignals() {}

FileStamp ReplacementFile::StampOfPlaced(const FileIdentity& made) const {
  FileStamp stamp{made, 0};
  const HANDLE placed = ::CreateFileW(WidePath(replaced_, target_).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (placed == INVALID_HANDLE_VALUE) return stamp;
  FileStamp found;
  if (StampOf(placed, found) && found.identity.device == made.device &&
      found.identity.file == made.file)
    stamp = found;
  ::CloseHandle(placed);
  return stamp;
}

void ReplacementFile::HoldTurn() {
  if (turn_ != nullptr) return;
  Turn turn(existed_ ? &identity_ : nullptr, waitLimit_, stillWaiting_, target_);
  if (!turn.Taken()) FailHeld();
  turn_ = turn.Keep();
}

// Opening the target for writing and making the new file beside it showed already
// what the system allows.
void ReplacementFile::TakeTurn() { HoldTurn(); }

void ReplacementFile::LetTurnGo() noexcept {
  if (turn_ == nullptr) return;
  ::ReleaseMutex(turn_);
  ::CloseHandle(std::exchange(turn_, nullptr));
}

// The new file goes with its handle, which Discard has closed.
void ReplacementFile::RemoveTemporary() noexcept {}

void ReplacementFile::PutInPlace() {
  const std::wstring to = WidePath(replaced_, target_);
  // Two replacements of one file take turns from the check to the move, so the
  // second sees the first one's file. A file held open cannot be replaced on every
  // Windows, so the turn is a mutex named after the file, not a lock on it.
  HoldTurn();
  struct TurnEnd {
    ReplacementFile* replacement;
    ~TurnEnd() { replacement->LetTurnGo(); }
  } const end{this};
  // The target as it is now against the target as it was opened; the check opens it anew.
  current_ = NativeFile();
  const HANDLE now = ::CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES, ShareMode, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (now != INVALID_HANDLE_VALUE) {
    const Identity found = IdentityOf(now);
    ::CloseHandle(now);
    if (!existed_ || !(found == identity_)) FailChanged();
  } else if (const DWORD error = ::GetLastError(); error == ERROR_SHARING_VIOLATION) {
    // Another program holds the target in a way that keeps it from being replaced.
    ThrowCode(error, target_);
  } else if (existed_ || ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    FailChanged();
  }
  // The new file takes the old one's attributes (hidden, archive and so on), as
  // they are now, through its handle.
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(file_.handle_, FileBasicInfo, &basic, sizeof basic))
      ThrowLastError(target_);
  }
  // The new file gets the target's name as a second name, in place of the old file,
  // in one step; its own name still goes when the handle closes. Not ReplaceFileW:
  // under wine it leaves files of its own behind when it fails. A file that appeared
  // at a new target's name meanwhile is not replaced.
  if (!LinkOver(file_.handle_, to, existed_)) {
    const DWORD error = ::GetLastError();
    const bool noLinks = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                         error == ERROR_INVALID_PARAMETER;
    if (!noLinks || !KeepAndRenameOver(file_.handle_, to, existed_)) {
      const DWORD failed = noLinks ? ::GetLastError() : error;
      if (!existed_ && (failed == ERROR_ALREADY_EXISTS || failed == ERROR_FILE_EXISTS))
        FailChanged();
      // A file another program holds open is not replaced, even where it shares
      // deletion; one that nobody holds lets an opener in that shares nothing.
      if (existed_ && failed == ERROR_ACCESS_DENIED) {
        const HANDLE probe = ::CreateFileW(to.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
          ::CloseHandle(probe);
        } else if (::GetLastError() == ERROR_SHARING_VIOLATION) {
          throw IoError(IoErrorKind::AccessDenied,
                        std::error_code(static_cast<int>(failed), std::system_category()),
                        "another program has it open, so it cannot be replaced; left as it is, "
                        "and nothing was written",
                        target_);
        }
      }
      ThrowCode(failed, target_);
    }
  }
  // In place, and forced to disk before; closing takes the temporary name with it.
  ::FlushFileBuffers(file_.handle_);
  file_ = NativeFile();
}

}  // namespace welinor
