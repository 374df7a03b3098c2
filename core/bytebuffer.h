// Growable byte buffer with big-endian value accessors; element payloads and frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteBuffer {
public:
  ByteBuffer() { data_.push_back(0); }
  explicit ByteBuffer(size_t n) { Resize(n); }
  ByteBuffer(const void* p, size_t n) { Assign(p, n); }

  size_t Length() const { return len_; }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }

  // Keeps one zero byte after the data so text payloads are always terminated.
  void Resize(size_t n) {
    data_.resize(n + 1);
    data_[n] = 0;
    len_ = n;
  }
  void Assign(const void* p, size_t n) {
    if (n > kMaxLength) n = 0;  // no buffer is that large; keeps the copy bound provable
    Resize(n);
    if (n) std::memcpy(data_.data(), p, n);
  }
  void Append(const void* p, size_t n) {
    if (n > kMaxLength - len_) return;
    size_t old = len_;
    Resize(old + n);
    if (n) std::memcpy(data_.data() + old, p, n);
  }

  // Big-endian value of all bytes (at most the last 8 count).
  uint64_t AsUnsigned() const {
    uint64_t v = 0;
    for (size_t i = 0; i < len_; i++) v = (v << 8) | data_[i];
    return v;
  }
  int64_t AsSigned() const {
    if (len_ == 0) return 0;
    uint64_t v = AsUnsigned();
    if (len_ < 8 && (data_[0] & 0x80)) v |= ~uint64_t(0) << (8 * len_);
    return static_cast<int64_t>(v);
  }

  static constexpr size_t kMaxLength = size_t(1) << 40;

private:
  std::vector<uint8_t> data_;
  size_t len_ = 0;
};
