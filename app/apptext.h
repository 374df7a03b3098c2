// Filling numbered texts with their arguments. Language files are data: a text with fewer or
// other placeholders than its caller expects must not read beyond the given arguments.
#pragma once
#include <string>
#include <vector>

// Replaces each printf conversion of fmt (%s, %d, %5.2f, %I64d ...) by the next argument, in
// order; "%%" becomes "%"; conversions beyond the arguments are left out.
std::string FillText(const std::string& fmt, const std::vector<std::string>& args);
// GetText(number) filled with args.
std::string TextF(int number, const std::vector<std::string>& args);
std::string IntText(long long value);
