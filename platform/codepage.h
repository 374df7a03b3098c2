// The legacy 8-bit code page that stands in for the ANSI code page: Windows-1252 unless
// BRAMEL_CODEPAGE names another iconv encoding.
#pragma once
#include <cstddef>
#include <string>

std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
bool IsValidUtf8(const char* p, size_t n);
