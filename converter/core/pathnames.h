#pragma once
// Name helpers over '/'-separated paths, and the command-line path rule.
#include <string>
#include <string_view>
#include <vector>

namespace bramelconv {

// Text after the last '/'.
[[nodiscard]] std::string FileNameOf(std::string_view path);
// Text after the last '.' of the file name ("" when it has none).
[[nodiscard]] std::string ExtensionOf(std::string_view path);
// Text up to and including the last '/' ("" when there is none).
[[nodiscard]] std::string FolderOf(std::string_view path);
// File name up to (not including) its last '.'.
[[nodiscard]] std::string BaseNameOf(std::string_view path);
// Same folder, same base name, the given extension.
[[nodiscard]] std::string OutputPathFor(std::string_view path, std::string_view ext);

// The whole command line is one path: the arguments are joined with blanks, double quotes
// removed, and the result made absolute and canonical (symbolic links and "." / ".."
// resolved as far as the path exists).
[[nodiscard]] std::string CommandLinePath(const std::vector<std::string>& args);

// True when path names an existing regular file (directories do not count).
[[nodiscard]] bool IsExistingFile(const std::string& path);
[[nodiscard]] bool IsDirectory(const std::string& path);

}  // namespace bramelconv
