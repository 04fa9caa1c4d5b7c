// Sorting trees of text keys, hashes of integer keys and growable index
// lists. Only the containers live here; callers own what the values mean.
#include "gen/gen.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

// Keys are kept in byte order. The walk position is stored in the tree, so two walks over one tree
// at the same time would disturb each other.
struct gen_tree_struc {
  std::string name;
  std::map<std::string, int, std::less<>> items;   // lookups by a plain text build no string
  // Walk position of gen__sort_tnext: the key last handed out.
  std::string cursor_key;
};

// Unlike the tree, this has no order and no walk function.
struct gen_hash_struc {
  std::unordered_map<int64_t, int> items;
};

extern "C" {

// ---- trees ---------------------------------------------------------------------

int gen__sort_tcreate(struct gen_tree_struc **tree, const char *name, int, int) {
  if (!tree) return GEN_ERR_INTERNAL;
  *tree = new (std::nothrow) gen_tree_struc;
  if (!*tree) return GEN_ERR_NOMEM;
  (*tree)->name = name ? name : "";
  return 0;
}

int gen__sort_tadd(struct gen_tree_struc *tree, const char *key, int value) {
  if (!tree || !key) return GEN_ERR_INTERNAL;
  // An existing key gets the new value, which gen__log_write_c relies on to raise its count.
  tree->items[key] = value;
  return 0;
}

// A missing key is not an error: the result is 0, found is 0 and value is left untouched, so a
// caller can preset a default.
int gen__sort_tfind(struct gen_tree_struc *tree, const char *key, int *value, int *found) {
  if (!tree || !key || !found) return GEN_ERR_INTERNAL;
  auto it = tree->items.find(std::string_view(key));
  *found = it != tree->items.end() ? 1 : 0;
  if (*found && value) *value = it->second;
  return 0;
}

int gen__sort_tdelete(struct gen_tree_struc *tree, const char *key) {
  if (!tree || !key) return GEN_ERR_INTERNAL;
  return tree->items.erase(key) ? 0 : GEN_ERR_NOT_FOUND;
}

// Start with a cursor of 0 and call until it is -1. For keys a and b, the calls set the cursor to
// 1, 2 and then -1; the last one leaves key and value unset. The key pointer is valid while its
// entry stays in the tree.
int gen__sort_tnext(struct gen_tree_struc *tree, int *cursor, const char **key, int *value) {
  if (!tree || !cursor) return GEN_ERR_INTERNAL;
  if (*cursor < 0) return 0;
  // Continuing from a copy of the last key, not an iterator, lets the caller delete or add entries
  // between steps, even the one just returned.
  auto it = *cursor == 0 ? tree->items.begin() : tree->items.upper_bound(tree->cursor_key);
  if (it == tree->items.end()) {
    *cursor = -1;
    return 0;
  }
  tree->cursor_key = it->first;
  *cursor = *cursor + 1;
  if (key) *key = it->first.c_str();
  if (value) *value = it->second;
  return 0;
}

int gen__sort_tcount(struct gen_tree_struc *tree) { return tree ? static_cast<int>(tree->items.size()) : 0; }

int gen__sort_tdestroy(struct gen_tree_struc *tree) {
  delete tree;
  return 0;
}

int gen__sort_tdestroy2(struct gen_tree_struc *tree) { return gen__sort_tdestroy(tree); }

// ---- hashes ----------------------------------------------------------------------

int gen__sort_hcreate(int size, int, struct gen_hash_struc **hash) {
  if (!hash) return GEN_ERR_INTERNAL;
  *hash = new (std::nothrow) gen_hash_struc;
  if (!*hash) return GEN_ERR_NOMEM;
  if (size > 0) (*hash)->items.reserve(static_cast<size_t>(size));
  return 0;
}

// Keeps the value of an existing key, unlike gen__sort_tadd. found tells whether the key was there
// before the call; with add 0 the call is a pure test.
int gen__sort_hadd(struct gen_hash_struc *hash, int64_t key, int value, int add, int *found) {
  if (!hash) return GEN_ERR_INTERNAL;
  auto it = hash->items.find(key);
  if (found) *found = it != hash->items.end() ? 1 : 0;
  if (it == hash->items.end() && add) hash->items.emplace(key, value);
  return 0;
}

int gen__sort_hfind(struct gen_hash_struc *hash, int64_t key, int *value, int *found) {
  if (!hash || !found) return GEN_ERR_INTERNAL;
  auto it = hash->items.find(key);
  *found = it != hash->items.end() ? 1 : 0;
  if (*found && value) *value = it->second;
  return 0;
}

int gen__sort_hdestroy(struct gen_hash_struc *hash) {
  delete hash;
  return 0;
}

// ---- index lists -------------------------------------------------------------------

int gen__sort_ind_list_construct(struct gen_ind_list_struc *list, int initial, int step) {
  if (!list) return GEN_ERR_INTERNAL;
  list->items = nullptr;
  list->num = 0;
  list->size = 0;
  list->step = step > 0 ? step : 10;
  if (initial > 0) {
    list->items = static_cast<int *>(GEN_MALLOC(static_cast<size_t>(initial) * sizeof(int)));
    if (!list->items) return GEN_ERR_NOMEM;
    list->size = initial;
  }
  return 0;
}

int gen__sort_ind_list_add(struct gen_ind_list_struc *list, int value) {
  if (!list || list->num < 0) return GEN_ERR_INTERNAL;
  if (list->num >= list->size) {
    // Grows by a fixed step: a full list of 10 with step 10 gets room for 20. The sum is made in
    // 64 bits so that it cannot overflow before the limit is tested.
    long long ncap = static_cast<long long>(list->size) + (list->step > 0 ? list->step : 10);
    if (ncap > 0x7fffffffLL / static_cast<long long>(sizeof(int))) return GEN_ERR_NOMEM;
    int *p = static_cast<int *>(GEN_REALLOC(list->items, static_cast<size_t>(ncap) * sizeof(int)));
    if (!p) return GEN_ERR_NOMEM;
    // The pointer is replaced only after success, so a failed growth keeps the old block and its
    // values.
    list->items = p;
    list->size = static_cast<int>(ncap);
  }
  list->items[list->num++] = value;
  return 0;
}

// Keeps the block, so refilling up to the same size allocates nothing.
int gen__sort_ind_list_clear(struct gen_ind_list_struc *list) {
  if (!list) return GEN_ERR_INTERNAL;
  list->num = 0;
  return 0;
}

// The step is kept and the size is 0, so a second destruct finds no block left over and a later
// add starts a new one.
int gen__sort_ind_list_destruct(struct gen_ind_list_struc *list) {
  if (!list) return GEN_ERR_INTERNAL;
  GEN_FREE(list->items);
  list->items = nullptr;
  list->num = list->size = 0;
  return 0;
}

} // extern "C"
