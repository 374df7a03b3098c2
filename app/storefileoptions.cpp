#include "app/storefileoptions.h"

#include <algorithm>

#include "core/numtext.h"
#include "core/strutil.h"

const char* const kLaceKinds[kLaceKindCount] = {"general", "mp3", "aac", "vorbis"};

namespace {
std::string LaceKey(int kind, const char* leaf) {
  int k = std::clamp(kind, 0, kLaceKindCount - 1);
  return LaceSettingPath(kLaceKinds[k], leaf);
}

// The rungs a spin button steps a value along: below bounds[i] a step up adds steps[i]; a step
// down takes the step of the rung the value stands on and stops at `floor`.
struct Ladder {
  int64_t floor;
  int64_t bounds[3];
  int64_t steps[3];
};

int64_t StepOnLadder(int64_t v, bool up, const Ladder& l) {
  if (up) {
    for (int i = 0; i < 3; ++i)
      if (v < l.bounds[i]) return v + l.steps[i];
    return v;
  }
  const int64_t below[3] = {l.floor, l.bounds[0], l.bounds[1]};
  for (int i = 2; i >= 0; --i)
    if (v > below[i]) return v - l.steps[i];
  return v;
}
}  // namespace

StoreFileOptions::StoreFileOptions(TessalyDlg& dlg)
    : options(dlg.session.options), copy(dlg.session.settings->Duplicate()) {
  splitPoints.CopyFrom(dlg.session.splitPoints);
}

void StoreFileOptions::SetOpenBit(uint32_t bit, bool on) {
  if (on)
    options.openOptions |= bit;
  else
    options.openOptions &= ~bit;
}

void StoreFileOptions::SetCbrCheckMode(int mode) {
  options.openOptions = (options.openOptions & ~uint32_t(OO_MP3_CBR_MASK)) |
                        (uint32_t(std::clamp(mode, 0, 3)) << 8);
}

void StoreFileOptions::SetRiffAviSize(int64_t mib) {
  copy->Set(SETTING_AVI_RIFF_AVI_SIZE, mib >= 4023 ? 4022 : mib);
}

void StoreFileOptions::SetDtsFramesPerChunk(int64_t n) {
  copy->Set(SETTING_AVI_DTS_FRAMES_PER_CHUNK, n == 0 ? 2 : n > 50 ? 50 : n);
}

void StoreFileOptions::SetMp3FramesPerChunk(int64_t n) {
  copy->Set(SETTING_AVI_MP3_FRAMES_PER_CHUNK, n == 0 ? 1 : n);
}

void StoreFileOptions::SetForceV1(bool on) {
  SetBool(SETTING_MKV_FORCE_V1, on);
  if (!on) return;
  if (copy->GetInt(SETTING_MKV_CLUSTER_TIME) > 30000) copy->Set(SETTING_MKV_CLUSTER_TIME, 30000);
  if (copy->GetInt(SETTING_MKV_FLOAT_WIDTH) == 80) copy->Set(SETTING_MKV_FLOAT_WIDTH, 64);
}

int64_t StoreFileOptions::ClusterSizeStep(bool up) {
  int64_t v = copy->GetInt(SETTING_MKV_CLUSTER_SIZE);
  if (up && v <= 32767) v *= 2;
  if (!up && v >= 5) v /= 2;
  copy->Set(SETTING_MKV_CLUSTER_SIZE, v);
  return v;
}

int64_t StoreFileOptions::ClusterTimeStep(bool up) {
  // With version 1.0 forced the ladder ends at 30 s.
  const Ladder ladder{1000, {5000, 30000, ForceV1() ? 30000 : 60000}, {1000, 5000, 15000}};
  const int64_t v = StepOnLadder(copy->GetInt(SETTING_MKV_CLUSTER_TIME), up, ladder);
  copy->Set(SETTING_MKV_CLUSTER_TIME, v);
  return v;
}

int64_t StoreFileOptions::LaceLengthStep(int kind, bool up) {
  const int64_t v = StepOnLadder(LaceLength(kind), up, Ladder{0, {100, 500, 1000}, {50, 100, 250}});
  copy->Set(LaceKey(kind, "length").c_str(), std::max<int64_t>(0, v));
  return std::max<int64_t>(0, v);
}

int64_t StoreFileOptions::FloatWidthStep(bool up) {
  int64_t v = copy->GetInt(SETTING_MKV_FLOAT_WIDTH);
  int64_t top = ForceV1() ? 64 : 80;
  if (up)
    v = v < 64 ? 64 : top;
  else
    v = v > 64 ? 64 : 32;
  copy->Set(SETTING_MKV_FLOAT_WIDTH, v);
  return v;
}

int64_t StoreFileOptions::BoundedStep(int64_t value, bool up, int64_t low, int64_t high) {
  return std::clamp(value + (up ? 1 : -1), low, high);
}

std::string StoreFileOptions::ClusterSizeText() {
  return FormatSize(copy->GetInt(SETTING_MKV_CLUSTER_SIZE) * 1024);
}

std::string StoreFileOptions::ClusterTimeText() {
  return StrFormat("%d ku", int(copy->GetInt(SETTING_MKV_CLUSTER_TIME) / 1000));
}

int64_t StoreFileOptions::LaceLength(int kind) { return copy->GetInt(LaceKey(kind, "length").c_str()); }

bool StoreFileOptions::LaceUse(int kind) { return copy->GetInt(LaceKey(kind, "use").c_str()) != 0; }

std::string StoreFileOptions::LaceLengthText(int kind) {
  if (copy->GetInt(SETTING_MKV_LACE_STYLE) == 0) return std::string();
  int64_t v = LaceLength(kind);
  if (v == 0) return "off";
  return StrFormat("%lld ms", static_cast<long long>(v));
}

void StoreFileOptions::SetLace(int kind, bool use, int64_t lengthMs) {
  copy->Set(LaceKey(kind, "length").c_str(), std::max<int64_t>(0, lengthMs));
  // "general" has no use switch of its own: it is what the others fall back to.
  if (kind != 0) copy->Set(LaceKey(kind, "use").c_str(), use ? 1 : 0);
}

void StoreFileOptions::Apply(TessalyDlg& dlg, bool splitPointsTaken) {
  // The fields a script can leave for one job are not the dialog's to change.
  AppOptions kept = dlg.session.options;
  dlg.session.options = options;
  dlg.session.options.showDoneDialog = kept.showDoneDialog;
  dlg.session.options.showOverwriteDialog = kept.showOverwriteDialog;
  dlg.session.options.closeAppWhenDone = kept.closeAppWhenDone;
  dlg.session.options.addImmediately = kept.addImmediately;
  dlg.session.options.hasOutputName = kept.hasOutputName;
  dlg.session.options.outputName = kept.outputName;
  if (splitPointsTaken) dlg.session.splitPoints.CopyFrom(splitPoints);
  // The window's tree is replaced by the copy; the log reads it too.
  dlg.session.settings = copy->Duplicate();
  dlg.log.Attach(&dlg.frontEnd, dlg.session.settings.get(), dlg.paths.homeDir);
}
