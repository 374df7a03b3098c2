// Self-verification of a finished job: every output file is read back with the program's
// own readers and every frame (subtitle entry) is compared with its source, read again from
// the start: bytes, key-frame flag and time (to the output's tick).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mux/muxjob.h"

struct VerifyStreamResult {
  int64_t frames = 0;          // frames compared
  int64_t bytes = 0;
  int64_t maxDeviationNs = 0;  // largest time difference of a block's first frame
};

struct VerifyResult {
  std::vector<VerifyStreamResult> streams;  // parallel to the account's streams
  std::string failure;                      // the first difference; empty when none
};

// Compares; the sources are read again from their start and left inactive. 1 when every
// frame equals its source, -1 at the first difference (result.failure says which).
int VerifyOutputs(const JobAccount& account, VerifyResult& result);
// The same, with one log line per stream and a message on a difference (the job's end).
int VerifyJob(const JobAccount& account);
