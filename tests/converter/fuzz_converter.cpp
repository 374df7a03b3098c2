// Arbitrary bytes through both conversions: codes stay in range, a failure leaves no
// output, a dialect produced from any input opens in the dialect reader and converts on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "converter/core/subconvert.h"
#include "dialect_model.h"

using namespace bramelconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (SubtitleForm target : {SubtitleForm::kDialect, SubtitleForm::kAss}) {
    std::string out, error;
    const int rc = ConvertMemory(in, target, out, &error);
    if (rc != kConvOk && rc != kConvNotSubtitle) std::abort();
    if (rc != kConvOk && (!out.empty() || error.empty())) std::abort();
    if (rc == kConvOk) {
      if (out.compare(0, 13, "[Script Info]") != 0 && out.compare(3, 13, "[Script Info]") != 0)
        std::abort();
      // Every dialect written opens in the dialect reader.
      ModelFile model;
      if (target == SubtitleForm::kDialect && !ReadDialectModel(out, model)) std::abort();
      // What the converter writes, it reads: onward conversion must succeed.
      std::string again, error2;
      const SubtitleForm next =
          target == SubtitleForm::kDialect ? SubtitleForm::kAss : SubtitleForm::kDialect;
      if (ConvertMemory(out, next, again, &error2) != kConvOk) std::abort();
    }
  }
  return 0;
}
