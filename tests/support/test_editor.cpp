// A text editor for tests of welinor-cli edit, the same on both systems. Its
// arguments are actions, done in order, and last the file to edit:
//   set N TEXT   line N (from 1) becomes TEXT      delete N   line N goes
//   append TEXT  a line more at the end            wait MS    sleeps
//   exit N       ends with status N at once        note PATH  writes the file's name to PATH
//   touch PATH   adds a byte to another file       die        cuts the file and is killed
//   until PATH   waits until PATH exists          save       writes the lines now

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path file = argv[argc - 1];
  std::string text = ReadAll(file);
  const bool crlf = text.find("\r\n") != std::string::npos;
  const std::string end = crlf ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  bool changed = false;
  const auto save = [&] {
    std::string out;
    for (const std::string& line : lines) out += line + end;
    WriteAll(file, out);
  };
  for (int i = 1; i < argc - 1; ++i) {
    const std::string action = argv[i];
    const auto next = [&] { return i + 1 < argc - 1 ? std::string(argv[++i]) : std::string(); };
    if (action == "set") {
      const std::size_t line = std::stoul(next()) - 1;
      if (line >= lines.size()) lines.resize(line + 1);
      lines[line] = next();
      changed = true;
    } else if (action == "delete") {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(std::stoul(next()) - 1));
      changed = true;
    } else if (action == "append") {
      lines.push_back(next());
      changed = true;
    } else if (action == "wait") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(next())));
    } else if (action == "exit") {
      return std::stoi(next());
    } else if (action == "note") {
      WriteAll(next(), file.string());
    } else if (action == "touch") {
      const std::string other = next();
      WriteAll(other, ReadAll(other) + "!");
    } else if (action == "until") {
      const std::string mark = next();
      while (!std::filesystem::exists(mark))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (action == "save") {
      save();
      changed = false;
    } else if (action == "die") {
      WriteAll(file, text.substr(0, text.size() / 2));
#ifdef _WIN32
      ::TerminateProcess(::GetCurrentProcess(), 9);
#else
      std::raise(SIGKILL);
#endif
    } else {
      std::fprintf(stderr, "test editor: unknown action %s\n", action.c_str());
      return 2;
    }
  }
  if (changed) save();
  return 0;
}
