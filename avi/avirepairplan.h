// Repairs of an AVI file planned from the file: header values that disagree with what the
// file holds (or a new frame rate or flags) become a list of 4-byte patches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class BYTESTREAM;

struct AVIPATCH {
  int64_t qwPosition = 0;
  int64_t qwOldValue = 0;
  int64_t qwNewValue = 0;
  int iSize = 4;
  bool bValid = true;   // false once a later patch of the same position replaced it
  std::string field;    // what it changes, e.g. "avih.dwMicroSecPerFrame"
  bool bHex = false;    // flags: shown in hex
};

// Units of the frame-rate dialog.
enum : int { FRAMERATE_FPS = 0, FRAMERATE_USPF = 1, FRAMERATE_NSPF = 2 };
// A frame duration in ns rounded to 100 ns, from a value in one of those units; -1 when
// it is no positive number or lies outside 100 ns .. 0xFFFFFFFF * 100 ns.
int64_t FrameDurationFromValue(double value, int unit);
// The same from a text: a decimal number, for fps also a fraction "30000/1001"; -1 when
// the text is no such number.
int64_t ParseFrameDurationText(const std::string& text, int unit);

// The six flags the flags dialog offers, in its order.
struct AVIFLAGNAME {
  uint32_t flag;
  const char* name;
};
extern const AVIFLAGNAME kAviFlagNames[6];
uint32_t AviFlagsMask();

class AVIREPAIR {
public:
  // Reads what the repairs need (header values, their positions, counted frames and
  // durations). 1; 0 when it is no AVI file whose headers can be read; -1 when it cannot
  // be opened. The file is not held open.
  [[nodiscard]] int Load(const std::string& path);
  [[nodiscard]] int Load(BYTESTREAM* stream);
  bool IsLoaded() const { return loaded; }
  const std::string& Path() const { return path; }
  int64_t FileSize() const { return fileSize; }

  // Each only appends patches: the number added or changed, 0 when there is nothing to
  // change, -1 when it cannot be done on this file (Problems() says why).
  int RepairDurations();                 // 40012: super-index dwDuration := counted
  int RepairMicroSecPerFrame();          // 40013: avih := from the video stream header
  int SetFrameDuration(int64_t ns);      // 40015: ns as FrameDurationFromValue gives it
  int SetFlags(uint32_t flags);          // 40017: the six flags; other bits stay
  int RepairTotalFrames();               // 40022: dwTotalFrames := counted frames

  // The main header's flags as the file holds them (what "Zurücksetzen" restores) and the
  // flags the patches would give.
  uint32_t FileFlags() const { return flags.value; }
  uint32_t PatchedFlags() const;
  // The frame duration the file's video stream header gives, in ns (0 when none).
  int64_t FileFrameDurationNs() const;

  const std::vector<AVIPATCH>& Patches() const { return patches; }
  int ValidPatches() const;
  void ClearPatches() { patches.clear(); }
  // The list as the dialog and the console show it: a heading, then one line per valid patch.
  std::vector<std::string> PatchLines() const;
  // What the repairs could not do, one text per problem, in order.
  const std::vector<std::string>& Problems() const { return problems; }

private:
  struct FIELD {
    int64_t pos = -1;
    uint32_t value = 0;
  };
  struct DURATION {
    int stream = 0;
    int entry = 0;
    FIELD field;
    int64_t counted = -1;
  };
  bool loaded = false;
  std::string path;
  int64_t fileSize = 0;
  FIELD usPerFrame, flags, totalFrames, scale, rate;
  int64_t countedFrames = -1;
  std::vector<DURATION> durations;
  std::vector<AVIPATCH> patches;
  std::vector<std::string> problems;

  int AddPatch(const FIELD& f, uint32_t value, const std::string& field, bool hex = false);
};
