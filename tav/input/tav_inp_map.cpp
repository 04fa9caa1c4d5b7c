// The per-directory parameter file "caminput.map": lines of ';'-separated
// key=value words that fix an entry's format, layer name and number format
// instead of letting the readers guess them. Reading, key lookup and the
// application of one line; identification calls inp_read_param_map.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

// Keys of a map line in their fixed order (inp_map_find_key indices).
enum { KEY_FILE, KEY_LAYER, KEY_FORMAT, KEY_COORD, KEY_UNITS, KEY_NUMBER_FMT, KEY_ZERO_OMISSION, KEY_TOOL_UNITS,
       KEY_SEP };
const char *const map_keys[] = {"file",          "layer",      "format", "coord", "units", "number_fmt",
                                "zero_omission", "tool_units", "sep",    nullptr};

// A value's leading words, each with the code it stands for.
struct value_prefix {
  const char *prefix;
  int code;
};
const value_prefix format_values[] = {{"excellon", TAV_FORMAT_EXC2}, {"274x", TAV_FORMAT_GERBER_274X}, {nullptr, 0}};
const value_prefix coord_values[] = {{"abs", 0}, {"inc", 1}, {nullptr, 0}};
const value_prefix units_values[] = {{"mm", 1}, {"inch", 0}, {nullptr, 0}};
const value_prefix zeroes_values[] = {{"none", 0}, {"lead", 1}, {"trail", 2}, {nullptr, 0}};

// -1 when the value starts with none of the prefixes (any case).
int value_code(const char *value, const value_prefix *table) {
  for (const value_prefix *v = table; v->prefix; v++)
    if (gen__str_strncasecmp(value, v->prefix, std::strlen(v->prefix)) == 0) return v->code;
  return -1;
}

// What one line says, collected from its words in order.
struct map_line {
  std::vector<const char *> subjects;  // values of the words with a known key
  std::string layer;
  int format = -1, coord = -1, units = -1, zeroes = -1, tool_units = -1;
  int nf[2] = {0, 0};
  bool nf_read = false;
  char sep = '\n';
};

// Blanks off both ends of word, in place.
char *trim_word(char *word) {
  while (*word == ' ' || *word == '\t') word++;
  size_t n = std::strlen(word);
  while (n > 0 && (word[n - 1] == ' ' || word[n - 1] == '\t')) word[--n] = 0;
  return word;
}

// Digit counts "%d.%d", each 1 to 10 as the entry check requires.
bool read_number_fmt(const char *value, int nf[2]) {
  int a = 0, b = 0;
  if (std::sscanf(value, "%d.%d", &a, &b) != 2) return false;
  if (a < 1 || a > 10 || b < 1 || b > 10) return false;
  nf[0] = a;
  nf[1] = b;
  return true;
}

// "\r" or "\n" after brace removal; any other value keeps the separator.
void read_sep(const char *value, char *sep) {
  char *plain = nullptr;
  if (gen__str_remove_braces(value, &plain, 0) != 0) {
    *sep = '\n';
    return;
  }
  if (std::strcmp(plain, "\\r") == 0) *sep = '\r';
  else if (std::strcmp(plain, "\\n") == 0) *sep = '\n';
  gen__mem_free(plain, 1, __FILE__, __LINE__);
}

void parse_line(char **words, int num_words, map_line *l) {
  for (int w = 0; w < num_words; w++) {
    int key = -1;
    const char *value = nullptr;
    if (inp_map_find_key(trim_word(words[w]), map_keys, &key, &value) != 0 || key < 0) continue;
    l->subjects.push_back(value);
    switch (key) {
      case KEY_FILE: break;
      case KEY_LAYER: l->layer = value; break;
      case KEY_FORMAT: l->format = value_code(value, format_values); break;
      case KEY_COORD: l->coord = value_code(value, coord_values); break;
      case KEY_UNITS: l->units = value_code(value, units_values); break;
      case KEY_NUMBER_FMT: l->nf_read = read_number_fmt(value, l->nf); break;
      case KEY_ZERO_OMISSION: l->zeroes = value_code(value, zeroes_values); break;
      case KEY_TOOL_UNITS: l->tool_units = value_code(value, units_values); break;
      case KEY_SEP: read_sep(value, &l->sep); break;
    }
  }
}

// The line is about the entry named name when some value starts with the
// name, ignoring case.
bool line_concerns(const map_line &l, const char *name) {
  size_t n = std::strlen(name);
  if (n == 0) return false;
  for (const char *v : l.subjects)
    if (gen__str_strncasecmp(v, name, n) == 0) return true;
  return false;
}

