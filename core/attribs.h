// The settings tree: signed 64-bit integers addressed by "/"-separated paths.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/settingkeys.h"

class CAttribs {
public:
  CAttribs();
  ~CAttribs();
  CAttribs(const CAttribs&) = delete;
  CAttribs& operator=(const CAttribs&) = delete;

  // Stores an integer; a path naming an inner node is refused with an error message.
  void Set(const char* path, int64_t value);
  // The integer at path; a missing key shows an error and yields 0.
  int64_t GetInt(const char* path);
  // The child table of the inner node at path, or null. Owned by this tree.
  CAttribs* GetSubtree(const char* path);
  // Deep copy.
  std::unique_ptr<CAttribs> Duplicate() const;
  // Frees every entry; the table is empty afterwards.
  void Clear();

  // Whether path names an integer, without creating anything or showing an error.
  bool HasInt(const char* path) const;

  // The same by key (core/settingkeys.h).
  void Set(const SettingKey& key, int64_t value) { Set(key.path, value); }
  int64_t GetInt(const SettingKey& key) { return GetInt(key.path); }
  bool HasInt(const SettingKey& key) const { return HasInt(key.path); }

private:
  struct Entry;
  static constexpr int kBuckets = 32;
  Entry* buckets[kBuckets] = {};
  Entry* Find(const char* name) const;
  Entry* Append(const char* name, uint32_t kind);
  CAttribs* Walk(const char* path, std::string& last);
};

// Creates every key with its default, in the documented order.
void SetDefaultAttribs(CAttribs& root);

// Lace duration lookup for one audio kind ("mp3", "ac3", "dts", "aac", "vorbis", "general").
int64_t GetLaceDurationNs(CAttribs& root, const char* kind);
int64_t GetLaceUse(CAttribs& root, const char* kind);
int64_t GetLaceLengthNs(CAttribs& root, const char* kind);
void SetLacePair(CAttribs& root, const char* kind, int64_t use, int64_t lengthMs);
