#include "cli/file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace welinor::cli {

namespace fs = std::filesystem;

namespace {

char Folded(char c, bool ignoreCase) {
  return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

bool IsDat(const fs::path& path) {
  std::string extension = Utf8Of(path.extension());
  for (char& c : extension) c = Folded(c, true);
  return extension == ".dat";
}

// Every *.dat under `folder`, each name starting with the folder's own.
void AddFolder(const std::string& folder, std::vector<std::string>& into) {
  std::vector<std::string> found;
  std::error_code error;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(PathOf(folder), options, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (IsDat(it->path()) && !it->is_directory(typeError)) found.push_back(Utf8Of(it->path()));
  }
  std::sort(found.begin(), found.end());
  // One without any stands for itself, so that the command names it as it fails.
  if (found.empty()) found.push_back(folder);
  into.insert(into.end(), found.begin(), found.end());
}

bool HasPattern(std::string_view name) { return name.find_first_of("*?") != std::string::npos; }

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name, bool ignoreCase) {
  // The last * seen, and where in the name it has got to: enough to backtrack to.
  std::size_t p = 0, n = 0, star = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Folded(pattern[p], ignoreCase) ==
                                                               Folded(name[n], ignoreCase))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ExpandFiles(const std::vector<std::string>& given, bool expandPatterns) {
  std::vector<std::string> files;
  for (const std::string& name : given) {
    std::error_code error;
    if (name != "-" && fs::is_directory(PathOf(name), error)) {
      AddFolder(name, files);
      continue;
    }
    const fs::path path = PathOf(name);
    const std::string last = Utf8Of(path.filename());
    if (!expandPatterns || !HasPattern(last) || HasPattern(Utf8Of(path.parent_path()))) {
      files.push_back(name);
      continue;
    }
    // A shell leaves out hidden names unless the pattern starts with a dot.
    std::vector<std::string> matched;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string entry = Utf8Of(it->path().filename());
      if (entry.starts_with('.') && !last.starts_with('.')) continue;
      if (MatchesPattern(last, entry, expandPatterns))
        matched.push_back(Utf8Of(path.has_parent_path() ? path.parent_path() / it->path().filename()
                                                        : it->path().filename()));
    }
    std::sort(matched.begin(), matched.end());
    if (matched.empty()) matched.push_back(name);
    files.insert(files.end(), matched.begin(), matched.end());
  }
  return files;
}

std::vector<std::string> ExpandFiles(const std::vector<std::string>& given) {
#ifdef _WIN32
  return ExpandFiles(given, true);
#else
  return ExpandFiles(given, false);
#endif
}

}  // namespace welinor::cli
