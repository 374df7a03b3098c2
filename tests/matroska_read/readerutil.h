// Shared helpers of the reader tests: reading whole files, streams with odd read sizes.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/diskfilestream.h"
#include "core/memblockstream.h"
#include "core/messages.h"
#include "core/strutil.h"
#include "matroska/mkvreader.h"

struct ReadFrame {
  int track = -1;
  int64_t timecode = 0;  // of its block
  bool firstInBlock = false;
  std::string hash;
  size_t size = 0;
};

inline std::string Adler(const uint8_t* p, size_t n) {
  uLong a = adler32(0L, Z_NULL, 0);
  a = adler32(a, p, uInt(n));
  return StrFormat("%08lx", (unsigned long)a);
}

// Every frame of every track, in file order.
inline std::vector<ReadFrame> ReadAllFrames(MatroskaReader& r, int* unusable = nullptr) {
  std::vector<ReadFrame> out;
  for (int guard = 0; guard < 10000000; guard++) {
    MKVBlockPtr b;
    int rc = r.ReadBlock(&b);
    if (rc == MKVR_END) break;
    if (rc == MKVR_UNUSABLE && unusable) ++*unusable;
    if (!b) continue;
    size_t off = 0;
    for (size_t i = 0; i < b->frameSizes.size(); i++) {
      ReadFrame f;
      f.track = b->trackIndex;
      f.timecode = b->timecode;
      f.firstInBlock = i == 0;
      f.size = b->frameSizes[i];
      f.hash = Adler(b->data.Data() + off, f.size);
      off += f.size;
      out.push_back(f);
    }
  }
  return out;
}

// Hands out at most `piece` bytes per Read, as a slow pipe would.
class ChunkedStream final : public BYTESTREAM {
public:
  ChunkedStream(BYTESTREAM* s, int size) : inner(s), piece(size) {}
  int Read(void* p, int n) override { return inner->Read(p, std::min(n, piece)); }
  int64_t GetPos() override { return inner->GetPos(); }
  int64_t GetSize() override { return inner->GetSize(); }
  int Seek(int64_t pos) override { return inner->Seek(pos); }
  bool IsEndOfStream() override { return inner->IsEndOfStream(); }

private:
  BYTESTREAM* inner;
  int piece;
};

// Counts parser messages per level while alive and keeps them out of the test log.
class MessageCapture final : public IMessageSink {
public:
  MessageCapture() {
    MKVResetParserMessageCounts();
    SetMessageSink(this);
  }
  ~MessageCapture() override { SetMessageSink(nullptr); }
  int ShowMessage(const std::string& text, const std::string&, int) override {
    lines.push_back(text);
    return MSG_ANSWER_OK;
  }
  void LogLine(int, const std::string& text) override { lines.push_back(text); }
  bool Contains(const std::string& needle) const {
    for (const auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  int64_t Count(int level) const { return MKVParserMessageCount(level); }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
  }
  std::vector<std::string> lines;
};

inline std::string Fixture(const std::string& name) { return std::string(BRAMEL_TEST_DATA) + "/matroska/" + name; }

// A reader over a memory copy of bytes.
struct MemReader {
  MEMBLOCKSTREAM mem;
  MatroskaReader reader;
  int Open(const std::vector<uint8_t>& bytes, int flags = 0) {
    mem.Fill(bytes.data(), int(bytes.size()));
    mem.Seek(0);
    return reader.Open(&mem, flags);
  }
};
