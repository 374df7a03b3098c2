// Commands of the main window: every menu action and script statement becomes one of these
// and runs through the dispatcher in posting order.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

enum : uint16_t {
  IDM_REMOVEFILE = 40011,  // arg: the file list line
  IDM_ADDFILE = 40016,
  IDM_DOADDFILE = 40018,
  IDM_CLEARALL = 40020,
  IDM_CLEARALL_NC = 40023,
  IDM_SELAUDIO = 40024,
  IDM_DESELAUDIO = 40025,
  IDM_SELFILE = 40026,
  IDM_ADDAVILIST = 40027,
  IDM_SETOPTION = 40028,
  IDM_DESELFILE = 40029,
  IDM_SETOUTPUTOPTIONS = 40030,
  IDM_SETINPUTOPTIONS = 40031,
  IDM_SELSUB = 40032,
  IDM_DESELSUB = 40033,
  IDM_VIDEOINFORMATION = 40034,
  IDM_EXTRACTM2F2 = 40035,
  IDM_LANG1 = 40036,  // IDM_LANG1..IDM_LANG8 = 40036..40043
  IDM_SAVECONFIG = 40044,
  IDM_IMMED_ADD_AUDIO = 40045,
  IDM_DISPLAYAUDIONAME = 40046,
  IDM_DISPLAYAUDIODELAY = 40047,
  IDM_PROTOCOL = 40048,
  IDM_CONFIGSOURCES = 40049,
  IDM_M2F2CRC = 40050,
  IDM_STARTMUXING = 40051,
  IDM_LANG9 = 40054,  // IDM_LANG9..IDM_LANG16 = 40054..40061
  IDM_PROGRESSMODE = 40063,
  IDM_SETLANGUAGE = 40064,
  IDM_SAVEPROTOCOLAS = 40065,
  IDM_SAVEAUDIO = 40066,
  IDM_SAVESUBTITLE = 40067,
  IDM_CHANGESBR = 40068,
  IDM_SETDEFAULTTRACK = 40069,
  IDM_SETACTIVESEGMENT = 40070,  // .. 40085
  IDM_SAVEAAC = 40086,
  IDM_EXTRACTOGG = 40087,
  // Not a command: reported to the front end (IFrontEnd::ReportState) while a RIFF tree is
  // built, with the MiB of file position reached.
  IDM_BUILDRIFFSTATE = 40110,
};

// Command id to IDM_LANGn index (0-based), or -1.
inline int LanguageCommandIndex(int id) {
  if (id >= IDM_LANG1 && id <= IDM_LANG1 + 7) return id - IDM_LANG1;
  if (id >= IDM_LANG9 && id <= IDM_LANG9 + 7) return id - IDM_LANG9 + 8;
  return -1;
}

struct AppCommand {
  uint16_t id = 0;
  int32_t arg = 0;
  std::string text;  // owned argument text (paths, option texts, output names)
  // Which script run posted it (-1: the user or start-up); guards against scripts that add
  // themselves, directly or through others.
  int origin = -1;
};

// The origin of a console tool's command: its output was named on the command line, not
// chosen in a save dialog that has asked about replacing a file already.
constexpr int kOriginConsoleTool = -2;

// First in, first out; commands posted while one runs go behind the ones already waiting.
class CommandQueue {
public:
  void Post(AppCommand cmd) { queue.push_back(std::move(cmd)); }
  bool Empty() const { return queue.empty(); }
  size_t Size() const { return queue.size(); }
  bool Take(AppCommand& cmd) {
    if (queue.empty()) return false;
    cmd = std::move(queue.front());
    queue.pop_front();
    return true;
  }
  void Clear() { queue.clear(); }
  const std::deque<AppCommand>& Items() const { return queue; }

private:
  std::deque<AppCommand> queue;
};
