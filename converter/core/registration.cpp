#include "converter/core/registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace bramelconv {
namespace {

constexpr const char* kEntryName = "bramel-converter.desktop";
constexpr const char* kMimeName = "bramel-converter.xml";

// One argument of an Exec key: double-quoted, with the characters the desktop format
// reserves escaped; then '\' doubled again for the string level, and '%' as "%%".
std::string QuoteExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else if (c == '\n' || c == '\r') out += ' ';
    else out += c;
  }
  return out;
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

// Writes beside the target, then renames, so a half-written entry never appears.
int WriteFileAtomically(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string tmpl = path + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return -1;
  const char* p = text.data();
  size_t n = text.size();
  bool ok = true;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  ok = ::fchmod(fd, 0644) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    return -1;
  }
  return 1;
}

int EnsureFile(const std::string& path, const std::string& text) {
  std::string current;
  if (ReadFile(path, current) && current == text) return 0;
  return WriteFileAtomically(path, text);
}

}  // namespace

std::string UserDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/.local/share";
}

std::string DesktopEntryText(const std::string& exe_path) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Bramel Converter\n"
         "Comment=Convert subtitle files between ASS/SSA and XSU\n"
         "Exec=" + QuoteExecArgument(exe_path) + " %f\n"
         "MimeType=text/x-ssa;text/x-xsu;\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Video;\n";
}

std::string MimePackageText() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"text/x-ssa\">\n"
         "    <comment>SSA/ASS subtitles</comment>\n"
         "    <sub-class-of type=\"text/plain\"/>\n"
         "    <glob pattern=\"*.ass\"/>\n"
         "    <glob pattern=\"*.ssa\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"text/x-xsu\">\n"
         "    <comment>XSU subtitles</comment>\n"
         "    <sub-class-of type=\"text/plain\"/>\n"
         "    <glob pattern=\"*.xsu\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

int RegisterFileTypes(const std::string& exe_path, const std::string& data_home) {
  const int a = EnsureFile(data_home + "/applications/" + kEntryName, DesktopEntryText(exe_path));
  const int b = EnsureFile(data_home + "/mime/packages/" + kMimeName, MimePackageText());
  if (a < 0 || b < 0) return -1;
  return (a > 0 || b > 0) ? 1 : 0;
}

}  // namespace bramelconv
