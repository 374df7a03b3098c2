#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/memblockstream.h"
#include "core/textfilereader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int out : {TFR_ANSI, TFR_UTF8}) {
    MEMBLOCKSTREAM m;
    m.Fill(data, static_cast<int>(size));
    TextFileReader r;
    r.Attach(&m);
    r.SetOutputEncoding(out);
    std::string line;
    size_t lines = 0;
    while (r.ReadLine(line) >= 0) {
      if (++lines > size + 1) std::abort();  // every line consumes input
    }
  }
  return 0;
}
