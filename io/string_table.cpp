// StringTable: strings collected in a pool and frozen into one array.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/player.h"
#include "io/common.h"

void StringTable::init(Player& player) {
  clear();
  pool_.init(player);
}

StringTableNode* StringTable::put(const char* text, size_t length) {
  // offsetof counts only what stands before the string, so this adds room for `length` characters
  // and the zero byte. `text` needs no zero byte of its own.
  auto* node =
      static_cast<StringTableNode*>(pool_.allocate(offsetof(StringTableNode, string) + length + 1));
  node->next = nullptr;
  std::memcpy(node->string, text, length);
  node->string[length] = '\0';
  if (tail_)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
  ++count_;
  return node;
}

StringTableNode* StringTable::put(const char* text) { return put(text, std::strlen(text)); }

char** StringTable::make_string_array() {
  // An empty table gives null, which free_string_array accepts.
  if (count_ == 0) return nullptr;
  // The pool is bound to a player whenever there are entries.
  Player& player = *pool_.player();
  size_t total = 0;
  for (const StringTableNode* p = head_; p; p = p->next) total += std::strlen(p->string) + 1;
  auto** array =
      static_cast<char**>(safe_large_malloc(player, (count_ + size_t{1}) * sizeof(char*)));
  // The texts share this one block, back to back: "ab" and "c" take 3 + 2 = 5 bytes, and array[0]
  // points at its start. That is why free_string_array frees array[0] and then the array, and no
  // single entry may be freed.
  char* texts = static_cast<char*>(safe_large_malloc(player, total));
  size_t i = 0;
  for (const StringTableNode* p = head_; p; p = p->next) {
    size_t n = std::strlen(p->string) + 1;
    std::memcpy(texts, p->string, n);
    array[i++] = texts;
    texts += n;
  }
  array[i] = nullptr;
  clear();
  return array;
}

void StringTable::clear() {
  pool_.release();
  head_ = tail_ = nullptr;
  count_ = 0;
}

void free_string_array(char** array) {
  if (!array) return;
  std::free(array[0]);
  std::free(array);
}
