// Every parser delivers the same frames whatever the stream's read sizes (or a line cache's
// lines), and a failed Open leaves the stream as it found it, so that the next parser can
// probe it.
#include <gtest/gtest.h>

#include <functional>

#include "core/linecachestream.h"
#include "sources/ac3source.h"
#include "sources/dtssource.h"
#include "sources/mpegaudiosource.h"
#include "sources/wavfile.h"
#include "testutil.h"

using namespace srctest;

namespace {

using Reader = std::function<std::vector<Frame>(BYTESTREAM*)>;

template <typename SOURCE>
Reader Plain() {
  return [](BYTESTREAM* s) {
    SOURCE src;
    if (src.Open(s) != 1) return std::vector<Frame>();
    src.SetReadMode(READMODE_ONE);
    return ReadAll(src);
  };
}

std::vector<Frame> ReadAc3WithResync(BYTESTREAM* s) {
  AC3SOURCE src;
  if (src.Open(s) != 1) return {};
  std::vector<std::string> log;
  AC3RESYNCCONTEXT ctx{0, 0, &src, &log};
  src.SetResyncCallback(AC3ResyncCB, &ctx);
  src.SetReadMode(READMODE_ONE);
  return ReadAll(src);
}

std::vector<Frame> ReadWav(BYTESTREAM* s) {
  WAVFILE wav;
  CBRAUDIOSOURCE src;
  if (wav.Open(s, STREAM_READ) != 1 || src.Open(&wav) != 1) return {};
  return ReadAll(src, 7000);
}

}  // namespace

TEST(ChunkedStreams, SameFramesForEveryReadSize) {
  struct Case {
    const char* file;
    Reader read;
  } cases[] = {{"vbr-44k.mp3", Plain<MPEGAUDIOSOURCE>()},
               {"layer2-48k.mp2", Plain<MPEGAUDIOSOURCE>()},
               {"ac3-garbage.ac3", ReadAc3WithResync},
               {"dts-48k.dts", Plain<DTSSOURCE>()},
               {"chunks.wav", ReadWav}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = files::ReadBytes(DataPath(c.file));
    auto whole = MemStream(bytes);
    const auto ref = c.read(whole.get());
    ASSERT_GT(ref.size(), 10u);
    for (int chunk : {1, 2, 7, 1000, 65537}) {
      CHUNKSTREAM cs(bytes, chunk);
      auto got = c.read(&cs);
      ASSERT_EQ(got.size(), ref.size()) << chunk;
      for (size_t i = 0; i < ref.size(); i++) {
        ASSERT_EQ(got[i].data, ref[i].data) << chunk << " frame " << i;
        ASSERT_EQ(got[i].qwTimecodeBefore, ref[i].qwTimecodeBefore);
      }
    }
    // Through a line cache: headers and frames that straddle two lines (or more, with lines
    // smaller than a frame) come out whole all the same.
    for (int line : {16, 64, 4096}) {
      for (int count : {1, 4}) {
        CHUNKSTREAM below(bytes, 65537);
        LINECACHESTREAM cache(count, line);
        ASSERT_EQ(cache.Open(&below, LCS_READ), 1);
        auto got = c.read(&cache);
        ASSERT_EQ(got.size(), ref.size()) << line << "x" << count;
        for (size_t i = 0; i < ref.size(); i++) {
          ASSERT_EQ(got[i].data, ref[i].data) << line << "x" << count << " frame " << i;
          ASSERT_EQ(got[i].qwTimecodeBefore, ref[i].qwTimecodeBefore);
        }
      }
    }
  }
}

TEST(ChunkedStreams, FailedOpenLeavesTheStreamAlone) {
  // Each file is probed by every other parser first, as the application does.
  for (const char* file : {"id3-junk.mp3", "ac3-garbage.ac3", "dts-48k.dts"}) {
    SCOPED_TRACE(file);
    const auto bytes = files::ReadBytes(DataPath(file));
    CHUNKSTREAM cs(bytes, 4096);
    MPEGAUDIOSOURCE mpa;
    AC3SOURCE ac3;
    DTSSOURCE dts;
    int m = mpa.Open(&cs);
    EXPECT_EQ(m == 1, std::string(file) == "id3-junk.mp3");
    if (m == 1) continue;
    EXPECT_EQ(cs.GetOffset(), 0);
    int a = ac3.Open(&cs);
    EXPECT_EQ(a == 1, std::string(file) == "ac3-garbage.ac3");
    if (a == 1) continue;
    EXPECT_EQ(cs.GetOffset(), 0);
    EXPECT_EQ(dts.Open(&cs), 1);
  }
}
