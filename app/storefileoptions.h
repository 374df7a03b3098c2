// The output options dialog without its window: a copy of the settings tree and of the
// window's option fields that the dialog edits, the stepping and storing rules of its
// spin and edit controls, the texts they show, and OK (the copy replaces the window's).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/tessalydlg.h"
#include "core/attribs.h"
#include "mux/splitpoints.h"

// Lacing kinds the dialog steps through, in order; "general" has no use switch.
constexpr int kLaceKindCount = 4;
extern const char* const kLaceKinds[kLaceKindCount];

class StoreFileOptions {
public:
  // Copies the window's settings tree, option fields and split points.
  explicit StoreFileOptions(TessalyDlg& dlg);

  // The copy the dialog edits.
  CAttribs& Settings() { return *copy; }
  AppOptions options;
  SPLITPOINTLIST splitPoints;

  bool GetBool(const SettingKey& key) { return copy->GetInt(key) != 0; }
  void SetBool(const SettingKey& key, bool on) { copy->Set(key, on ? 1 : 0); }
  bool OpenBit(uint32_t bit) const { return (options.openOptions & bit) != 0; }
  void SetOpenBit(uint32_t bit, bool on);
  // 1 ask, 2 always, 3 never (0 when unset).
  int CbrCheckMode() const { return int((options.openOptions & OO_MP3_CBR_MASK) >> 8); }
  void SetCbrCheckMode(int mode);

  // Values that are stored with a rule, as OK stores them.
  void SetRiffAviSize(int64_t mib);        // 4023 and more become 4022
  void SetDtsFramesPerChunk(int64_t n);    // 0 becomes 2, above 50 becomes 50
  void SetMp3FramesPerChunk(int64_t n);    // 0 becomes 1
  // Ticking cuts a cluster time above 30000 to 30000 and a float width of 80 to 64.
  void SetForceV1(bool on);
  bool ForceV1() { return GetBool(SETTING_MKV_FORCE_V1); }

  // Spin controls: the value after one step up or down.
  int64_t ClusterSizeStep(bool up);  // doubles up to 32768, halves down to 2
  int64_t ClusterTimeStep(bool up);
  int64_t LaceLengthStep(int kind, bool up);
  int64_t FloatWidthStep(bool up);   // 32, 64, 80 (80 not under force v1.0)
  // Simple bounded steps; the new value.
  static int64_t BoundedStep(int64_t value, bool up, int64_t low, int64_t high);

  // What the controls show.
  std::string ClusterSizeText();  // FormatSize of the value in KiB
  std::string ClusterTimeText();  // "%d ku"
  // The kind's length: "%lld ms", "off" for 0, empty while lacing is off.
  std::string LaceLengthText(int kind);
  int64_t LaceLength(int kind);
  bool LaceUse(int kind);
  // Clicking the use switch stores the shown length and the flag of the kind.
  void SetLace(int kind, bool use, int64_t lengthMs);
  // Which controls can be used now.
  bool LimitFirstUsable() { return copy->GetInt(SETTING_MKV_CLUSTER_TIME) > 32767; }
  bool VideoLaceFramesUsable() {
    return copy->GetInt(SETTING_MKV_LACE_STYLE) == 3 && !ForceV1();
  }

  // OK: the window's tree is replaced by the copy and the fields take the copies.
  // splitPointsTaken: the split point editor was left with OK (its list is taken; the
  // dialog ticks the use switch then, and options.useSplitPoints holds the switch).
  void Apply(TessalyDlg& dlg, bool splitPointsTaken);

private:
  std::unique_ptr<CAttribs> copy;
};
