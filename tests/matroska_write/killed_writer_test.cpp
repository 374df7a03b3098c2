// A writer killed mid-file leaves a file that readers can still play up to its last
// complete Cluster: the Segment has the unknown size and the header elements are valid.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/diskfilestream.h"
#include "matroska/elements.h"
#include "matroska/mkvreader.h"
#include "mkvw_job.h"
#include "mkvw_testutil.h"

using namespace mkvw;

namespace {
TrackSpec LongAc3(int repeats) {
  TrackSpec base = Ac3Track();
  TrackSpec t = base;
  t.frames.clear();
  for (int r = 0; r < repeats; r++) t.frames.insert(t.frames.end(), base.frames.begin(), base.frames.end());
  return t;
}

int ProbeCount(const std::string& path, std::vector<uint32_t>* hashes) {
  std::string out;
  Run("ffprobe -v quiet -show_entries packet=data_hash -show_data_hash adler32 -of csv=p=0 '" + path + "'", &out);
  std::istringstream in(out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    unsigned h = 0;
    if (std::sscanf(line.c_str(), "adler32:%x", &h) == 1) {
      if (hashes) hashes->push_back(h);
      n++;
    }
  }
  return n;
}
}  // namespace

TEST(KilledWriter, ClustersWrittenSoFarStayReadable) {
  REQUIRE_PEER("ffprobe");
  REQUIRE_PEER("mkvmerge");
  REQUIRE_PEER("mkvextract");
  std::string path = TempPath("killed.mkv");
  const int killAt = 25000;  // about 9.6 MB handed in; a few MB may still be in flight
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<TrackSpec> tracks = {LongAc3(300)};
    DISKFILESTREAM file;
    if (file.Open(path, DFS_WRITE) != 1) _exit(3);
    WriteJob(&file, tracks, [](MatroskaWriter& w) { w.Settings().maxClusterSize = 65536; }, {},
             [&](int64_t n) {
               if (n == killAt) raise(SIGKILL);
             });
    _exit(4);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  std::vector<uint8_t> buf = files::ReadBytes(path);
  ASSERT_GT(buf.size(), 1000000u);  // earlier batches of Clusters reached the file
  // Blocks of the Clusters that are complete in the file.
  auto root = Children(buf, 0, buf.size());
  const Elem* seg = Find(root, MKVID_SEGMENT);
  ASSERT_NE(seg, nullptr);
  EXPECT_TRUE(seg->unknownSize);
  size_t complete = 0;
  for (const Elem& c : Children(buf, seg->dataStart, buf.size())) {
    if (c.id != MKVID_CLUSTER || c.dataStart + c.size > buf.size()) continue;
    for (const Elem& g : Children(buf, c.dataStart, c.dataStart + c.size)) complete += g.id == MKVID_BLOCKGROUP;
  }
  ASSERT_GT(complete, 2000u);

  std::vector<uint32_t> hashes;
  int n = ProbeCount(path, &hashes);
  EXPECT_GE(size_t(n), complete);
  std::vector<Frame> frames = LongAc3(300).frames;
  for (size_t i = 0; i < complete && i < hashes.size(); i++) ASSERT_EQ(hashes[i], Adler(frames[i].bytes)) << i;

  // Our reader gets them too.
  {
    DISKFILESTREAM in;
    ASSERT_EQ(in.Open(path, DFS_READ), 1);
    MatroskaReader reader;
    ASSERT_EQ(reader.Open(&in), 1);
    size_t got = 0;
    for (;;) {
      MKVBlockPtr b;
      int res = reader.ReadBlock(&b);
      if (res == MKVR_END) break;
      if (res != MKVR_OK || !b) continue;
      ASSERT_LT(got, frames.size());
      ASSERT_EQ(b->data.Length(), frames[got].bytes.size()) << got;
      ASSERT_TRUE(std::equal(frames[got].bytes.begin(), frames[got].bytes.end(), b->data.Data())) << got;
      got++;
    }
    EXPECT_GE(got, complete);
  }

  // mkvextract gets the same frames back.
  std::string raw = path + ".ac3";
  std::string out;
  mkvw::Run("mkvextract '" + path + "' tracks 0:'" + raw + "' 2>&1", &out);
  std::vector<uint8_t> extracted = files::ReadBytes(raw);
  std::remove(raw.c_str());
  std::vector<uint8_t> want;
  for (size_t i = 0; i < complete; i++) want.insert(want.end(), frames[i].bytes.begin(), frames[i].bytes.end());
  ASSERT_GE(extracted.size(), want.size()) << out;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), extracted.begin()));
  mkvw::Run("mkvmerge -J '" + path + "'", &out);
  EXPECT_NE(out.find("\"codec_id\": \"A_AC3\""), std::string::npos) << out;

  // The same file with a Segment size of 0, as a placeholder of zeros leaves it: the
  // Matroska tools see an empty Segment without tracks.
  std::vector<uint8_t> zeroed = buf;
  for (int i = 45; i < 52; i++) zeroed[size_t(i)] = 0;
  std::string zpath = path + ".zero.mkv";
  std::ofstream(zpath, std::ios::binary).write(reinterpret_cast<const char*>(zeroed.data()), long(zeroed.size()));
  mkvw::Run("mkvmerge -J '" + zpath + "'", &out);
  EXPECT_NE(out.find("\"tracks\": []"), std::string::npos) << out;
  std::remove(zpath.c_str());
  if (!HasFailure() && !std::getenv("MKVW_KEEP")) std::remove(path.c_str());
}
