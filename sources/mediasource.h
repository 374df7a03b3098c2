// Common base of every stream that can be muxed: the time model (timecodes, duration,
// bias, timecode scale, stretch), naming, size statistics and type. Audio, video and
// subtitle sources derive from MEDIASOURCE; the mux loops know streams only through it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/codecinfo.h"
#include "sources/trackformat.h"

// Source types (GetType).
enum : int {
  MEDIATYPE_NONE = 0,
  MEDIATYPE_AUDIO = 1,
  MEDIATYPE_VIDEO = 2,
  MEDIATYPE_SUBTITLE = 3,  // stream lists and descriptions only; GetType answers 0
};

// Flags of SetCurrentTimecode, SetDuration, SetBias and GetBias.
enum : int {
  TIMECODE_NS = 0x01,     // SetCurrentTimecode / SetDuration: value in ns, else in units
  BIAS_ABSOLUTE = 0x01,   // SetBias: replace the bias
  BIAS_RELATIVE = 0x02,   // SetBias: add to the bias (only when BIAS_ABSOLUTE is clear)
  BIAS_NS = 0x04,         // SetBias / GetBias: value in ns, else in units
};

// Ids of GetFormatInfo, the older query; AUDIOSOURCE answers them from GetCodecInfo (new
// code reads GetCodecInfo). 0 from GetFormatInfo always means "not known".
enum : int {
  FORMATINFO_MPA_LAYER = 1,         // MPEG audio layer (1..3)
  FORMATINFO_AAC_PROFILE = 16,
  FORMATINFO_AAC_MPEGVERSION = 17,  // 2 or 4
  FORMATINFO_AAC_SBR = 18,
  FORMATINFO_AAC_SETSBR = 19,       // value argument: new SBR flag; answers 1
  FORMATINFO_IS_AAC = 20,
  FORMATINFO_AAC_SFI = 21,          // sampling-frequency index of the sample rate
  FORMATINFO_AAC_SFI2 = 22,         // ... of twice the sample rate
  FORMATINFO_FORMATID = 23,         // codec-specific identity compared before joining
  FORMATINFO_VORBIS_HEADERS = 24,   // p1: int[3] sizes, p2: const uint8_t*[3] data
  FORMATINFO_IS_VORBIS = 25,
  FORMATINFO_IS_AC3 = 26,
  FORMATINFO_IS_DTS = 27,
  FORMATINFO_IS_MPA = 28,
  FORMATINFO_MPA_VERSION = 32,      // 1, 2 or 4 (MPEG-2.5)
};

// Results of IsCompatible.
enum : int {
  COMPATIBLE = 1,
  INCOMPATIBLE_TYPE = -1,
  INCOMPATIBLE_FREQUENCY = -3,
  INCOMPATIBLE_FORMAT = -17,
  INCOMPATIBLE_CODECID = -18,
};

// What a read delivered beyond bytes and duration. Readers clear what they fill.
struct READINFO {
  int64_t qwEndTimecode = -1;    // units of the source; -1 = not reported
  int64_t qwDuration = -1;       // units of the source; -1 = not reported
  std::vector<int> frameSizes;   // sizes of the frames in the data; empty = not reported
  bool bCloseLace = false;       // the data must not be laced with what follows
  int64_t discardPaddingNs = 0;  // what the decoder drops at the end of the data (ns); 0 = none
  void Clear() {
    qwEndTimecode = -1;
    qwDuration = -1;
    frameSizes.clear();
    bCloseLace = false;
    discardPaddingNs = 0;
  }
};

class MEDIASOURCE {
public:
  MEDIASOURCE() = default;
  MEDIASOURCE(const MEDIASOURCE&) = delete;
  MEDIASOURCE& operator=(const MEDIASOURCE&) = delete;
  virtual ~MEDIASOURCE() = default;

