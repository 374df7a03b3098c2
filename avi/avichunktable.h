// The chunk table of one AVI stream, kept small at any file length: entries are packed in
// blocks of 64 (each field as its distance from the block's least value, in as many bits as
// the block needs), and a table made of pieces that the file's own index can give again
// (OpenDML standard index chunks) holds only a few of them in memory and reads the others
// again when they are asked for. Entries are looked up by number in constant time within a
// piece; running byte totals come from the blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Chunk kinds.
enum : int { AVICHUNK_KEY = 1, AVICHUNK_DELTA = 2, AVICHUNK_EMPTY = 4 };

struct AVICHUNKENTRY {
  int64_t qwPos = 0;  // position of the chunk header; -1: the entry could not be read again
  uint32_t dwSize = 0;  // bytes of data
  uint32_t dwKindField2 = 0;  // kind (low 3 bits), offset of the second field << 3
  int Kind() const { return int(dwKindField2 & 7); }
  uint32_t Field2Offset() const { return dwKindField2 >> 3; }
  bool IsKey() const { return Kind() == AVICHUNK_KEY; }
};

class AVICHUNKTABLE {
public:
  // Gives the entries of a piece again, one by one to add (at least as many as it held);
  // false when it cannot.
  using Sink = std::function<void(const AVICHUNKENTRY&)>;
  using Loader = std::function<bool(int64_t source, const Sink& add)>;
  static constexpr size_t kBlock = 64;
  static constexpr size_t kLoadedPieces = 2;  // pieces that can be read again kept in memory

  void SetLoader(Loader l) { loader = std::move(l); }
  // Entries from here on form a piece that the loader gives again for source (>= 0); -1:
  // a piece that stays in memory.
  void BeginPiece(int64_t source);
  void push_back(const AVICHUNKENTRY& e);
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  void clear();
  // Packs what is still waiting; the table stays usable and can grow further.
  void shrink_to_fit();

  // Entry i (< size()); an entry whose piece cannot be read again has qwPos -1 and size 0.
  AVICHUNKENTRY operator[](size_t i) const;
  // Bytes of the entries before i (i <= size()).
  int64_t BytesBefore(size_t i) const;
  int64_t TotalBytes() const { return total; }
  // First entry i whose running total before it exceeds b (size() when there is none).
  size_t UpperBoundBytes(int64_t b) const;
  uint32_t LargestSize() const { return largest; }
  // Largest end (position + 8 + size) of the entries.
  int64_t LargestEnd() const { return largestEnd; }
  // Bytes the table holds in memory now.
  size_t MemoryBytes() const;

  class const_iterator {
  public:
    const_iterator(const AVICHUNKTABLE* t, size_t i) : table(t), index(i) {}
    AVICHUNKENTRY operator*() const { return (*table)[index]; }
    const_iterator& operator++() {
      ++index;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return index != o.index; }
    bool operator==(const const_iterator& o) const { return index == o.index; }

  private:
    const AVICHUNKTABLE* table;
    size_t index;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, count); }

private:
  struct Block {
    int64_t pos0 = 0;  // least position of the block
    int64_t bytes0 = 0;  // running total before the block's first entry
    uint32_t size0 = 0;  // least size
    uint32_t kind0 = 0;  // least kind-and-field word
    uint64_t bitStart = 0;
    uint32_t first = 0;  // number of the first entry within the piece
    uint8_t wPos = 0, wSize = 0, wKind = 0, n = 0;
  };
  struct Piece {
    size_t first = 0;  // number of the first entry
    size_t count = 0;
    int64_t bytes0 = 0;  // running total before the piece
    int64_t source = -1;  // -1: always in memory
    bool loaded = true;
    uint64_t lastUse = 0;
    std::vector<Block> blocks;
    std::vector<uint64_t> bits;
    uint64_t bitLength = 0;
    std::vector<AVICHUNKENTRY> waiting;  // not yet packed (the last piece only)
    int64_t waitingBytes = 0;
  };

  static void PackBlock(Piece& p, const AVICHUNKENTRY* e, size_t n, int64_t bytes0);
  static AVICHUNKENTRY Unpack(const Piece& p, const Block& b, size_t k);
  struct Spare {
    std::vector<Block> blocks;
    std::vector<uint64_t> bits;
  };
  void Unload(Piece& p) const;
  void TakeRoom(Piece& p) const;
  void Seal(Piece& p);
  size_t PieceOf(size_t i) const;
  // The piece with its entries in memory; false when they cannot be read again.
  bool Ensure(size_t pi) const;
  const Block& BlockOf(const Piece& p, size_t k) const;

  mutable std::vector<Piece> pieces;
  mutable std::vector<Spare> spares;  // room of pieces that left memory
  mutable uint64_t useTick = 0;
  mutable size_t lastPiece = 0;
  size_t count = 0;
  int64_t total = 0;
  uint32_t largest = 0;
  int64_t largestEnd = 0;
  Loader loader;
};
