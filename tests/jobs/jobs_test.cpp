// Whole jobs through the bramel program whose outcome must say what happened: a refusal
// names its reason, a job that loses what it was asked to write does not pass for a
// success, and every file it writes is one the peers open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../app/run_fixture.h"
#include "../common/peer.h"

namespace {

const std::string kData = BRAMEL_TEST_DATA;

class JobsTest : public ProgramDirTest {};

// Matroska streams AVI cannot carry: no job, nothing written, and the message names the
// codec id and what AVI output does carry.
TEST_F(JobsTest, AviRefusalsNameTheCodec) {
  REQUIRE_PEER("mkvmerge");
  // The video and PCM of an AVI file as a Matroska file holds them.
  peer::Run("mkvmerge -q -o " + peer::Quote(Path("vfw_pcm.mkv")) + " " + peer::Quote(kData + "/avi/mpeg4_pcm.avi"));
  struct Case {
    std::string file;
    std::vector<std::string> said;
  } cases[] = {
      {kData + "/videocodecs/mpeg2.mkv",
       {"(codec id V_MPEG2) cannot be written to AVI output", "BITMAPINFOHEADER", "V_MS/VFW/FOURCC",
        "V_MPEG4/ISO/AVC"}},
      {kData + "/jobs/vfw_opus.mkv", {"Audio stream 1 (codec id A_OPUS) has no AVI format", "MPEG audio, AC3"}},
      {Path("vfw_pcm.mkv"),
       {"Audio stream 1 (codec id A_PCM/INT/LIT) has no AVI format", "no PCM track of a Matroska file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(RunScript("Files " + c.file + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSTART out.avi\n"), 2)
        << err;
    for (const std::string& s : c.said) EXPECT_NE(err.find(s), std::string::npos) << s << "\n" << err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.avi")));
  }
}

// A positive delay on AC3 or DTS of a layout no silence file holds goes whole into the
// stream header's start (in bytes), which the peers honour, instead of being dropped.
TEST_F(JobsTest, AviDelayWithoutSilenceGoesIntoTheStreamStart) {
  REQUIRE_PEER("ffprobe");
  const std::string line = "mux --verify -o late.avi " + peer::Quote(kData + "/avi/mpeg4_pcm.avi") + " --sync 0:300 " +
                           peer::Quote(kData + "/sources/dts-48k.dts");
  ASSERT_EQ(RunShell(BramelCommand(line), "out", "err"), 0) << err;
  EXPECT_EQ(err.find("cannot be filled"), std::string::npos) << err;
  EXPECT_NE(out.find("delay of 300 ms: 0.0 ms of whole frames, 300.0 ms in the stream header's start, 0.0 ms off"),
            std::string::npos)
      << out;
  EXPECT_EQ(peer::Run("ffprobe -v error -select_streams a:1 -show_entries packet=pts_time -of csv=p=0 " +
                      peer::Quote(Path("late.avi")) + " | head -1"),
            "0.300000\n");
  peer::ExpectProbeAndMergeSilent(Path("late.avi"));
}

// Chunks above 1 KiB rejected: every key frame of the source becomes empty. AVI output,
// which starts at a key frame, has no frame left to write and fails naming the stream;
// Matroska keeps the delta frames.
TEST_F(JobsTest, AJobThatWritesNoFrameOfAStreamFails) {
  REQUIRE_PEER("ffprobe");
  const std::string in = kData + "/avi/mpeg4_mp3cbr.avi";
  struct Case {
    const char* out;
    int status;
    const char* said;
  } cases[] = {
      {"keys.avi", 2, "video 1: no frame of the stream was written, of 40 read"},
      {"keys.mkv", 0, "The job is done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(RunScript("SET INPUT OPTIONS\nSET OPTION AVI IGNLCHUNKS 1\nSET OPTION AVI IGNLCHUNKS ON\nFiles " + in +
                        "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSTART " + c.out + "\n"),
              c.status)
        << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    if (c.status == 0) {
      EXPECT_GT(peer::ProbePackets(Path(c.out), "v:0").size(), 30u);
    }
  }
  EXPECT_NE(out.find("audio 1: 63 frames read, 63 written"), std::string::npos) << out;
}

