#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/fuzz_langfile." + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto t = LoadLanguageFile(path);
  if (t) {
    if (t->numbers.size() != t->texts.size() || t->numbers.size() > 4096) std::abort();
    SetCurrentLanguage(t.get());
    for (int n : t->numbers) (void)GetText(n);
    (void)GetText(-1);
    SetCurrentLanguage(nullptr);
  }
  return 0;
}
