// The plain copy the Windows build's commands are set against under wine: a file to
// standard output in reads of 128 KiB, with ReadFile and WriteFile and nothing else,
// built with the same toolchain. Usage: copy_file.exe FILE > OUT
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: copy_file FILE > OUT\n");
    return 2;
  }
  const HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 1;
  std::vector<char> buffer(128 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return 1;
    if (got == 0) break;
    for (DWORD done = 0; done < got;) {
      DWORD wrote = 0;
      if (!WriteFile(out, buffer.data() + done, got - done, &wrote, nullptr) || wrote == 0)
        return 1;
      done += wrote;
    }
  }
  CloseHandle(in);
  return 0;
}