// A frame stored 20 s before its Cluster (a damaged file): the output cannot hold it, so
// it is left out with a warning that names the stream and the time; the rest is written.
// A negative delay that cuts the beginning is the user's choice and draws no such warning.
TEST_F(JobsTest, FramesBeforeTheStartAreAWarning) {
  REQUIRE_PEER("ffprobe", "mkvmerge");
  struct Case {
    std::string file, options, out;
    int status;
    const char* said;  // null: no word of left-out frames
    const char* map;
    size_t packets;
  } cases[] = {
      {kData + "/jobs/video_block_at_minus_20s.mkv", "", "v.mkv", 1,
       "Warning: video 1: 1 frames were left out, the first at -00:00:20.000", "v:0", 9},
      {kData + "/jobs/audio_block_at_minus_20s.mka", "", "a.mka", 1,
       "Warning: audio 1: 1 frames were left out, the first at -00:00:20.000", "a:0", 14},
      {kData + "/jobs/audio_block_at_minus_20s.mka", "SET OPTION DELAY 1 -100\n", "d.mka", 0, nullptr, "a:0", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.options);
    EXPECT_EQ(RunScript("Files " + c.file + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n" + c.options +
                        "START " + c.out + "\n"),
              c.status)
        << err;
    if (c.said) {
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("were left out"), std::string::npos) << err;
    }
    peer::ExpectMatroskaAccepted(Path(c.out));
    EXPECT_EQ(peer::ProbePackets(Path(c.out), c.map).size(), c.packets);
  }
}

// Verification of that job: the Matroska output holds every frame but the one left out,
// which verification passes over; AVI, which has no times to hold, keeps it at its place
// whatever its stored time. Both pass verification.
TEST_F(JobsTest, FramesLeftOutPassVerification) {
  REQUIRE_PEER("ffprobe");
  const std::string in = kData + "/jobs/video_block_at_minus_20s.mkv";
  std::vector<peer::Packet> source = peer::ProbePackets(in, "v:0");
  ASSERT_EQ(source.size(), 10u);
  struct Case {
    const char* out;
    int status;
    std::vector<size_t> frames;  // the source's frames the output holds
  } cases[] = {
      {"v.mkv", 1, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
      {"v.avi", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(RunScript("Files " + in + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSET OPTION VERIFY 1\n"
                        "START " + std::string(c.out) + "\n"),
              c.status)
        << err;
    EXPECT_EQ(err.find("Verification failed"), std::string::npos) << err;
    EXPECT_NE(out.find("verified video 1: " + std::to_string(c.frames.size()) + " frames"), std::string::npos) << out;
    const std::vector<peer::Packet> got = peer::ProbePackets(Path(c.out), "v:0");
    ASSERT_EQ(got.size(), c.frames.size());
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].hash, source[c.frames[k]].hash) << k;
      EXPECT_EQ(got[k].key, source[c.frames[k]].key) << k;
    }
  }
}

