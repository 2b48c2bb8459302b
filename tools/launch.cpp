#include "launch.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

extern char **environ;
#endif

#include "cli/command_line.h"

namespace korvane::cli {

using sys::kExitError;

namespace {

#ifdef _WIN32
constexpr const char *kExtension = ".exe";
// The exit status of a process whose loader did not find a DLL it imports.
constexpr DWORD kDllNotFound = 0xC0000135;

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

constexpr const char *kTraceVariable = "LD_TRACE_LOADED_OBJECTS=";

// The shared libraries that the loader would not find for the program at
// `path`, as ldd lists them: the loader, told LD_TRACE_LOADED_OBJECTS, maps
// the program's libraries with this environment and the program's own run
// path, prints them and exits, running no code of theirs. Empty when it
// finds them all, or when it could not be asked (the start goes ahead, and
// the loader then says what it says).
std::vector<std::string> missing_libraries(const std::string &path) {
  std::vector<std::string> variables{std::string(kTraceVariable) + "1"};
  for (char **variable = environ; *variable; ++variable) {
    if (std::strncmp(*variable, kTraceVariable, std::strlen(kTraceVariable)) != 0) variables.emplace_back(*variable);
  }
  std::vector<char *> environment;
  for (std::string &variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  // A program the loader does not start (a static one) runs instead, and
  // only says its version.
  std::string program = path, version = "--version";
  char *argv[] = {program.data(), version.data(), nullptr};

  int listing[2];
  if (pipe2(listing, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, listing[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(listing[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(listing[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(listing[0]);
  if (spawned != 0) return {};
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};

  // "\tlibrscmuk2g.so => not found", once for every library that needs it.
  std::vector<std::string> missing;
  constexpr const char *kNotFound = " => not found";
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t arrow = line.find(kNotFound);
    if (arrow == std::string::npos) continue;
    const std::size_t name = line.find_first_not_of(" \t");
    const std::string library = line.substr(name, arrow - name);
    if (std::find(missing.begin(), missing.end(), library) == missing.end()) missing.push_back(library);
  }
  return missing;
}

std::string joined(const std::vector<std::string> &words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
  }
  return text;
}

// What to do about them: the tester's driver is the vendor's on a bench, or
// the simulated tester's, installed in a folder no loader searches by itself.
std::string advice(const std::string &path, const std::vector<std::string> &missing) {
  std::vector<std::string> driver, others;
  for (const std::string &library : missing) {
    (library.rfind("librscmu", 0) == 0 ? driver : others).push_back(library);
  }
  std::string text;
  if (!driver.empty()) {
    // Where the install puts the stand-in (KORVANE_SIMULATOR_FOLDER, from the
    // folder of the programs unless absolute) with --component Simulator.
    const std::string folder = std::string(KORVANE_SIMULATOR_FOLDER).front() == '/'
                                   ? KORVANE_SIMULATOR_FOLDER
                                   : path.substr(0, path.find_last_of('/') + 1) + KORVANE_SIMULATOR_FOLDER;
    char resolved[PATH_MAX];
    const std::string simulator =
        realpath(folder.c_str(), resolved)
            ? "add " + std::string(resolved) + " to LD_LIBRARY_PATH"
            : "install it (cmake --install BUILD --component Simulator) and add its folder <lib>/korvane/simulator "
              "to LD_LIBRARY_PATH";
    text += "korvane-run: " + joined(driver) + (driver.size() > 1 ? " are" : " is") +
            " the tester's driver, which a run against a tester needs: on a bench, install the vendor's driver "
            "where the system's loader finds it, or add its folder to LD_LIBRARY_PATH; for the simulated tester, " +
            simulator + " (docs/install.md). A dry run (--dry-run) needs no driver.\n";
  }
  if (!others.empty()) {
    text += "korvane-run: add the folder that holds " + joined(others) +
            " to LD_LIBRARY_PATH, or install Korvane again (docs/install.md)\n";
  }
  return text;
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
  // No message box for a DLL that is missing: an unattended station would
  // wait on it. The program started inherits the mode, and the loader ends
  // it with STATUS_DLL_NOT_FOUND instead.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
  const intptr_t status = _spawnv(_P_WAIT, path.c_str(), argv.data());
  if (static_cast<DWORD>(status) == kDllNotFound) {
    std::cerr << "korvane-run: cannot start " << path << ": a DLL it needs is missing. A run against a tester needs "
              << "Korvane.dll next to it and the tester's driver (rscmuk2g.dll, rscmu200.dll) next to it or on PATH: "
              << "on a bench the vendor's driver; for the simulated tester, the DLLs of bin\\korvane-simulator "
              << "(docs/install.md). A dry run (--dry-run) needs no driver.\n";
    return kExitError;
  }
  if (status != -1) return static_cast<int>(status);
#else
  // Once exec'd, a program whose libraries are missing is stopped by the
  // loader with a line of its own: this process is gone by then.
  const std::vector<std::string> missing = missing_libraries(path);
  if (!missing.empty()) {
    std::cerr << "korvane-run: cannot start " << path << ": the loader finds no " << joined(missing) << '\n'
              << advice(path, missing);
    return kExitError;
  }
  execv(path.c_str(), argv.data());
#endif
  std::cerr << "korvane-run: cannot start " << path << ": " << std::strerror(errno) << '\n';
  return kExitError;
}

}  // namespace korvane::cli
