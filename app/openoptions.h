// The window's OpenOptions bits: how files are opened (chunk fixes, MPEG audio, CD images,
// chapters). Kept apart from the window so the opening code needs only this.
#pragma once
#include <cstdint>

enum : uint32_t {
  OO_IGNORE_LARGE_CHUNKS = 0x1,
  OO_TRY_FIX_LARGE_CHUNKS = 0x2,
  OO_FORCE_MP3_VBR = 0x4,
  OO_FIX_DX50 = 0x8,
  OO_M2F2_CRC = 0x20,
  OO_MP3_CBR_MASK = 0x300,  // 1 ask, 2 always, 3 never (in bits 8-9)
  OO_MP3_CBR_SHIFT = 8,
  OO_MP3_CBR_RESULT = 0x400,
  OO_IMPORT_CHAPTERS = 0x10000,
  OO_CHAPTERS_FROM_NAMES = 0x20000,
};