// Stores a complete line in the entry; an incomplete one changes nothing.
int apply_line(tav_inp_struc *e, const map_line &l) {
  if (l.layer.empty() || l.format < 0 || l.coord < 0 || l.units < 0 || !l.nf_read || l.zeroes < 0) return 0;
  // The layer name: valid with '_', then by the database's name rule (lower
  // case), so the name is the one the layer gets.
  char name[TAV_INP_NAME_LEN + 1];
  gen__str_ncpy(name, l.layer.c_str(), TAV_INP_NAME_LEN);
  GEN_TRY(gen__tamix_make_name_valid(name, '_'));
  char valid[DML_NAME_LEN + 1];
  GEN_TRY(dml__data_get_valid_name(name, valid));
  if (l.format == TAV_FORMAT_EXC2) {
    if (l.tool_units >= 0) e->u.nc.slot[0].units = l.tool_units;
    e->lib.axy.sep = l.sep;
  }
  gen__str_ncpy(e->layer.name, valid, TAV_INP_NAME_LEN);
  e->lib.axy.coord = l.coord;
  e->lib.axy.units = l.units;
  e->lib.axy.nf[0] = l.nf[0];
  e->lib.axy.nf[1] = l.nf[1];
  e->lib.axy.zeroes = l.zeroes;
  e->user.format = l.format;
  e->user.identify = 1;
  e->user.visible = 1;
  e->map_fixed = 1;
  e->single_layer = 1;
  return 0;
}

// Splits line at ';' into words (pointing into line); never more words than
// the line has room for.
int split_line(char *line, std::vector<char *> *words) {
  words->assign(gen__str_nchr(line, ';') + 1, nullptr);
  int count = 0;
  GEN_TRY(gen__str_list_complete_text_noalloc(line, ';', words->data(), static_cast<int>(words->size()), &count));
  words->resize(count);
  return 0;
}

// File names of the list's regular files in lower case, as a trie: walking
// a value down it meets every entry whose name is a prefix of the value.
class name_trie {
 public:
  explicit name_trie(const tav_inp_struc *inp, int num_inp) : ends_(1) {
    for (int i = 0; i < num_inp; i++) {
      const char *name = inp_file_name(inp[i].lib.path);
      if (inp[i].lib.is_dir || !*name || gen__unix_file_type(inp[i].lib.path) != 1) continue;
      int node = 0;
      for (const char *c = name; *c; c++) {
        uint64_t edge = key(node, *c);
        auto it = edges_.find(edge);
        if (it == edges_.end()) {
          it = edges_.emplace(edge, static_cast<int>(ends_.size())).first;
          ends_.emplace_back();
        }
        node = it->second;
      }
      ends_[node].push_back(i);
    }
  }
  // Entries whose names are prefixes of value, appended to out.
  void prefixes_of(const char *value, std::vector<int> *out) const {
    int node = 0;
    for (const char *c = value; *c; c++) {
      auto it = edges_.find(key(node, *c));
      if (it == edges_.end()) return;
      node = it->second;
      out->insert(out->end(), ends_[node].begin(), ends_[node].end());
    }
  }

 private:
  static uint64_t key(int node, char c) {
    return static_cast<uint64_t>(node) << 8 | static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::unordered_map<uint64_t, int> edges_;
  std::vector<std::vector<int>> ends_;  // entries ending at each node
};

} // namespace

int inp_map_find_key(const char *word, const char *const *keys, int *index, const char **p) {
  GEN_CHECK(GEN_PTR_OK(word) && GEN_PTR_OK(keys) && GEN_PTR_OK(index) && GEN_PTR_OK(p), INP_ERR_INTERNAL);
  size_t key_len = std::strcspn(word, " =");
  *p = word[key_len] ? word + key_len + 1 : word + key_len;
  *index = -1;
  for (int k = 0; keys[k]; k++)
    if (std::strlen(keys[k]) == key_len && gen__str_strncasecmp(word, keys[k], key_len) == 0) {
      *index = k;
      break;
    }
  return 0;
}

int inp_apply_map_line(tav_inp_struc *entry, char **words, int num_words) {
  GEN_CHECK(GEN_PTR_OK(entry) && num_words >= 0 && (num_words == 0 || GEN_PTR_OK(words)), INP_ERR_INTERNAL);
  if (gen__unix_file_type(entry->lib.path) != 1) return 0;
  map_line l;
  parse_line(words, num_words, &l);
  if (!line_concerns(l, inp_file_name(entry->lib.path))) return 0;
  return apply_line(entry, l);
}

int inp_read_param_map(tav_inp_struc **inp_p, int num_inp, const char *path) {
  GEN_CHECK(GEN_PTR_OK(inp_p) && GEN_PTR_OK(path) && num_inp >= 0, INP_ERR_INTERNAL);
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) {
    gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#853@$@#unable to open file for read - %s", path);
    return 0;
  }
  tav_inp_struc *inp = *inp_p;
  name_trie names(inp, num_inp);
  char *buf = nullptr;
  size_t cap = 0;
  int status = 0;
  std::vector<char *> words;
  std::vector<int> hits;
  for (;;) {
    int got = 0;
    status = gen__fs_read_line(fp, &buf, &cap, &got);
    if (status || !got) break;
    if (!*buf) continue;
    std::string text = buf;   // the line as read, for the message
    status = split_line(buf, &words);
    if (status) break;
    map_line l;
    parse_line(words.data(), static_cast<int>(words.size()), &l);
    hits.clear();
    for (const char *v : l.subjects) names.prefixes_of(v, &hits);
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    for (int i : hits)
      if (apply_line(&inp[i], l) != 0) {
        gen__log_write_severity("ERROR", "@$@#tav_inp@$@#GENERAL@$@#870@$@#failed to parse line - %s", text.c_str());
        break;
      }
  }
  gen__mem_free(buf, 1, __FILE__, __LINE__);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  return gen__log_status_check(status, __FILE__, __LINE__);
}
