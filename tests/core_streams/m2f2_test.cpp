#include <gtest/gtest.h>

#include "core/m2f2sectorstream.h"
#include "core/memblockstream.h"
#include "tests/core_streams/m2f2_util.h"
#include "tests/core_streams/stream_test_util.h"

namespace {

TEST(M2F2SectorStream, EdcOfKnownSector) {
  // The code of an all-zero block is zero; one set bit gives the polynomial's table entry.
  std::vector<uint8_t> z(2332, 0);
  EXPECT_EQ(M2F2Edc(z.data(), z.size()), 0u);
  uint8_t one = 0x80;
  EXPECT_EQ(M2F2Edc(&one, 1), 0xD8018001u);
}

TEST(M2F2SectorStream, SizeAndCrossSectorRead) {
  auto user = RandomBytes(3 * M2F2_USER_SIZE, 50);
  auto file = MakeCdxa(user);
  MEMBLOCKSTREAM mem;
  ASSERT_EQ(mem.Fill(file.data(), static_cast<int>(file.size())), 1);
  M2F2SECTORSTREAM s;
  s.SetVerifyEDC(true);
  ASSERT_EQ(s.Open(&mem), 1);
  EXPECT_EQ(s.GetSize(), 6972);
  EXPECT_EQ(s.GetSectorCount(), 3);
  std::vector<uint8_t> buf(3000);
  ASSERT_EQ(s.Seek(2000), 1);
  ASSERT_EQ(s.Read(buf.data(), 3000), 3000);
  EXPECT_EQ(0, std::memcmp(buf.data(), user.data() + 2000, 3000));
  EXPECT_EQ(s.GetPos(), 5000);
  // The last read stops at the end of the user data.
  ASSERT_EQ(s.Read(buf.data(), 3000), 1972);
  EXPECT_TRUE(s.IsEndOfStream());
  EXPECT_EQ(s.Read(buf.data(), 10), 0);
}

TEST(M2F2SectorStream, WrongEdcStopsShort) {
  auto user = RandomBytes(3 * M2F2_USER_SIZE, 51);
  auto file = MakeCdxa(user);
  file[44 + M2F2_SECTOR_SIZE + 100] ^= 1;  // damage the second sector's user data
  MEMBLOCKSTREAM mem;
  ASSERT_EQ(mem.Fill(file.data(), static_cast<int>(file.size())), 1);
  M2F2SECTORSTREAM s;
  ASSERT_EQ(s.Open(&mem), 1);
  std::vector<uint8_t> buf(6972);
  EXPECT_EQ(s.Read(buf.data(), 6972), 6972);  // unchecked: everything comes through
  s.SetVerifyEDC(true);
  ASSERT_EQ(s.Seek(2000), 1);
  EXPECT_EQ(s.Read(buf.data(), 3000), M2F2_USER_SIZE - 2000);
  ASSERT_EQ(s.Seek(2 * M2F2_USER_SIZE), 1);
  EXPECT_EQ(s.Read(buf.data(), 100), 100);
}

TEST(M2F2SectorStream, NotCdxaAndShortSectors) {
  MEMBLOCKSTREAM mem;
  const char riff[] = "RIFF\x10\0\0\0AVI LIST";
  ASSERT_EQ(mem.Fill(riff, 16), 1);
  M2F2SECTORSTREAM s;
  EXPECT_EQ(s.Open(&mem), -1);
  // A data chunk that claims more sectors than the file holds reads short, not past the end.
  auto file = MakeCdxa(RandomBytes(M2F2_USER_SIZE, 52));
  PutLe32(file.data() + 40, 5 * M2F2_SECTOR_SIZE);
  ASSERT_EQ(mem.Fill(file.data(), static_cast<int>(file.size())), 1);
  ASSERT_EQ(s.Open(&mem), 1);
  EXPECT_EQ(s.GetSize(), 5 * M2F2_USER_SIZE);
  std::vector<uint8_t> buf(5 * M2F2_USER_SIZE);
  EXPECT_EQ(s.Read(buf.data(), static_cast<int>(buf.size())), M2F2_USER_SIZE);
}

}  // namespace
