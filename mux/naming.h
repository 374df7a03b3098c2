// Names of the numbered output files.
#pragma once
#include <string>

// Name of output file n: the pattern with its first string conversion taking the chosen
// name without its last four characters and its first integer conversion taking n.
// Only one "%s" and one "%d" (flags and width allowed, e.g. "%03d") are honoured and "%%"
// is a percent sign; any other conversion is copied as it stands, so a pattern typed by
// the user can never read arguments that are not there. A pattern without a number names
// file 1 alone; files 2, 3, ... get "-2", "-3", ... before the extension, so that no file
// of a job has the name of another.
std::string GetOutputFileName(const std::string& format, const std::string& fileName, int n);
// The pattern with its text after the last '.' replaced by the extension (a pattern
// without '.' gets "." and the extension).
std::string SetFormatExtension(const std::string& format, const std::string& extension);
// A Matroska job without video: the last character becomes 'a' ("mkv" -> "mka").
std::string MakeAudioOnlyFormat(const std::string& format);
// True when the pattern gives the same name for files 0 and 1 (ignoring case): it has no number.
bool FormatHasNoNumber(const std::string& format);
