// Growable byte buffer with big-endian value accessors; element payloads and frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class ByteBuffer {
public:
  ByteBuffer() { Reserve(0); }
  explicit ByteBuffer(size_t n) { Resize(n); }
  ByteBuffer(const void* p, size_t n) { Assign(p, n); }
  ByteBuffer(const ByteBuffer& o) { Assign(o.Data(), o.Length()); }
  ByteBuffer& operator=(const ByteBuffer& o) {
    if (this != &o) Assign(o.Data(), o.Length());
    return *this;
  }
  ByteBuffer(ByteBuffer&& o) noexcept : data_(std::move(o.data_)), len_(o.len_), cap_(o.cap_) {
    o.len_ = o.cap_ = 0;
  }
  ByteBuffer& operator=(ByteBuffer&& o) noexcept {
    data_ = std::move(o.data_);
    len_ = o.len_;
    cap_ = o.cap_;
    o.len_ = o.cap_ = 0;
    return *this;
  }

  size_t Length() const { return len_; }
  uint8_t* Data() { return data_.get(); }  // null only after a move
  const uint8_t* Data() const { return data_.get(); }

  // Keeps one zero byte after the data so text payloads are always terminated. New bytes
  // are zero.
  void Resize(size_t n) {
    size_t old = len_;
    SetLength(n);
    if (n > old) std::memset(data_.get() + old, 0, n - old);
  }
  // Room for n bytes that the caller fills at once: nothing is zeroed or kept.
  void ResizeForOverwrite(size_t n) {
    if (n > kMaxLength) n = 0;
    if (!data_ || n >= cap_) len_ = 0;
    SetLength(n);
  }
  // Frames and payloads are copied in without zero-filling their room first.
  void Assign(const void* p, size_t n) {
    if (n > kMaxLength) n = 0;  // no buffer is that large; keeps the copy bound provable
    if (!data_ || n >= cap_) len_ = 0;  // the old bytes need not move to new room
    SetLength(n);
    if (n) std::memmove(data_.get(), p, n);
  }
  void Append(const void* p, size_t n) {
    if (n > kMaxLength - len_) return;
    size_t old = len_;
    SetLength(old + n);
    if (n) std::memcpy(data_.get() + old, p, n);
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
  // Room for n bytes and the terminator; what is kept is preserved.
  void Reserve(size_t n) {
    if (data_ && n < cap_) return;
    size_t cap = n + 1;
    if (data_ && cap < cap_ * 2 && len_ > 0) cap = cap_ * 2;  // appending grows geometrically
    std::unique_ptr<uint8_t[]> d(new uint8_t[cap]);
    if (len_) std::memcpy(d.get(), data_.get(), len_);
    data_ = std::move(d);
    cap_ = cap;
  }
  void SetLength(size_t n) {
    Reserve(n);
    len_ = n;
    data_[n] = 0;
  }

  std::unique_ptr<uint8_t[]> data_;
  size_t len_ = 0;
  size_t cap_ = 0;  // bytes allocated, terminator included
};
