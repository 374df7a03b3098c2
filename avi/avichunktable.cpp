#include "avi/avichunktable.h"

#include <algorithm>

namespace {

int BitsFor(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

uint64_t GetBits(const std::vector<uint64_t>& v, uint64_t at, int w) {
  if (w == 0) return 0;
  size_t i = size_t(at >> 6);
  int sh = int(at & 63);
  uint64_t x = v[i] >> sh;
  if (sh + w > 64) x |= v[i + 1] << (64 - sh);
  return w == 64 ? x : x & ((uint64_t(1) << w) - 1);
}

void PutBits(std::vector<uint64_t>& v, uint64_t at, int w, uint64_t x) {
  if (w == 0) return;
  size_t i = size_t(at >> 6);
  int sh = int(at & 63);
  if (v.size() < i + 2) v.resize(i + 2, 0);
  v[i] |= x << sh;
  if (sh + w > 64) v[i + 1] |= x >> (64 - sh);
}

}  // namespace

void AVICHUNKTABLE::clear() {
  pieces.clear();
  pieces.shrink_to_fit();
  spares.clear();
  count = 0;
  total = 0;
  largest = 0;
  largestEnd = 0;
  lastPiece = 0;
}

void AVICHUNKTABLE::PackBlock(Piece& p, const AVICHUNKENTRY* e, size_t n, int64_t bytes0) {
  Block b;
  b.pos0 = e[0].qwPos;
  b.size0 = e[0].dwSize;
  b.kind0 = e[0].dwKindField2;
  for (size_t k = 1; k < n; k++) {
    b.pos0 = std::min(b.pos0, e[k].qwPos);
    b.size0 = std::min(b.size0, e[k].dwSize);
    b.kind0 = std::min(b.kind0, e[k].dwKindField2);
  }
  uint64_t maxPos = 0, maxSize = 0, maxKind = 0;
  for (size_t k = 0; k < n; k++) {
    maxPos = std::max(maxPos, uint64_t(e[k].qwPos) - uint64_t(b.pos0));
    maxSize = std::max<uint64_t>(maxSize, e[k].dwSize - b.size0);
    maxKind = std::max<uint64_t>(maxKind, e[k].dwKindField2 - b.kind0);
  }
  b.wPos = uint8_t(BitsFor(maxPos));
  b.wSize = uint8_t(BitsFor(maxSize));
  b.wKind = uint8_t(BitsFor(maxKind));
  b.n = uint8_t(n);
  b.bytes0 = bytes0;
  b.bitStart = p.bitLength;
  b.first = uint32_t(p.blocks.empty() ? 0 : p.blocks.back().first + p.blocks.back().n);
  uint64_t at = b.bitStart;
  for (size_t k = 0; k < n; k++) {
    PutBits(p.bits, at, b.wPos, uint64_t(e[k].qwPos) - uint64_t(b.pos0));
    at += b.wPos;
    PutBits(p.bits, at, b.wSize, e[k].dwSize - b.size0);
    at += b.wSize;
    PutBits(p.bits, at, b.wKind, e[k].dwKindField2 - b.kind0);
    at += b.wKind;
  }
  p.bitLength = at;
  p.blocks.push_back(b);
}

AVICHUNKENTRY AVICHUNKTABLE::Unpack(const Piece& p, const Block& b, size_t k) {
  uint64_t at = b.bitStart + uint64_t(k) * (b.wPos + b.wSize + b.wKind);
  AVICHUNKENTRY e;
  e.qwPos = int64_t(uint64_t(b.pos0) + GetBits(p.bits, at, b.wPos));
  at += b.wPos;
  e.dwSize = b.size0 + uint32_t(GetBits(p.bits, at, b.wSize));
  at += b.wSize;
  e.dwKindField2 = b.kind0 + uint32_t(GetBits(p.bits, at, b.wKind));
  return e;
}

void AVICHUNKTABLE::Seal(Piece& p) {
  if (!p.waiting.empty()) {
    // Only the table's last piece has entries waiting: they end the table.
    PackBlock(p, p.waiting.data(), p.waiting.size(), total - p.waitingBytes);
    p.waiting.clear();
    p.waitingBytes = 0;
  }
  p.waiting.shrink_to_fit();
  // A piece that can leave memory keeps its room, which the next piece takes over.
  if (p.source < 0) {
    p.blocks.shrink_to_fit();
    p.bits.shrink_to_fit();
  }
}

void AVICHUNKTABLE::Unload(Piece& p) const {
  // The room goes to the next piece loaded: pieces come and go as a file is read, and
  // allocating and freeing their room each time would leave the heap in pieces.
  if (spares.empty()) spares.push_back({std::move(p.blocks), std::move(p.bits)});
  p.blocks = std::vector<Block>();
  p.bits = std::vector<uint64_t>();
  p.bitLength = 0;
  p.loaded = false;
}

void AVICHUNKTABLE::TakeRoom(Piece& p) const {
  if (spares.empty()) return;
  p.blocks = std::move(spares.back().blocks);
  p.bits = std::move(spares.back().bits);
  spares.pop_back();
  p.blocks.clear();
  p.bits.clear();  // PutBits zeroes what it adds
  p.bitLength = 0;
}

void AVICHUNKTABLE::BeginPiece(int64_t source) {
  if (!pieces.empty()) Seal(pieces.back());
  if (!pieces.empty() && pieces.back().count == 0) pieces.pop_back();
  Piece p;
  p.first = count;
  p.bytes0 = total;
  p.source = loader ? source : -1;
  p.lastUse = ++useTick;
  pieces.push_back(std::move(p));
  // Earlier pieces that can be read again leave memory, the most recent ones stay.
  size_t loaded = 0;
  for (size_t i = pieces.size(); i-- > 0;) {
    Piece& q = pieces[i];
    if (q.source < 0 || !q.loaded) continue;
    if (++loaded > kLoadedPieces) Unload(q);
  }
  if (pieces.back().source >= 0) TakeRoom(pieces.back());
}

void AVICHUNKTABLE::push_back(const AVICHUNKENTRY& e) {
  if (pieces.empty()) BeginPiece(-1);
  Piece& p = pieces.back();
  if (!p.loaded) {
    // Growing a piece that left memory: it comes back first (this happens only when an
    // entry is added after the piece was given up, which the reader does not do).
    Ensure(pieces.size() - 1);
  }
  p.waiting.push_back(e);
  p.waitingBytes += e.dwSize;
  p.count++;
  count++;
  total += e.dwSize;
  largest = std::max(largest, e.dwSize);
  // Positions come from the file: the end is held in range.
  int64_t end = e.qwPos > INT64_MAX - (int64_t(1) << 33) ? INT64_MAX : e.qwPos + 8 + int64_t(e.dwSize);
  largestEnd = std::max(largestEnd, end);
  if (p.waiting.size() == kBlock) {
    int64_t before = total - p.waitingBytes;
    PackBlock(p, p.waiting.data(), p.waiting.size(), before);
    p.waiting.clear();
    p.waitingBytes = 0;
  }
}

void AVICHUNKTABLE::shrink_to_fit() {
  if (!pieces.empty()) Seal(pieces.back());
  pieces.shrink_to_fit();
}

size_t AVICHUNKTABLE::PieceOf(size_t i) const {
  if (lastPiece < pieces.size()) {
    const Piece& p = pieces[lastPiece];
    if (i >= p.first && i < p.first + p.count) return lastPiece;
  }
  auto it = std::upper_bound(pieces.begin(), pieces.end(), i, [](size_t v, const Piece& p) { return v < p.first; });
  size_t pi = size_t(it - pieces.begin()) - 1;
  // Empty pieces share their first number with the next one.
  while (pi + 1 < pieces.size() && pieces[pi].count == 0) pi++;
  lastPiece = pi;
  return pi;
}

bool AVICHUNKTABLE::Ensure(size_t pi) const {
  Piece& p = pieces[pi];
  p.lastUse = ++useTick;
  if (p.loaded) return true;
  if (!loader) return false;
  size_t loadedNow = 0;
  for (const Piece& q : pieces)
    if (q.source >= 0 && q.loaded) loadedNow++;
  if (loadedNow >= kLoadedPieces) {
    // Make room: the piece used longest ago leaves memory.
    Piece* oldest = nullptr;
    for (Piece& q : pieces)
      if (q.source >= 0 && q.loaded && q.waiting.empty() && (!oldest || q.lastUse < oldest->lastUse)) oldest = &q;
    if (oldest) Unload(*oldest);
  }
  TakeRoom(p);
  // The entries are packed as they come, a block at a time: no list of the whole piece.
  AVICHUNKENTRY block[kBlock];
  size_t n = 0, got = 0;
  int64_t bytes = p.bytes0;
  auto flush = [&] {
    PackBlock(p, block, n, bytes);
    for (size_t j = 0; j < n; j++) bytes += block[j].dwSize;
    n = 0;
  };
  bool ok = loader(p.source, [&](const AVICHUNKENTRY& e) {
    if (got >= p.count) return;  // a piece cut when it was first read stays cut
    block[n++] = e;
    got++;
    if (n == kBlock) flush();
  });
  if (n) flush();
  p.loaded = true;
  if (!ok || got < p.count) {
    Unload(p);
    return false;
  }
  return true;
}

const AVICHUNKTABLE::Block& AVICHUNKTABLE::BlockOf(const Piece& p, size_t k) const {
  // Blocks hold kBlock entries each, except a piece's last block and blocks sealed early.
  size_t guess = std::min(k / kBlock, p.blocks.size() - 1);
  const Block* b = &p.blocks[guess];
  if (k >= b->first && k < size_t(b->first) + b->n) return *b;
  auto it = std::upper_bound(p.blocks.begin(), p.blocks.end(), k,
                             [](size_t v, const Block& x) { return v < size_t(x.first); });
  return *(it - 1);
}

AVICHUNKENTRY AVICHUNKTABLE::operator[](size_t i) const {
  size_t pi = PieceOf(i);
  if (!Ensure(pi)) {
    AVICHUNKENTRY bad;
    bad.qwPos = -1;
    bad.dwKindField2 = AVICHUNK_EMPTY;
    return bad;
  }
  const Piece& p = pieces[pi];
  size_t k = i - p.first;
  size_t packed = p.blocks.empty() ? 0 : size_t(p.blocks.back().first) + p.blocks.back().n;
  if (k >= packed) return p.waiting[k - packed];
  const Block& b = BlockOf(p, k);
  return Unpack(p, b, k - b.first);
}

int64_t AVICHUNKTABLE::BytesBefore(size_t i) const {
  if (i >= count) return total;
  size_t pi = PieceOf(i);
  if (!Ensure(pi)) return pieces[pi].bytes0;
  const Piece& p = pieces[pi];
  size_t k = i - p.first;
  size_t packed = p.blocks.empty() ? 0 : size_t(p.blocks.back().first) + p.blocks.back().n;
  if (k >= packed) {
    int64_t b = total - p.waitingBytes;
    for (size_t j = packed; j < k; j++) b += p.waiting[j - packed].dwSize;
    return b;
  }
  const Block& b = BlockOf(p, k);
  int64_t bytes = b.bytes0;
  for (size_t j = b.first; j < k; j++) bytes += Unpack(p, b, j - b.first).dwSize;
  return bytes;
}

size_t AVICHUNKTABLE::UpperBoundBytes(int64_t v) const {
  // Pieces, then entries, by their running totals (which never decrease).
  size_t lo = 0, hi = count;
  auto it = std::upper_bound(pieces.begin(), pieces.end(), v, [](int64_t x, const Piece& p) { return x < p.bytes0; });
  if (it != pieces.begin()) {
    const Piece& p = *(it - 1);
    lo = p.first;
    if (it != pieces.end()) hi = it->first;
  } else {
    return 0;
  }
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (BytesBefore(mid) > v)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

size_t AVICHUNKTABLE::MemoryBytes() const {
  size_t m = sizeof(*this) + pieces.capacity() * sizeof(Piece);
  for (const Spare& s : spares) m += s.blocks.capacity() * sizeof(Block) + s.bits.capacity() * sizeof(uint64_t);
  for (const Piece& p : pieces)
    m += p.blocks.capacity() * sizeof(Block) + p.bits.capacity() * sizeof(uint64_t) +
         p.waiting.capacity() * sizeof(AVICHUNKENTRY);
  return m;
}