  // Size statistics fed by the mux loops; GetEstimatedSize extrapolates to the target.
  virtual void AddStatistics(double fDuration, int64_t qwBytes);
  virtual bool IsAvailable() { return true; }
  virtual int Close() { return 0; }
  virtual int64_t ApplyStretch(int64_t qwTime);
  virtual int64_t GetDuration();                  // units
  virtual int64_t GetSize() { return 0; }         // exact byte size; 0 = unknown
  virtual int64_t GetEstimatedSize();
  virtual void AddToCurrentTimecode(int64_t qwNanoSec) { qwCurrentTimecode += qwNanoSec; }
  virtual void SetCurrentTimecode(int64_t qwValue, int iFlags);
  virtual void SetStatisticsTarget(double fDuration) { fTargetDuration = fDuration; }
  virtual void SetTimecodeScale(int64_t qwScale);
  // Flag A: the stream can be described by an AVI stream header.
  virtual void SetAVICompatible(bool bFlag) { bFlagA = bFlag; }
  virtual int QueryState() { return 1; }
  virtual void Destroy();
  // The application switches every source off and the chosen ones on before a job.
  virtual int SetActive(int iActive) { return 0; }
  virtual int GetProperty() { return iProperty; }
  virtual std::string GetName() { return sName; }
  virtual std::string GetLanguageCode() { return sLanguage; }
  virtual int64_t GetBias(int iFlags = 0);
  // A source whose file stores the time of every unit (a Matroska track): a track may begin
  // later than 0, and the mux loops remove the start its tracks have in common. Elementary
  // files store none; their times begin at 0.
  virtual bool HasStoredTimes() { return false; }
  // The stored time of the first unit, ns (without bias and stretch); 0 without stored times.
  virtual int64_t GetStoredStartNs() { return 0; }
  virtual int64_t GetCurrentTimecode();           // units: stretched (current + bias)
  virtual int64_t GetStretchedDuration();         // units
  virtual int64_t GetStretchedDurationNs();
  virtual int QueryFeature(int iId, int iArg) { return 0; }
  // What the data is: codec and parameters (sources/codecinfo.h).
  virtual CODECINFO GetCodecInfo() {
    CODECINFO c;
    c.type = GetType();
    return c;
  }
  // Format-specific queries by FORMATINFO_ id; 0 = not known.
  virtual int64_t GetFormatInfo(int iId, int64_t qwValue = 0, void* lpArg1 = nullptr,
                                void* lpArg2 = nullptr) {
    return 0;
  }
  // Duration of one frame in ns; -1 = not known.
  virtual int64_t GetFrameDuration() { return -1; }
  // The Matroska codec id of the data; empty = none.
  virtual std::string GetCodecID() { return std::string(); }
  virtual int64_t GetTimecodeScale() { return qwTimecodeScale; }
  virtual int GetType() { return MEDIATYPE_NONE; }
  virtual int QueryExtra() { return 0; }
  virtual int64_t GetSizeOrEstimate();
  virtual int64_t GetUnstretchedDuration() { return 0; }  // units
  virtual bool IsAVICompatible() { return bFlagA; }
  virtual int IsCompatible(MEDIASOURCE* lpOther);
  virtual bool IsEndOfStream() { return true; }
  virtual int Rewind() { return Seek(0); }
  virtual int Seek(int64_t qwPos) { return 0; }
  virtual void SetName(const std::string& name) { sName = name; }
  virtual void SetProperty(int iValue) { iProperty = iValue; }
  virtual void SetLanguageCode(const std::string& code) { sLanguage = code; }
  virtual void SetBias(int64_t qwValue, int iFlags = BIAS_ABSOLUTE);
  virtual void SetDuration(int64_t qwValue, int iFlags = 0);
  virtual void SetStretchFactor(double dFactor);
  // Flag B: the stream is the default stream of its kind.
  virtual void SetDefault(bool bFlag) { bFlagB = bFlag; }
  virtual bool IsDefault() { return bFlagB; }
  // The track is to be shown whatever the player's language choice (Matroska only).
  void SetForced(bool bFlag) { bForced = bFlag; }
  bool IsForced() const { return bForced; }

  // Codec private data for the Matroska writer; size, 0 = none.
  virtual int GetCodecPrivate(std::vector<uint8_t>& out) {
    out.clear();
    return 0;
  }
  // What a job carries of the stream (sources/trackformat.h): the codec with the Matroska id
  // the source gives, its private data and the timing; audio sources add their facts.
  virtual TrackFormat GetTrackFormat();
  double GetStretchFactor() const { return dStretchFactor; }
  bool IsStretching() const { return bStretching; }
  int64_t GetCurrentTimecodeNs() const { return qwCurrentTimecode; }

protected:
  int64_t qwCurrentTimecode = 0;  // ns, running time of the next data unit
  int64_t qwDuration = 0;         // ns
  int64_t qwBias = 0;             // ns
  int64_t qwTimecodeScale = 1000000;
  double dStretchFactor = 1.0;
  bool bStretching = false;
  bool bFlagA = true;
  bool bFlagB = false;
  bool bForced = false;
  int iProperty = 0;
  double fAccumulatedDuration = 0.0;
  int64_t qwAccumulatedBytes = 0;
  double fTargetDuration = 1.0;
  std::string sName;
  std::string sLanguage;
};
