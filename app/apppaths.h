// Where the program finds its read-only data and keeps its writable files.
#pragma once
#include <string>

struct AppPaths {
  std::string dataDir;  // language list and files, silence files: <exe dir>/../share/bramel
  std::string homeDir;  // settings, start-up script, projects, log files

  std::string SettingsFile() const { return homeDir + "/settings.ini"; }
  std::string StartupScript() const { return homeDir + "/startup.x3s"; }
  std::string ClosingProject() const { return homeDir + "/last-session.x3P"; }
  // The project of the latest Start, and the one of each job under a name of its own, so
  // that two jobs at once keep theirs.
  std::string StartProject() const { return homeDir + "/Project.x3P"; }
  std::string JobProject(const std::string& jobName) const { return homeDir + "/jobs/" + jobName + ".x3P"; }
  // The names older versions used ("TEMP:" and its variants); MoveLegacyFiles takes them over.
  std::string LegacySettingsFile() const { return homeDir + "/TEMP:"; }
  std::string LegacyStartupScript() const { return LegacySettingsFile() + ".vek"; }
  std::string LegacyClosingProject() const { return LegacySettingsFile() + ".dll"; }
  std::string LanguageList() const { return dataDir + "/lang/SysBramel.dll"; }
  std::string LanguageFolder() const { return dataDir + "/lang"; }
};

// dataDir from the executable's folder; homeDir from $BRAMEL_HOME, else
// $XDG_CONFIG_HOME/bramel, else ~/.config/bramel. The home folder is created when missing.
AppPaths DefaultAppPaths(const char* argv0);

// Tells the lower layers where the data folder is: the AVI loop and the AC3 source read
// their silence files from its "silence files". Every start-up path of the window calls it.
void InstallDataFolder(const AppPaths& paths);

// Files under the old names are renamed to the new ones, once, where no new one exists yet.
void MoveLegacyFiles(const AppPaths& paths);

// Folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);
// File name without folder and extension; the folder ends at the last of `separators`.
std::string FileTitleOf(const std::string& path, const char* separators = "/");
bool IsAbsolutePath(const std::string& path);
bool IsRegularFile(const std::string& path);
int MakeFolders(const std::string& path);
