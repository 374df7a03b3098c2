// Where the program finds its read-only data and keeps its writable files.
#pragma once
#include <string>

struct AppPaths {
  std::string dataDir;  // language list and files, silence files: <exe dir>/../share/bramel
  std::string homeDir;  // settings, start-up script, projects, log files

  std::string SettingsFile() const { return homeDir + "/TEMP:"; }
  std::string StartupScript() const { return SettingsFile() + ".vek"; }
  std::string ClosingProject() const { return SettingsFile() + ".dll"; }
  std::string StartProject() const { return homeDir + "/Project.x3P"; }
  std::string LanguageList() const { return dataDir + "/lang/SysBramel.dll"; }
  std::string LanguageFolder() const { return dataDir + "/lang"; }
};

// dataDir from the executable's folder; homeDir from $BRAMEL_HOME, else
// $XDG_CONFIG_HOME/bramel, else ~/.config/bramel. The home folder is created when missing.
AppPaths DefaultAppPaths(const char* argv0);

// Folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);
// File name without folder and extension.
std::string FileTitleOf(const std::string& path);
bool IsAbsolutePath(const std::string& path);
bool IsRegularFile(const std::string& path);
int MakeFolders(const std::string& path);
