#include "matroska/elements.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ElementTable, CodesAndLookups) {
  EXPECT_EQ(ETC_EBML, 1);
  EXPECT_EQ(ETC_DOCTYPEREADVERSION, 8);
  std::set<int> codes;
  for (int r = 0; r < MKVElementCount(); r++) {
    const MKVElementInfo& e = MKVElementAt(r);
    EXPECT_TRUE(codes.insert(e.typeCode).second) << e.typeString;
    EXPECT_NE(e.typeCode, ETC_ROOT);
    EXPECT_EQ(MKVElementByCode(e.typeCode), &e);
    EXPECT_TRUE(e.id.IsValid()) << e.typeString;
  }
  EXPECT_EQ(MKVElementByCode(ETC_ROOT), nullptr);
  EXPECT_EQ(MKVFindChild(ETC_ROOT, MKVID_SEGMENT)->typeCode, ETC_SEGMENT);
  EXPECT_EQ(MKVFindChild(ETC_ROOT, MKVID_EBML)->typeCode, ETC_EBML);
  EXPECT_EQ(MKVFindChild(ETC_SEGMENT, MKVID_CLUSTER)->typeCode, ETC_CLUSTER);
  EXPECT_EQ(MKVFindChild(ETC_CLUSTER, MKVID_SIMPLEBLOCK)->typeCode, ETC_SIMPLEBLOCK);
  EXPECT_EQ(MKVFindChild(ETC_TRACKENTRY, 0x86)->dataType, EBMLTYPE_STRING);
  EXPECT_EQ(MKVFindChild(ETC_TRACKENTRY, 0x1234), nullptr);  // unknown stays unknown
}

TEST(ElementTable, ParentScopedIdsAndGlobals) {
  // Same ID, different parents.
  EXPECT_STREQ(MKVFindChild(ETC_TARGET, 0x4485)->typeString, "BitsPS");
  EXPECT_STREQ(MKVFindChild(ETC_SIMPLETAG, 0x4485)->typeString, "TagBinary");
  EXPECT_STREQ(MKVFindChild(ETC_TARGET, 0x63C5)->typeString, "TrackUID");
  EXPECT_STREQ(MKVFindChild(ETC_TRACKENTRY, 0x73C5)->typeString, "TrackUID");
  // FD under a BlockGroup is a ReferenceBlock.
  EXPECT_EQ(MKVFindChild(ETC_BLOCKGROUP, 0xFD)->typeCode, ETC_REFERENCEBLOCK);
  EXPECT_EQ(MKVFindChild(ETC_BLOCKGROUP, 0xFB)->typeCode, ETC_REFERENCEBLOCK);
  // Nested chapters.
  EXPECT_EQ(MKVFindChild(ETC_CHAPTERATOM, 0xB6)->typeCode, ETC_CHAPTERATOM);
  EXPECT_EQ(MKVFindChild(ETC_EDITIONENTRY, 0xB6)->typeCode, ETC_CHAPTERATOM);
  EXPECT_EQ(MKVFindChild(ETC_CHAPTERTRACK, 0x89)->typeCode, ETC_CHAPTERTRACKNUMBER);
  // Void and CRC-32: in the Segment family and the root, not in the EBML header.
  for (int parent : {int(ETC_ROOT), int(ETC_SEGMENT), int(ETC_CLUSTER), int(ETC_BLOCKGROUP), int(ETC_TRACKAUDIO),
                     int(ETC_CHAPTERATOM), int(ETC_SIMPLETAG)}) {
    ASSERT_NE(MKVFindChild(parent, 0xEC), nullptr) << parent;
    EXPECT_EQ(MKVFindChild(parent, 0xEC)->typeCode, ETC_VOID);
    EXPECT_EQ(MKVFindChild(parent, 0xBF)->typeCode, ETC_CRC32);
  }
  EXPECT_EQ(MKVFindChild(ETC_EBML, 0xEC), nullptr);
  EXPECT_EQ(MKVFindChild(ETC_EBML, 0xBF), nullptr);
  EXPECT_EQ(MKVFindChild(ETC_TRACKENTRY, 0xEC)->typeCode, ETC_VOID);
}
