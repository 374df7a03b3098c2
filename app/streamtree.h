// The stream tree: one top-level item per audio or subtitle stream, with its check box,
// order key and the name and language-code children.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : int {
  STI_AUDIO = 1,
  STI_SUBTITLE = 2,
  STI_LANGUAGE = 16,
  STI_NAME = 17,
};

struct StreamTreeItem {
  int kind = STI_AUDIO;
  int index = 0;     // insertion index
  int orderKey = 0;  // sort key; renumbered 0, 2, 4, ... by a sort
  bool checked = true;
  std::string name;          // text of the name child (UTF-8)
  std::string languageCode;  // text of the language-code child
  int delay = 0;             // ms, audio only
  int isDefault = 0;
  int isForced = 0;  // Matroska output: to be shown whatever the player's choice
  int sbr = 0;  // AAC streams
  int sourceFile = -1;  // file list line the stream came from
};

class StreamTree {
public:
  int Add(int kind, const std::string& name, const std::string& languageCode);
  void Clear() { items.clear(); }
  int Count() const { return static_cast<int>(items.size()); }
  int CountOfKind(int kind) const;
  // n counted from 0 over all top-level items / over the items of one kind; null beyond.
  StreamTreeItem* Nth(int n);
  StreamTreeItem* NthOfKind(int kind, int n);
  // Ticks or unticks the n-th item of a kind; n = -1: every item of that kind.
  void SetChecked(int kind, int n, bool checked);
  // Gives the first keys.size() items new keys, sorts by key (stable) and renumbers.
  void Reorder(const std::vector<int>& keys);
  std::vector<StreamTreeItem>& Items() { return items; }
  const std::vector<StreamTreeItem>& Items() const { return items; }

private:
  std::vector<StreamTreeItem> items;
};
