// A frame stream in memory for the AVI video source: frames of given sizes with a byte
// pattern that names the frame, key frames where asked, and an optional early end.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "sources/avivideosource.h"

class FakeFrames : public VIDEOFRAMESTREAM {
public:
  FakeFrames(int frames, int64_t nsPerFrame, int keyEvery = 10) : ns(nsPerFrame), keyInterval(keyEvery) {
    for (int i = 0; i < frames; i++) sizes.push_back(100 + i % 7);
    format.assign(40, 0);
    format[0] = 40;
    format[4] = 160;  // width
    format[8] = 120;  // height
    std::memcpy(format.data() + 16, "XVID", 4);
  }
  std::vector<int> sizes;     // 0 = a drop frame
  int readableFrames = -1;    // frames that can be read; -1 = all
  int64_t GetFrameCount() override { return int64_t(sizes.size()); }
  int64_t GetNanoSecPerFrame() override { return ns; }
  int64_t GetFrameSize(int64_t n) override {
    return n >= 0 && n < int64_t(sizes.size()) ? sizes[size_t(n)] : -1;
  }
  int ReadFrame(int64_t n, void* dest, int size) override {
    if (n < 0 || n >= int64_t(sizes.size()) || (readableFrames >= 0 && n >= readableFrames)) return -1;
    int s = sizes[size_t(n)];
    if (s > size) return -1;
    auto* p = static_cast<uint8_t*>(dest);
    for (int i = 0; i < s; i++) p[i] = uint8_t(n * 31 + i);
    return s;
  }
  bool IsKeyFrame(int64_t n) override { return keyInterval > 0 && n % keyInterval == 0; }
  const std::vector<uint8_t>& GetFormat() override { return format; }
  std::vector<uint8_t> format;

private:
  int64_t ns;
  int keyInterval;
};
