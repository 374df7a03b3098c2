#include "app/streamtree.h"

#include <algorithm>

int StreamTree::Add(int kind, const std::string& name, const std::string& languageCode) {
  StreamTreeItem item;
  item.kind = kind;
  item.index = Count();
  item.orderKey = 2 * Count();
  item.name = name;
  item.languageCode = languageCode;
  items.push_back(std::move(item));
  return Count() - 1;
}

int StreamTree::CountOfKind(int kind) const {
  int n = 0;
  for (const StreamTreeItem& i : items) n += i.kind == kind;
  return n;
}

StreamTreeItem* StreamTree::Nth(int n) {
  if (n < 0 || n >= Count()) return nullptr;
  return &items[static_cast<size_t>(n)];
}

StreamTreeItem* StreamTree::NthOfKind(int kind, int n) {
  if (n < 0) return nullptr;
  for (StreamTreeItem& i : items)
    if (i.kind == kind && n-- == 0) return &i;
  return nullptr;
}

void StreamTree::SetChecked(int kind, int n, bool checked) {
  if (n == -1) {
    for (StreamTreeItem& i : items)
      if (i.kind == kind) i.checked = checked;
    return;
  }
  if (StreamTreeItem* i = NthOfKind(kind, n)) i->checked = checked;
}

void StreamTree::Reorder(const std::vector<int>& keys) {
  for (size_t k = 0; k < keys.size() && k < items.size(); ++k) items[k].orderKey = keys[k];
  std::stable_sort(items.begin(), items.end(),
                   [](const StreamTreeItem& a, const StreamTreeItem& b) {
                     return a.orderKey < b.orderKey;
                   });
  for (size_t k = 0; k < items.size(); ++k) items[k].orderKey = static_cast<int>(2 * k);
}
