#pragma once
#include <cstdint>
#include <string>

// Milliseconds of a time text such as "1:17:25.500", "77m25", "1h17m25s500" or "5"; -1 if invalid.
int64_t ParseTime(const std::string& text);