// MPEG audio into AVI from containers: n frames per chunk (AVI MP3FPC) from an AVI or a
// Matroska source, and a constant-bit-rate stream keeps the constant layout, whose length
// counts bytes. The audio arrives whole either way.
TEST_F(JobsTest, MpegAudioChunksFollowTheSettings) {
  REQUIRE_PEER("ffprobe", "ffmpeg");
  struct Case {
    std::string file, options;
    const char* length;  // the output's audio dwLength as ffprobe gives it
  } cases[] = {
      // 63 frames in ffmpeg's layout of one frame per chunk (dwScale 32, dwRate 1225).
      {kData + "/avi/mpeg4_mp3cbr.avi", "SET OPTION AVI MP3FPC 3\n", "21"},
      // 78 frames, one per block.
      {kData + "/video/join-1.mkv", "SET OPTION AVI MP3FPC 3\n", "26"},
      // 43 frames of 96 bytes.
      {kData + "/jobs/mp3_cbr_header.avi", "", "4128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.options);
    std::filesystem::remove(Path("mp3.avi"));
    ASSERT_EQ(RunScript("Files " + c.file + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n" + c.options +
                        "START mp3.avi\n"),
              0)
        << err;
    EXPECT_EQ(peer::Run("ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames -of csv=p=0 " +
                        peer::Quote(Path("mp3.avi"))),
              std::string(c.length) + "\n");
    EXPECT_EQ(peer::StreamMd5(Path("mp3.avi"), "a:0"), peer::StreamMd5(c.file, "a:0"));
  }
}

// A split video job whose audio runs past the last video frame: a split point after the
// video's end opens no file without video; the rest of the audio goes into the last file.
TEST_F(JobsTest, AudioPastTheVideoStaysInTheLastFile) {
  REQUIRE_PEER("ffprobe", "mkvmerge");
  const std::string in = kData + "/jobs/audio_past_video.avi";  // video 1.1 s, audio 1.65 s
  ASSERT_EQ(RunScript("Files " + in + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                      "SET OPTION NUMBERING %s-%d.mkv\nSET OPTION SPLIT POINTS ADD 0:00:00.500\n"
                      "SET OPTION SPLIT POINTS ADD 0:00:01.300\nSET OPTION SPLIT POINTS ON\nSTART part.mkv\n"),
            0)
      << err;
  EXPECT_FALSE(std::filesystem::exists(Path("part-3.mkv")));
  size_t audio = 0;
  for (const char* name : {"part-1.mkv", "part-2.mkv"}) {
    SCOPED_TRACE(name);
    peer::ExpectMatroskaAccepted(Path(name));
    EXPECT_EQ(peer::ProbePackets(Path(name), "v:0").size(), 5u);
    audio += peer::ProbePackets(Path(name), "a:0").size();
  }
  EXPECT_EQ(audio, peer::ProbePackets(in, "a:0").size());
}

// AAC LC at 24 kHz, mono, with its 2-byte AudioSpecificConfig: kept as it is, never
// signalled as HE-AAC.
TEST_F(JobsTest, AacLcAtLowRatesStaysLc) {
  REQUIRE_PEER("ffprobe", "mkvmerge", "ffmpeg");
  const std::string in = kData + "/jobs/aac_lc_mono_24k.mka";
  ASSERT_EQ(RunScript("Files " + in + "\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\nSTART lc.mka\n"), 0) << err;
  const std::string json = peer::Run("mkvmerge -J " + peer::Quote(Path("lc.mka")));
  EXPECT_NE(json.find("\"codec_id\": \"A_AAC\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"codec_private_data\": \"1308\""), std::string::npos) << json;
  EXPECT_EQ(json.find("SBR"), std::string::npos) << json;
  EXPECT_EQ(peer::Run("ffprobe -v error -show_entries stream=profile,sample_rate,channels -of csv=p=0 " +
                      peer::Quote(Path("lc.mka"))),
            "LC,24000,1\n");
  EXPECT_EQ(peer::StreamMd5(Path("lc.mka"), "a:0"), peer::StreamMd5(in, "a:0"));
}

struct ChapterSpan {
  std::string title;
  double start = 0, end = 0;  // s
};

// The chapters ffprobe reads in the file, in order.
std::vector<ChapterSpan> ChaptersOf(const std::string& file) {
  std::vector<ChapterSpan> list;
  std::istringstream in(peer::Run("ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
                                  "-of csv=p=0 " + peer::Quote(file)));
  std::string line;
  while (std::getline(in, line)) {
    ChapterSpan c;
    char title[256] = {0};
    if (std::sscanf(line.c_str(), "%lf,%lf,%255[^\n]", &c.start, &c.end, title) != 3) continue;
    c.title = title;
    list.push_back(c);
  }
  return list;
}

// Chapters that reach past the end: in every file of the job only those that begin before
// its end, each cut to it.
TEST_F(JobsTest, ChaptersEndWithTheFile) {
  REQUIRE_PEER("ffprobe", "mkvmerge");
  // Video 1 s, audio to 1.57 s; the source's own chapter "Start" comes first.
  const std::string head = "Files " + kData + "/side/all_kinds.mkv\nSELECT FILE 1\nADD VIDEOSOURCE\nSET OUTPUT OPTIONS\n"
                           "WITH SET OPTION CHAPTERS\nADD 0:00:00.000 0:00:00.300 eng 1 0 One\n"
                           "ADD 0:00:00.300 0:00:09.000 eng 1 0 Long\nADD 0:00:05.000 0:00:06.000 eng 1 0 After\nEND WITH\n";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> files;
    std::vector<std::vector<std::string>> titles;  // per file
    std::vector<double> longEnds;                  // per file, s; -1: the file's end
  } cases[] = {
      {"one file", head + "START one.mkv\n", {"one.mkv"}, {{"Start", "One", "Long"}}, {-1}},
      // The first file's chapters end at the split point, where the second file begins.
      {"split at 0.5 s",
       head + "SET OPTION NUMBERING %s-%d.mkv\nSET OPTION SPLIT POINTS ADD 0:00:00.500\nSET OPTION SPLIT POINTS ON\n"
              "START part.mkv\n",
       {"part-1.mkv", "part-2.mkv"},
       {{"Start", "One", "Long"}, {"Start", "Long"}},
       {0.5, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunScript(c.script), 0) << err;
    for (size_t i = 0; i < c.files.size(); i++) {
      SCOPED_TRACE(c.files[i]);
      const std::string f = Path(c.files[i]);
      peer::ExpectMatroskaAccepted(f);
      const double duration = std::atof(
          peer::Run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + peer::Quote(f)).c_str());
      ASSERT_GT(duration, 0.3);
      std::vector<std::string> titles;
      for (const ChapterSpan& ch : ChaptersOf(f)) {
        titles.push_back(ch.title);
        EXPECT_LT(ch.start, duration) << ch.title;
        EXPECT_LE(ch.end, duration + 0.001) << ch.title;
        if (ch.title == "Long") {
          EXPECT_NEAR(ch.end, c.longEnds[i] < 0 ? duration : c.longEnds[i], 0.001);
        }
      }
      EXPECT_EQ(titles, c.titles[i]);
    }
  }
}

}  // namespace
