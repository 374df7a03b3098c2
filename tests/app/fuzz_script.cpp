// RunScript on arbitrary bytes, then the commands it posted. Invariants: the reader never
// posts more commands than lines, every command id lies in the command range, and running
// the queue terminates (scripts that add themselves are refused).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/frontend.h"
#include "app/script.h"
#include "app/tessalydlg.h"
#include "core/memblockstream.h"

namespace {
struct Env {
  NullFrontEnd fe;
  AppPaths paths;
  std::string scriptPath;
  Env() {
    char tmpl[] = "/tmp/bramel-fuzz-script-XXXXXX";
    const char* d = mkdtemp(tmpl);
    paths.homeDir = d ? d : "/tmp";
    paths.dataDir = paths.homeDir;
    scriptPath = paths.homeDir + "/input.x3s";
  }
  ~Env() {
    std::error_code ec;
    std::filesystem::remove_all(paths.homeDir, ec);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static Env env;
  if (size > 1 << 16) return 0;
  // START would run real jobs that write wherever the input says; the reader is what is
  // fuzzed here, so the keyword is taken out.
  std::string bytes(reinterpret_cast<const char*>(input), size);
  for (size_t p = 0; (p = bytes.find("START", p)) != std::string::npos; p += 5) bytes[p + 4] = 'X';
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  TessalyDlg dlg(env.fe);
  dlg.InitBare(env.paths);

  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  MEMBLOCKSTREAM stream;
  stream.Fill(data, static_cast<int>(size));
  (void)RunScriptStream(stream, env.paths.homeDir, dlg.session);
  // A line may arrive as several lines of 1022 bytes.
  if (dlg.Queue().Size() > lines + size / 1022 + 1) abort();
  for (const AppCommand& c : dlg.Queue().Items())
    if (c.id < 40016 || c.id > 40088) abort();

  // Files statements may name the input itself; the loop guard must end that.
  FILE* f = fopen(env.scriptPath.c_str(), "wb");
  if (f) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  size_t ran = static_cast<size_t>(dlg.RunQueue(100000));
  if (ran >= 100000) abort();
  if (dlg.session.optionTarget != 0 && dlg.session.optionTarget != 1) abort();
  if (dlg.session.chapters.Level() < 0) abort();
  dlg.Close();
  return 0;
}
