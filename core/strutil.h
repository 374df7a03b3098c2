#pragma once
#include <cstdarg>
#include <string>
#include <vector>

// printf-style formatting into a std::string.
std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* fmt, va_list ap);

// Appends each line of each text (split at line feeds; empty lines left out) behind indent.
void AppendLines(std::vector<std::string>& out, const std::vector<std::string>& texts, const std::string& indent);
