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
  int64_t v = copy->GetInt(SETTING_MKV_CLUSTER_TIME);
  if (up) {
    if (v < 5000)
      v += 1000;
    else if (v < 30000)
      v += 5000;
    else if (v < 60000 && !ForceV1())
      v += 15000;
  } else {
    if (v > 30000)
      v -= 15000;
    else if (v > 5000)
      v -= 5000;
    else if (v > 1000)
      v -= 1000;
  }
  copy->Set(SETTING_MKV_CLUSTER_TIME, v);
  return v;
}

int64_t StoreFileOptions::LaceLengthStep(int kind, bool up) {
  int64_t v = LaceLength(kind);
  if (up) {
    if (v < 100)
      v += 50;
    else if (v < 500)
      v += 100;
    else if (v < 1000)
      v += 250;
  } else {
    if (v > 500)
      v -= 250;
    else if (v > 100)
      v -= 100;
    else if (v > 0)
      v -= 50;
  }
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
