#include "app/apppaths.h"

#include "mux/silencesource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <climits>
#include <cstdlib>

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileTitleOf(const std::string& path, const char* separators) {
  size_t slash = path.find_last_of(separators);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int MakeFolders(const std::string& path) {
  if (path.empty()) return -1;
  std::string part;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    part = path.substr(0, pos);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : -1;
}

static std::string ExecutableFolder(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  std::string exe;
  if (n > 0) {
    exe.assign(buf, static_cast<size_t>(n));
  } else if (argv0 && *argv0) {
    char* real = realpath(argv0, nullptr);
    if (real) {
      exe = real;
      std::free(real);
    } else {
      exe = argv0;
    }
  }
  return FolderOf(exe);
}

void InstallDataFolder(const AppPaths& p) {
  SILENCESOURCE::SetDefaultFolder(p.dataDir);
  SetSilenceProviderFactory(&SILENCESOURCE::Create);
}

void MoveLegacyFiles(const AppPaths& p) {
  const std::pair<std::string, std::string> moves[] = {
      {p.LegacySettingsFile(), p.SettingsFile()},
      {p.LegacyStartupScript(), p.StartupScript()},
      {p.LegacyClosingProject(), p.ClosingProject()},
  };
  for (const auto& [from, to] : moves) {
    struct stat st;
    if (stat(to.c_str(), &st) == 0 || stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    (void)std::rename(from.c_str(), to.c_str());
  }
}

AppPaths DefaultAppPaths(const char* argv0) {
  AppPaths p;
  p.dataDir = ExecutableFolder(argv0) + "/../share/bramel";
  const char* home = std::getenv("BRAMEL_HOME");
  if (home && *home) {
    p.homeDir = home;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    p.homeDir = xdg;
    p.homeDir += "/bramel";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    p.homeDir = h;
    p.homeDir += "/.config/bramel";
  } else {
    p.homeDir.assign(1, '.');  // (assigning a literal here trips a false -Wrestrict in g++ 12)
  }
  while (p.homeDir.size() > 1 && p.homeDir.back() == '/') p.homeDir.pop_back();
  (void)MakeFolders(p.homeDir);
  return p;
}
