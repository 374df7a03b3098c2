#include "mux/naming.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Reads one conversion at format[i] ('%'); returns its length and its letter, or 0.
size_t ScanConversion(const std::string& f, size_t i, char& conv) {
  size_t j = i + 1;
  while (j < f.size() && std::strchr("-+ #0", f[j])) ++j;
  // Widths of up to three digits: a name never needs more.
  for (int k = 0; k < 3 && j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])); ++k) ++j;
  if (j < f.size() && f[j] == '.') {
    ++j;
    for (int k = 0; k < 3 && j < f.size() && std::isdigit(static_cast<unsigned char>(f[j])); ++k)
      ++j;
  }
  if (j >= f.size()) return 0;
  conv = f[j];
  return j - i + 1;
}

}  // namespace

std::string GetOutputFileName(const std::string& format, const std::string& fileName, int n) {
  const std::string base = fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4)
                                                 : std::string();
  std::string out;
  bool usedString = false, usedNumber = false;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    char conv = 0;
    const size_t len = ScanConversion(format, i, conv);
    const std::string conversion = len ? format.substr(i, len) : std::string();
    char buf[64];
    if (len && conv == 's' && !usedString) {
      // Width and precision apply as printf would apply them.
      const int need = std::snprintf(nullptr, 0, conversion.c_str(), base.c_str());
      if (need > 0) {
        std::string tmp(static_cast<size_t>(need) + 1, '\0');
        std::snprintf(tmp.data(), tmp.size(), conversion.c_str(), base.c_str());
        tmp.resize(static_cast<size_t>(need));
        out += tmp;
      }
      usedString = true;
      i += len;
    } else if (len && (conv == 'd' || conv == 'i' || conv == 'u') && !usedNumber &&
               len < 20) {
      std::string intSpec = conversion;
      intSpec.back() = 'd';
      std::snprintf(buf, sizeof buf, intSpec.c_str(), n);
      out += buf;
      usedNumber = true;
      i += len;
    } else {
      out += format[i++];
    }
  }
  if (!usedNumber && n >= 2) {
    // No file of a job may replace another: without a number in the pattern, the files
    // after the first get one before the extension.
    const size_t slash = out.rfind('/');
    size_t dot = out.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
    char number[24];
    std::snprintf(number, sizeof number, "-%d", n);
    out = out.substr(0, dot) + number + out.substr(dot);
  }
  return out;
}

std::string SetFormatExtension(const std::string& format, const std::string& extension) {
  const size_t dot = format.rfind('.');
  if (dot == std::string::npos) return format + "." + extension;
  return format.substr(0, dot + 1) + extension;
}

std::string MakeAudioOnlyFormat(const std::string& format) {
  std::string f = format;
  if (!f.empty()) f.back() = 'a';
  return f;
}

bool FormatHasNoNumber(const std::string& format) {
  const std::string a = GetOutputFileName(format, std::string(), 0);
  const std::string b = GetOutputFileName(format, std::string(), 1);
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}
