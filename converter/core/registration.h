#pragma once
// File-type registration with the desktop: a freedesktop desktop entry that opens the
// source types with this program, and the MIME types of the source extensions.
#include <string>

namespace bramelconv {

// Data folder for user files: $XDG_DATA_HOME, or ~/.local/share.
[[nodiscard]] std::string UserDataHome();

// Desktop entry text for the program at exe_path ("Exec" quoted as the format asks).
[[nodiscard]] std::string DesktopEntryText(const std::string& exe_path);
[[nodiscard]] std::string MimePackageText();

// Writes the entry and the MIME package under data_home when they are missing or differ
// (point to another program). Returns 1 when something was written, 0 when all was in
// place, negative when a file could not be written.
[[nodiscard]] int RegisterFileTypes(const std::string& exe_path, const std::string& data_home);

}  // namespace bramelconv
