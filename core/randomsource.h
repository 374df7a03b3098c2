// The program's one random source, for UIDs (segment, track, chapter, Ogg serial) and the
// random element order of Matroska output. Seeded from the system; the environment
// variable BRAMEL_RANDOM_SEED (a number) fixes the seed, so that two runs write the same
// bytes and outputs can be compared.
#pragma once
#include <cstdint>

// The next number of the sequence; safe to call from any thread.
uint64_t RandomNumber();
// Starts the sequence again from the seed the environment gives (or a new system seed).
void ResetRandomSource();
