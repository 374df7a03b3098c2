// The information views on arbitrary bytes: report, tree and JSON must end, bounded.
#include <cstddef>
#include <cstdint>

#include "../common/fuzz.h"
#include "app/inforeport.h"
#include "core/m2f2sectorstream.h"
#include "core/memblockstream.h"
#include "matroska/ebml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    MKVSetParserMessages(true);
    return true;
  }();
  (void)quiet;
  MEMBLOCKSTREAM s;
  if (s.Open(int(size), true) != 1 && size > 0) return 0;
  if (size > 0) s.Fill(data, int(size));
  s.Seek(0);
  (void)BuildMatroskaReport(&s);
  s.Seek(0);
  (void)BuildMatroskaReport(&s, nullptr, true);
  s.Seek(0);
  (void)BuildEBMLTree(&s, (size & 1) != 0, 5000);
  s.Seek(0);
  (void)BuildJsonReport(&s, "fuzz", nullptr, (size & 2) != 0);
  // The AVI views read the same bytes as RIFF: the tree walks any chunk structure, the
  // report needs the header list the reader accepts.
  s.Seek(0);
  int last = 0;
  (void)BuildRIFFTree(&s, 5000, [&last](int mib) {
    // Each MiB once and in order, whatever sizes the chunks claim.
    CHECK(mib == last + 1);
    last = mib;
    return mib < 64;
  });
  s.Seek(0);
  (void)BuildAVIReport(&s);
  // The same bytes as the user data of a CD image: the views walk its sector payload.
  M2F2SECTORSTREAM sectors;
  s.Seek(0);
  if (sectors.Open(&s) == 1) {
    sectors.SetVerifyEDC((size & 2) != 0);
    (void)BuildRIFFTree(&sectors, 5000);
    sectors.Seek(0);
    (void)BuildAVIReport(&sectors);
  }
  return 0;
}
