// Shared number, size and time texts.
#pragma once
#include <cstdint>
#include <string>

int64_t CheckedDivide(int64_t numerator, int64_t divisor, const char* place);
double CheckedDivideFloat(double numerator, double divisor, const char* place);
std::string FormatGrouped(int64_t value, int minWidth = 0);
std::string FormatSize(int64_t bytes);
void SplitMilliseconds(int64_t ms, int& hours, int& minutes, int& seconds, int& millis);
std::string FormatClock(int64_t ms);
// 1 when a resolution was taken, -1 otherwise.
int ParseResolution(const std::string& text, int& width, int& height);
