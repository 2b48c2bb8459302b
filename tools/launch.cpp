#include "launch.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

#include "cli/command_line.h"

namespace korvane::run {

namespace {

#ifdef _WIN32
constexpr const char *kExtension = ".exe";

std::string own_path(const char *program) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length > 0 && length < sizeof path ? path : program;
}

// The runtime joins the arguments of a spawned program with blanks: each is
// quoted as the program's runtime splits them again.
std::string quoted(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  return text + std::string(2 * backslashes, '\\') + "\"";
}
#else
constexpr const char *kExtension = "";

std::string own_path(const char *program) {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : program;
}
#endif

std::string sibling(const char *program, const char *name) {
  const std::string self = own_path(program);
  const auto slash = self.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + name + kExtension;
}

}  // namespace

int launch(const char *self, const char *name, const std::vector<std::string> &arguments) {
  const std::string path = sibling(self, name);
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
#ifdef _WIN32
  for (std::string &word : words) word = quoted(word);
#endif
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
#ifdef _WIN32
  const intptr_t status = _spawnv(_P_WAIT, path.c_str(), argv.data());
  if (status != -1) return static_cast<int>(status);
#else
  execv(path.c_str(), argv.data());
#endif
  std::cerr << "korvane-run: cannot start " << path << ": " << std::strerror(errno) << '\n';
  return kExitError;
}

}  // namespace korvane::run
