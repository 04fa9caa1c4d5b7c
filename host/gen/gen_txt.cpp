// Structured text files: records of named fields read into and written from
// the caller's structs through a template. The file syntax is ours:
// "TYPE {", "FIELD=value" lines, "}". Strict reading refuses what the
// template does not name; long texts are owned copies of any length.
#include "gen/gen.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {
std::string trim(const std::string &s) {
  // Carriage return counts as a blank, so lines ending in CR LF read like plain ones.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Without a value table the position of the name is the value.
int enum_value(const gen_txt_field_struc &f, int i) { return f.enum_values ? f.enum_values[i] : i; }

// Stores text as field f of rec; false when it does not read as the kind.
bool put_field(const gen_txt_field_struc &f, char *rec, const std::string &text) {
  // Values go in and out by memcpy because rec is a plain byte buffer addressed by offset, not a
  // typed struct.
  char *at = rec + f.offset;
  switch (f.kind) {
  case GEN_TXT_TEXT: {
    // The struct member needs size + 1 bytes: with size 8, a text of 10 characters fills bytes 0
    // to 7 and the terminator goes to byte 8.
    size_t n = text.size() < static_cast<size_t>(f.size) ? text.size() : static_cast<size_t>(f.size);
    std::memcpy(at, text.data(), n);
    at[n] = '\0';
    return true;
  }
  case GEN_TXT_INT: {
    int v = 0, valid = 0;
    gen__str_get_int(text.c_str(), &v, &valid);
    // Stored only when valid, so a refused number leaves the earlier value in place.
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
  case GEN_TXT_LONG: {
    char *old_text = nullptr;
    // The slot must already hold null or an owned text, which the zero fill in set_defaults
    // provides. A default, or the value of a repeated field, is released here when a later value
    // replaces it.
    std::memcpy(&old_text, at, sizeof old_text);
    GEN_FREE(old_text);
    char *copy = static_cast<char *>(GEN_MALLOC(text.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    std::memcpy(at, &copy, sizeof copy);
    return true;
  }
  // Not settable from text: gen__txt_read fills this kind itself with a line number.
  case GEN_TXT_LINE:
    return false;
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
    // The length is bounded by size, so a member filled to size characters is read no further even
    // without a terminator.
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
  case GEN_TXT_LONG: {
    const char *t = nullptr;
    std::memcpy(&t, at, sizeof t);
    // A null text is written as an empty value, and reading that back gives an owned empty text
    // instead of null.
    return t ? t : "";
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
  // Zeroing comes first because put_field frees the old pointer of a long text. False means that
  // the template holds a default which does not fit its kind.
  std::memset(rec, 0, t.rec_size);
  for (int i = 0; i < t.num_fields; i++) {
    const gen_txt_field_struc &f = t.fields[i];
    if (f.def && *f.def && !put_field(f, rec, f.def)) return false;
  }
  return true;
}

int syntax(const char *path, int line, const char *what, int flags, int *bad_line) {
  // Only the first error line is kept, which is why gen__txt_read sets *bad_line to 0 at its
  // start.
  if (bad_line && !*bad_line) *bad_line = line;
  // Strict reading only changes how the error is reported here; both ways return the error status,
  // so the caller stops reading in either case.
  if (flags & GEN_TXT_STRICT) gen__err_ext(GEN_ERR_SYNTAX, "%s line %d: %s", path, line, what);
  else gen__log_write_severity("ERROR", "%s line %d: %s\n", path, line, what);
  return GEN_ERR_SYNTAX;
}

// Frees the long texts of count records of type t.
void free_long(const gen_txt_rec_struc &t, char *recs, size_t count) {
  for (int i = 0; i < t.num_fields; i++) {
    if (t.fields[i].kind != GEN_TXT_LONG) continue;
    for (size_t r = 0; r < count; r++) {
      char *p = nullptr;
      // Records lie back to back: with rec_size 40 and offset 16, the pointer of record 2 is at
      // byte 2 * 40 + 16 = 96. The pointers are not cleared, so a block may pass through here only
      // once.
      std::memcpy(&p, recs + r * t.rec_size + t.fields[i].offset, sizeof p);
      GEN_FREE(p);
    }
  }
}
} // namespace

extern "C" {

// Releases the record blocks but not the long texts they point to; templates with GEN_TXT_LONG
// fields need gen__txt_free. The image array itself stays with the caller.
void gen__txt_free_simple(struct gen_txt_image_struc *image, int num_types) {
  if (!image) return;
  for (int i = 0; i < num_types; i++) {
    GEN_FREE(image[i].records);
    image[i].records = nullptr;
    image[i].count = 0;
  }
}

void gen__txt_free(struct gen_txt_image_struc *image, const struct gen_txt_rec_struc *tmpl, int num_types) {
  if (!image) return;
  // Long texts go first, since their pointers are stored in the blocks freed afterwards. tmpl must
  // be the template the image was read with.
  for (int i = 0; tmpl && i < num_types; i++)
    if (image[i].records) free_long(tmpl[i], static_cast<char *>(image[i].records), static_cast<size_t>(image[i].count));
  gen__txt_free_simple(image, num_types);
}

int gen__txt_read_simple(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                         struct gen_txt_image_struc *image) {
  // With flags 0, unknown records and fields are skipped and texts that are too long are cut.
  return gen__txt_read(path, tmpl, num_types, image, 0, nullptr);
}

int gen__txt_read(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                  struct gen_txt_image_struc *image, int flags, int *bad_line) {
  if (bad_line) *bad_line = 0;
  if (!path || !tmpl || num_types < 1 || !image) return GEN_ERR_INTERNAL;
  // Earlier contents are overwritten, not freed, so the caller must free a used image first. From
  // here on, a failed read leaves the image empty.
  for (int i = 0; i < num_types; i++) image[i] = gen_txt_image_struc{nullptr, 0};
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) return gen__fs_file_type(path) == 0 ? GEN_ERR_NOT_FOUND : GEN_ERR_SYSTEM;
  // One byte buffer per type: records of mixed types in the file are grouped by type, each group
  // in file order.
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
    // '#' starts a comment only at the front of a line, inside records too; after a value it
    // belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    if (cur == -2) {
      if (line.size() < 2 || line.back() != '{') {
        status = syntax(path, line_no, "record expected", flags, bad_line);
        break;
      }
      std::string type = trim(line.substr(0, line.size() - 1));
      cur = -1;
      for (int i = 0; i < num_types; i++)
        if (strcasecmp(tmpl[i].name, type.c_str()) == 0) cur = i;
      if (cur >= 0) {
        rec.assign(tmpl[cur].rec_size, 0);
        if (!set_defaults(tmpl[cur], rec.data())) status = GEN_ERR_INTERNAL;
        // Line fields get the number of the line that opens the record.
        for (int i = 0; i < tmpl[cur].num_fields; i++)
          if (tmpl[cur].fields[i].kind == GEN_TXT_LINE) std::memcpy(rec.data() + tmpl[cur].fields[i].offset, &line_no, sizeof line_no);
      } else if (flags & GEN_TXT_STRICT) {
        status = syntax(path, line_no, ("unknown record " + type).c_str(), flags, bad_line);
      }
      continue;
    }
    if (line == "}") {
      // The copied bytes carry the long-text pointers, so ownership moves to recs. Clearing rec
      // and leaving the record keep the error path from freeing them twice.
      if (cur >= 0) recs[static_cast<size_t>(cur)].insert(recs[static_cast<size_t>(cur)].end(), rec.begin(), rec.end());
      rec.clear();
      cur = -2;
      continue;
    }
    // The first '=' splits the line, so "NOTE=a=b" gives the field NOTE the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      status = syntax(path, line_no, "FIELD=value expected", flags, bad_line);
      break;
    }
    // This comes after the '=' test, so even a skipped record must consist of FIELD=value lines.
    if (cur < 0) continue;
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    const gen_txt_rec_struc &t = tmpl[cur];
    bool known = false;
    // The search does not stop at a match: template fields sharing a name each take the value.
    for (int i = 0; i < t.num_fields; i++)
      if (t.fields[i].kind != GEN_TXT_LINE && strcasecmp(t.fields[i].name, name.c_str()) == 0) {
        known = true;
        // Strict reading keeps no cut text: a value past its field's length is refused.
        if ((flags & GEN_TXT_STRICT) && t.fields[i].kind == GEN_TXT_TEXT && value.size() > static_cast<size_t>(t.fields[i].size))
          status = syntax(path, line_no, (name + " longer than " + std::to_string(t.fields[i].size) + " characters").c_str(),
                          flags, bad_line);
        else if (!put_field(t.fields[i], rec.data(), value))
          status = syntax(path, line_no, ("bad value of " + name).c_str(), flags, bad_line);
      }
    if (!known && (flags & GEN_TXT_STRICT)) status = syntax(path, line_no, ("unknown field " + name).c_str(), flags, bad_line);
  }
  GEN_FREE(buf);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  // The end of the file inside a record is an error even when that record was being skipped.
  if (status == 0 && cur != -2) status = syntax(path, line_no, "record not closed", flags, bad_line);
  if (status) {
    // The vectors release only their own bytes, so the long texts of the open record and of the
    // finished ones are freed by hand.
    if (cur >= 0 && !rec.empty()) free_long(tmpl[cur], rec.data(), 1);
    for (int i = 0; i < num_types; i++)
      if (!recs[static_cast<size_t>(i)].empty())
        free_long(tmpl[i], recs[static_cast<size_t>(i)].data(), recs[static_cast<size_t>(i)].size() / tmpl[i].rec_size);
    return status;
  }
  for (int i = 0; i < num_types; i++) {
    size_t n = recs[static_cast<size_t>(i)].size();
    if (n == 0) continue;
    void *p = GEN_MALLOC(n);
    if (!p) {
      // Types before i already belong to the image and are freed through it; types from i on are
      // still owned by recs. If i is 1 of 3, the image frees type 0 and the loop types 1 and 2.
      gen__txt_free(image, tmpl, num_types);
      for (int k = i; k < num_types; k++)
        if (!recs[static_cast<size_t>(k)].empty())
          free_long(tmpl[k], recs[static_cast<size_t>(k)].data(), recs[static_cast<size_t>(k)].size() / tmpl[k].rec_size);
      return GEN_ERR_NOMEM;
    }
    // Copying the bytes hands the long texts to the image, so recs must not be passed to free_long
    // for this type afterwards.
    std::memcpy(p, recs[static_cast<size_t>(i)].data(), n);
    image[i].records = p;
    image[i].count = static_cast<int>(n / tmpl[i].rec_size);
  }
  return 0;
}

int gen__txt_write_simple(const char *path, const struct gen_txt_rec_struc *tmpl, int num_types,
                          const struct gen_txt_image_struc *image) {
  if (!path || !tmpl || num_types < 1 || !image) return GEN_ERR_INTERNAL;
  // The whole text is built before the file is opened, so an invalid image is refused without
  // touching an existing file.
  std::string out;
  for (int t = 0; t < num_types; t++) {
    if (image[t].count < 0 || (image[t].count > 0 && !image[t].records)) return GEN_ERR_INTERNAL;
    for (int r = 0; r < image[t].count; r++) {
      const char *rec = static_cast<const char *>(image[t].records) + static_cast<size_t>(r) * tmpl[t].rec_size;
      out += std::string(tmpl[t].name) + " {\n";
      for (int f = 0; f < tmpl[t].num_fields; f++) {
        // The reader sets line fields itself and would treat one in the file as an unknown field.
        if (tmpl[t].fields[f].kind == GEN_TXT_LINE) continue;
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
  // Buffered bytes may reach the disk only at the close, so its result counts as part of the
  // write; after a failure the partial file is removed.
  if (gen__fs_fclose(fp, __FILE__, __LINE__) != 0) ok = false;
  if (!ok) {
    gen__unix_unlink(path);
    return GEN_ERR_SYSTEM;
  }
  return 0;
}

} // extern "C"
