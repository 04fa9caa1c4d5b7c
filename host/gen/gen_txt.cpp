// Structured text files: records of named fields read into and written from
// the caller's structs through a template. The file syntax is ours:
// "TYPE {", "FIELD=value" lines, "}".
#include "gen/gen.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

int enum_value(const gen_txt_field_struc &f, int i) { return f.enum_values ? f.enum_values[i] : i; }

// Stores text as field f of rec; false when it does not read as the kind.
bool put_field(const gen_txt_field_struc &f, char *rec, const std::string &text) {
  char *at = rec + f.offset;
  switch (f.kind) {
  case GEN_TXT_TEXT: {
    size_t n = text.size() < static_cast<size_t>(f.size) ? text.size() : static_cast<size_t>(f.size);
    std::memcpy(at, text.data(), n);
    at[n] = '\0';
    return true;
  }
  case GEN_TXT_INT: {
    int v = 0, valid = 0;
    gen__str_get_int(text.c_str(), &v, &valid);
    if (valid) std::memcpy(at, &v, sizeof v);
    return valid != 0;
  }
  case GEN_TXT_REAL: {
    double v = 0;
    int valid = 0;
    gen__str_get_double(text.c_str(), &v, &valid);
    if (valid) std::memcpy(at, &v, sizeof v);
    return valid != 0;
  }
  case GEN_TXT_ENUM:
    for (int i = 0; i < f.num_enum; i++)
      if (f.enum_names && strcasecmp(f.enum_names[i], text.c_str()) == 0) {
        int v = enum_value(f, i);
        std::memcpy(at, &v, sizeof v);
        return true;
      }
    return false;
  }
  return false;
}

std::string get_field(const gen_txt_field_struc &f, const char *rec) {
  const char *at = rec + f.offset;
  switch (f.kind) {
  case GEN_TXT_TEXT:
    return std::string(at, strnlen(at, static_cast<size_t>(f.size)));
  case GEN_TXT_INT: {
    int v;
    std::memcpy(&v, at, sizeof v);
    return std::to_string(v);
  }
  case GEN_TXT_REAL: {
    double v;
    std::memcpy(&v, at, sizeof v);
    char buf[32];
    gen__str_put_double(v, 0, buf);
    return buf;
  }
  case GEN_TXT_ENUM: {
    int v;
    std::memcpy(&v, at, sizeof v);
    for (int i = 0; i < f.num_enum; i++)
      if (enum_value(f, i) == v && f.enum_names) return f.enum_names[i];
    return std::to_string(v);
  }
  }
  return "";
}

bool set_defaults(const gen_txt_rec_struc &t, char *rec) {
  std::memset(rec, 0, t.rec_size);
  for (int i = 0; i < t.num_fields; i++) {
    const gen_txt_field_struc &f = t.fields[i];
    if (f.def && *f.def && !put_field(f, rec, f.def)) return false;
  }
  return true;
}

int syntax(const char *path, int line, const char *what) {
  gen__log_write_severity("ERROR", "%s line %d: %s\n", path, line, what);
  return GEN_ERR_SYNTAX;
}
} // namespace

extern "C" {

void gen__txt_free_simple(struct gen_txt_image_struc *image, int num_types) {
  if (!image) return;
  for (int i = 0; i < num_types; i++) {
    GEN_FREE(image[i].records);
    image[i].records = nullptr;
    image[i].count = 0;
  }
}

int gen__txt_read_simple(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                         struct gen_txt_image_struc *image) {
  if (!path || !tmpl || num_types < 1 || !image) return GEN_ERR_INTERNAL;
  for (int i = 0; i < num_types; i++) image[i] = gen_txt_image_struc{nullptr, 0};
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) return gen__fs_file_type(path) == 0 ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  std::vector<std::vector<char>> recs(static_cast<size_t>(num_types));
  char *buf = nullptr;
  size_t cap = 0;
  int got = 0, line_no = 0, status = 0;
  int cur = -2;  // -2 outside a record, -1 inside a skipped record
  std::vector<char> rec;
  while (status == 0) {
    status = gen__fs_read_line(fp, &buf, &cap, &got);
    if (status || !got) break;
    line_no++;
    std::string line = trim(buf);
    if (line.empty() || line[0] == '#') continue;
    if (cur == -2) {
      if (line.size() < 2 || line.back() != '{') {
        status = syntax(path, line_no, "record expected");
        break;
      }
      std::string type = trim(line.substr(0, line.size() - 1));
      cur = -1;
      for (int i = 0; i < num_types; i++)
        if (strcasecmp(tmpl[i].name, type.c_str()) == 0) cur = i;
      if (cur >= 0) {
        rec.assign(tmpl[cur].rec_size, 0);
        if (!set_defaults(tmpl[cur], rec.data())) status = GEN_ERR_INTERNAL;
      }
      continue;
    }
    if (line == "}") {
      if (cur >= 0) recs[static_cast<size_t>(cur)].insert(recs[static_cast<size_t>(cur)].end(), rec.begin(), rec.end());
      cur = -2;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      status = syntax(path, line_no, "FIELD=value expected");
      break;
    }
    if (cur < 0) continue;
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    const gen_txt_rec_struc &t = tmpl[cur];
    for (int i = 0; i < t.num_fields; i++)
      if (strcasecmp(t.fields[i].name, name.c_str()) == 0 && !put_field(t.fields[i], rec.data(), value))
        status = syntax(path, line_no, "bad value");
  }
  GEN_FREE(buf);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  if (status == 0 && cur != -2) status = syntax(path, line_no, "record not closed");
  if (status) return status;
  for (int i = 0; i < num_types; i++) {
    size_t n = recs[static_cast<size_t>(i)].size();
    if (n == 0) continue;
    void *p = GEN_MALLOC(n);
    if (!p) {
      gen__txt_free_simple(image, num_types);
      return GEN_ERR_NOMEM;
    }
    std::memcpy(p, recs[static_cast<size_t>(i)].data(), n);
    image[i].records = p;
    image[i].count = static_cast<int>(n / tmpl[i].rec_size);
  }
  return 0;
}

int gen__txt_write_simple(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                          const struct gen_txt_image_struc *image) {
  if (!path || !tmpl || num_types < 1 || !image) return GEN_ERR_INTERNAL;
  std::string out;
  for (int t = 0; t < num_types; t++) {
    if (image[t].count < 0 || (image[t].count > 0 && !image[t].records)) return GEN_ERR_INTERNAL;
    for (int r = 0; r < image[t].count; r++) {
      const char *rec = static_cast<const char *>(image[t].records) + static_cast<size_t>(r) * tmpl[t].rec_size;
      out += std::string(tmpl[t].name) + " {\n";
      for (int f = 0; f < tmpl[t].num_fields; f++) {
        std::string v = get_field(tmpl[t].fields[f], rec);
        for (char &c : v)
          if (c == '\n' || c == '\r') c = ' ';  // one line per field
        out += "    " + std::string(tmpl[t].fields[f].name) + "=" + v + "\n";
      }
      out += "}\n\n";
    }
  }
  FILE *fp = gen__fs_fopen(path, "w", __FILE__, __LINE__);
  if (!fp) return GEN_ERR_SYSTEM;
  bool ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
  if (gen__fs_fclose(fp, __FILE__, __LINE__) != 0) ok = false;
  if (!ok) {
    gen__unix_unlink(path);
    return GEN_ERR_SYSTEM;
  }
  return 0;
}

} // extern "C"
