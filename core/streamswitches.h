// The two process-wide switches of the stream layer: plain flags set by one thread and
// read by others.
#pragma once

// Set by the application from SETTING_INPUT_UNBUFFERED before it opens a source; a file
// opened for reading takes the value at that moment.
void SetMaySwitchToUnbuffered(bool on);
bool GetMaySwitchToUnbuffered();

// Turned on by a mux job while it runs; line caches read ahead only then.
void SetReadAheadRunning(bool on);
bool GetReadAheadRunning();
