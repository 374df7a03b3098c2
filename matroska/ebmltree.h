// The EBML element tree of a Matroska file, as the information view shows it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

class BYTESTREAM;

// One line per element, two blanks of indent per level; positions from the file start
// (absolute) or from the parent's data (relative). Bounded in lines and depth; a cut tree
// ends with a line that says so, damage with what the parser reported.
std::vector<std::string> BuildEBMLTree(BYTESTREAM* stream, bool absolute = true,
                                       size_t maxLines = 200000);
