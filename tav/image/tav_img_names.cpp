// Image writer: the per-entity entry, the id list of what was written, image
// names (names table, generated names and counters), the names of library
// symbols and the aperture values of flashes and vectors. Files are written
// elsewhere.
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "image/tav_img.h"
#include "mat/mat.h"

namespace {
// Characters an image name may hold. strchr also matches the terminating zero of this array, so
// code that searches it has to rule out character 0 itself.
const char k_name_set[] = "abcdefghijklmnopqrstuvwxyz0123456789-_";

// Compares the seven fields that identify an entry. The results aper and real_sym_num are left
// out, so a lookup can be made before they are known. The field list must stay the same as the one
// in id_key.
bool same_key(const img_id_data_struc &a, const img_id_data_struc &b) {
  return a.entity == b.entity && a.smd == b.smd && a.sym_type == b.sym_type && a.sym == b.sym && a.kind == b.kind &&
         a.mirror == b.mirror && a.orient == b.orient;
}

// Whole mils and eighths of a database value.
int mils_of(int v) { return img_units(v) / 8; }
// With units of an eighth of a mil, 83 units split into 10 whole mils (83 / 8) and 3 eighths (83 %
// 8).
int e_of(int v) { return img_units(v) % 8; }

} // namespace

// ---- per-entity entry ------------------------------------------------------------------------
int img_translate_entity(int ent, img_arg_struc &a) {
  // An entity that already carries the IMG_ID_DONE mark returns at once, so a second request does
  // no work.
  bool found = false;
  GEN_TRY(img_id_listed(a, ent, IMG_ID_DONE, &found));
  if (found) return 0;
  // Sets just the entity and the kind, as img_id_listed does. Both must leave the other key fields
  // alike, or the mark added below would not be found again.
  img_id_data_struc id;
  id.entity = ent;
  id.kind = IMG_ID_DONE;
  int type = 0;
  dml_prop_struc p[] = {{"type", &type}};
  int status = dml__data_getv(ent, p, 1);
  if (status) return gen__log_internal("status == 0", __FILE__, __LINE__, status);
  if (type == DML_ENT_TYPE_STP) {
    GEN_TRY(img_translate_step(ent, a));
  } else {
    // Symbols, layers and wheels are accepted but get no translation here, just the mark.
    IMG_CHECK(type == DML_ENT_TYPE_SYM || type == DML_ENT_TYPE_LYR || type == DML_ENT_TYPE_WHL);
  }
  // Marked last: a step whose translation fails returns earlier and stays unmarked.
  return img_add_id_data(a, id);
}

// ---- id list ------------------------------------------------------------------------------------
namespace {
// The raw bytes of seven ints, which have no padding between them, so equal fields give equal
// strings.
std::string id_key(const img_id_data_struc &r) {
  const int v[7] = {r.entity, r.smd, r.sym_type, r.sym, r.kind, r.mirror, r.orient};
  return std::string(reinterpret_cast<const char *>(v), sizeof v);
}
} // namespace

// Finds the entry with the key of id. A miss is not an error: the status is 0, *found is false and
// *index keeps its old value, so callers must test *found. The lookup also brings the index in a
// up to date, although a is const.
int img_find_id_data(const img_arg_struc &a, bool *found, const img_id_data_struc &id, int *index) {
  IMG_CHECK(found != nullptr);
  *found = false;
  // Every feature of a layer looks its aperture up here: through the index
  // of the keys, checked against the entry; a miss scans the list.
  if (a.id_indexed > a.ids.size()) {
    // The list has become shorter than the indexed part, so the stored positions may point past
    // its end; start again from an empty index.
    a.id_index.clear();
    a.id_indexed = 0;
  }
  // Adds just the entries appended since the last lookup. emplace keeps an existing key, so among
  // duplicates the lowest position wins, as it would in the scan below.
  for (; a.id_indexed < a.ids.size(); a.id_indexed++)
    a.id_index.emplace(id_key(a.ids[a.id_indexed]), static_cast<int>(a.id_indexed));
  auto hit = a.id_index.find(id_key(id));
  // The position is within the list because the index now covers no more than a.ids. The
  // comparison catches an entry whose key fields were changed in place after it was indexed.
  if (hit != a.id_index.end() && same_key(a.ids[static_cast<size_t>(hit->second)], id)) {
    *found = true;
    if (index) *index = hit->second;
    return 0;
  }
  // Also finds an entry that is still indexed under its former key. A true miss costs a pass over
  // the whole list.
  for (size_t i = 0; i < a.ids.size(); i++) {
    if (!same_key(a.ids[i], id)) continue;
    *found = true;
    if (index) *index = static_cast<int>(i);
    return 0;
  }
  return 0;
}

int img_id_listed(const img_arg_struc &a, int entity, int kind, bool *found) {
  img_id_data_struc id;
  id.entity = entity;
  id.kind = kind;
  return img_find_id_data(a, found, id, nullptr);
}

// In and out parameter: the key fields select the entry, then the whole record replaces id. A
// missing entry is a failed check.
int img_get_id_data(img_id_data_struc &id, const img_arg_struc &a) {
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, id, &i));
  IMG_CHECK(found);
  id = a.ids[static_cast<size_t>(i)];
  return 0;
}

// Adds the record or overwrites the one with the same key. Overwriting keeps position and key, so
// the index stays valid; an appended record is indexed by the next lookup.
int img_add_id_data(img_arg_struc &a, const img_id_data_struc &id) {
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, id, &i));
  if (found)
    a.ids[static_cast<size_t>(i)] = id;
  else
    a.ids.push_back(id);
  return 0;
}

// Gives the number under which a listed symbol is referred to: real_sym_num for a panel symbol,
// aper for the other kinds.
int img_get_image_sym_num(const img_id_data_struc &id, const img_arg_struc &a, int *num) {
  IMG_CHECK(num != nullptr);
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, id, &i));
  if (found) {
    const img_id_data_struc &r = a.ids[static_cast<size_t>(i)];
    if (r.kind == IMG_ID_PANEL_SYM) {
      // A panel symbol left at -1 by img_number_panel_symbols has no number and must not be
      // referred to.
      IMG_CHECK(r.real_sym_num >= 0);
      *num = r.real_sym_num;
    } else {
      *num = r.aper;
    }
    return 0;
  }
  // A round or square smd pad may lack an entry of its own; -1 tells the caller so. Any other
  // missing entry is an internal error.
  if (id.smd && id.sym_type != 2) {
    *num = -1;
    return 0;
  }
  return img_internal("i < id_list->num_ids", __FILE__, __LINE__);
}

int img_step_has_sr(int step, int *result) {
  IMG_CHECK(result != nullptr);
  // Rows, not the steps they place: a row naming a step that is gone still
  // makes a panel, whose writer then refuses it.
  dml_sr_list sr{};
  dml_prop_struc p[] = {{"sr", &sr}};
  GEN_TRY(dml__data_getv(step, p, 1));
  // The rows came with the property and belong to this function; the count lives in sr itself and
  // can still be read after the free.
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  *result = sr.num > 0 ? 1 : 0;
  return 0;
}

// The caller's buffer needs 9 bytes: up to 8 characters and the terminator. A failed conversion
// gives an empty date.
int img_get_date(char *date) {
  IMG_CHECK(date != nullptr);
  const char *text = gen__str_conv_date(std::time(nullptr), 1, 0);
  if (!text) text = "";
  IMG_CHECK(std::strlen(text) < 9);
  std::strcpy(date, text);
  return 0;
}

// ---- names ----------------------------------------------------------------------------------------
bool img_valid_name(const char *name) {
  // Length is tested before the characters; an empty name passes both tests.
  if (!name || std::strlen(name) > IMG_NAME_MAX) return false;
  for (const char *p = name; *p; p++) {
    int c = static_cast<unsigned char>(*p);
    // Upper case counts as valid because it is folded first. Bytes from 128 up are not folded and
    // are not in the set, so they are refused.
    if (c < 128) c = std::tolower(c);
    if (c == 0 || !std::strchr(k_name_set, c)) return false;
  }
  return true;
}

// Lowers and filters the name in place: "Top Layer.1" becomes "toplayer1". The write position
// never passes the read position. max counts characters without the terminator, and characters
// beyond it are dropped.
void img_fix_name_chars(char *name, size_t max) {
  size_t n = 0;
  for (const char *p = name; *p; p++) {
    int c = static_cast<unsigned char>(*p);
    if (c < 128) c = std::tolower(c);
    if (n < max && c != 0 && std::strchr(k_name_set, c)) name[n++] = static_cast<char>(c);
  }
  name[n] = '\0';
}

// Turns a host name into an image name. A usable name is kept, apart from prefixes; otherwise a
// name is generated with a counter of its kind. image_name must hold IMG_NAME_MAX + 1 bytes.
int img_make_name(const char *host_name, int kind, int ent, img_arg_struc &a, char *image_name) {
  IMG_CHECK(host_name != nullptr && image_name != nullptr && kind >= IMG_KIND_LAYER && kind <= IMG_KIND_APER);
  if (kind == IMG_KIND_LAYER) {
    // A layer named before keeps its name, whether the pair was in the table from the start or
    // added at the end of this function.
    for (const img_name_pair &p : a.names_table) {
      if (p.name != host_name) continue;
      IMG_CHECK(!p.new_name.empty());
      std::snprintf(image_name, IMG_NAME_MAX + 1, "%s", p.new_name.c_str());
      return 0;
    }
  }
  std::string work = host_name;
  if (kind == IMG_KIND_PCB || kind == IMG_KIND_PANEL) {
    bool found = false;
    char out_name[200] = "";
    // A name from img_get_out_name wins. Without one, the job name is put in front if the result
    // has at most 13 characters: "ab12" and "panel1" give "ab12-panel1", 11 characters.
    GEN_TRY(img_get_out_name(ent, host_name, kind, a, &found, out_name));
    if (found)
      work = out_name;
    else if (a.job_name.size() + std::strlen(host_name) + 1 <= 13)
      work = a.job_name + "-" + host_name;
  } else if (kind == IMG_KIND_SYMBOL && work.size() > 3 && work.compare(0, 3, "is.") == 0) {
    // The size test above keeps a name that is nothing but the prefix from becoming empty.
    work.erase(0, 3);
  } else if (kind == IMG_KIND_APER && work.size() > 3 && work.compare(0, 3, "ia.") == 0) {
    work.erase(0, 3);
  }
  std::string filtered = work;
  img_fix_name_chars(filtered.data(), IMG_NAME_MAX);
  // The filter shortens the text but not the string object; without the resize the comparison
  // below would see the leftover characters.
  filtered.resize(std::strlen(filtered.c_str()));
  std::string result;
  // Any change counts, even a lowered letter or a cut at IMG_NAME_MAX, since two host names could
  // then end up the same.
  if (filtered == work && !filtered.empty()) {
    result = filtered;
  } else {
    if (kind == IMG_KIND_SYMBOL || kind == IMG_KIND_APER) {
      char job[64];
      std::snprintf(job, sizeof job, "%s", a.job_name.c_str());
      img_fix_name_chars(job, 8);
      char base[96];
      // Job name cut to 8 characters, then the image count: job "Board_12345" with count 3 gives
      // "board_12-03", and counter 7 makes it "board_12-03007".
      std::snprintf(base, sizeof base, "%s-%2.2d", job, a.img_count);
      result = base;
    } else {
      // The other kinds keep up to 10 filtered characters: layer "Top Layer" becomes
      // "toplayer-000" at counter 0.
      result = filtered.size() < 11 ? filtered : filtered.substr(0, 10);
      result += "-";
    }
    // A reference, so the increment below stays in a and the next generated name of this kind gets
    // a new number. The check limits the numbers to 000 through 998.
    int &n = a.name_ext_num[kind];
    IMG_CHECK(n < 999);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%3.3d", n++);
    result += digits;
    if (result.size() > IMG_NAME_MAX) result.resize(IMG_NAME_MAX);
  }
  // Only layers are remembered; for another kind, a repeated call that has to generate draws a new
  // number.
  if (kind == IMG_KIND_LAYER) a.names_table.push_back({host_name, result});
  std::snprintf(image_name, IMG_NAME_MAX + 1, "%s", result.c_str());
  return 0;
}

// ---- names of library symbols ------------------------------------------------------------------
namespace {
// The library shape of a symbol name and its width and height as placed
// (swapped at a quarter or three-quarter turn); *shape false for no library
// name. The name out is cleared and *found set to false first.
int lib_shape(const char *lib_name, int orient, bool *found, char *name, dml_fsymlib_struc &d, int &w, int &h,
              bool *shape) {
  IMG_CHECK(lib_name != nullptr && found != nullptr && name != nullptr);
  *found = false;
  name[0] = '\0';
  *shape = dml__fsymlib_name2struc(lib_name, 0, &d) == 0;
  // Read even when the name was not recognised; the callers leave on a false *shape before using
  // them.
  w = d.p[0];
  h = d.p[1];
  if (orient == 1 || orient == 3) std::swap(w, h);
  return 0;
}
} // namespace

// Builds the name of an smd aperture from its size, three digits of mils and one of eighths per
// side: 60 mils 4 eighths by 25 mils gives "smd0604-0250". Status 0 with *found false means that
// the shape has no such name.
int img_smd_aper_name(const char *lib_name, int orient, bool *found, char *name) {
  dml_fsymlib_struc d{};
  int w = 0, h = 0;
  bool shape = false;
  GEN_TRY(lib_shape(lib_name, orient, found, name, d, w, h, &shape));
  if (!shape) return 0;
  char text[64] = "";
  switch (d.type) {
    case DML_FSYMLIB_TYPE_ROUND:
      // From 1000 mils on the size needs a fourth digit. Rounds and squares read d.p[0] and not w,
      // which holds d.p[1] after a quarter turn.
      if (mils_of(d.p[0]) >= 1000) return 0;
      std::snprintf(text, sizeof text, "smd%3.3d%1.1d-%3.3d%1.1dff", mils_of(d.p[0]), e_of(d.p[0]), mils_of(d.p[0]),
                    e_of(d.p[0]));
      break;
    case DML_FSYMLIB_TYPE_SQUARE:
      if (mils_of(d.p[0]) >= 1000) return 0;
      std::snprintf(text, sizeof text, "smd%3.3d%1.1d-%3.3d%1.1d", mils_of(d.p[0]), e_of(d.p[0]), mils_of(d.p[0]),
                    e_of(d.p[0]));
      break;
    case DML_FSYMLIB_TYPE_RECT:
    case DML_FSYMLIB_TYPE_OVAL:
      if (mils_of(w) >= 1000 || mils_of(h) >= 1000) return 0;
      std::snprintf(text, sizeof text, d.type == DML_FSYMLIB_TYPE_RECT ? "smd%3.3d%1.1d-%3.3d%1.1d" : "smd%3.3d%1.1d-%3.3d%1.1dff",
                    mils_of(w), e_of(w), mils_of(h), e_of(h));
      break;
    case DML_FSYMLIB_TYPE_RRECT: {
      // The name has one place for the corners, so the values p[3] to p[6] must agree. Twice p[2],
      // in whole mils, is written as two hex digits, 20 as "14"; the limit of 254 keeps "ff" for
      // rounds and ovals.
      bool alike = d.p[3] == d.p[4] && d.p[4] == d.p[5] && d.p[5] == d.p[6];
      int r2 = mils_of(2 * d.p[2]);
      if (!alike || mils_of(w) >= 1000 || mils_of(h) >= 1000 || r2 > 254) return 0;
      std::snprintf(text, sizeof text, "smd%3.3d%1.1d-%3.3d%1.1d%2.2x", mils_of(w), e_of(w), mils_of(h), e_of(h), r2);
      break;
    }
    default: return 0;
  }
  IMG_CHECK(std::strlen(text) <= IMG_NAME_MAX);
  std::strcpy(name, text);
  *found = true;
  return 0;
}

// Names diamonds, round donuts and round thermals; any other shape leaves *found false.
int img_special_aper_name(const char *lib_name, int orient, int mirror, bool *found, char *name) {
  dml_fsymlib_struc d{};
  int w = 0, h = 0;
  bool shape = false;
  GEN_TRY(lib_shape(lib_name, orient, found, name, d, w, h, &shape));
  if (!shape) return 0;
  char text[64] = "";
  if (d.type == DML_FSYMLIB_TYPE_DIAMOND || d.type == DML_FSYMLIB_TYPE_DONUT_R) {
    // A diamond uses the sizes as placed, a donut its values unswapped, since turning it changes
    // nothing.
    int a = d.type == DML_FSYMLIB_TYPE_DIAMOND ? w : d.p[0], b = d.type == DML_FSYMLIB_TYPE_DIAMOND ? h : d.p[1];
    if (mils_of(a) >= 1000 || mils_of(b) >= 1000) return 0;
    std::snprintf(text, sizeof text, d.type == DML_FSYMLIB_TYPE_DIAMOND ? "d%3.3d%1.1d-%3.3d%1.1d" : "rp%3.3d%1.1d-%3.3d%1.1d",
                  mils_of(a), e_of(a), mils_of(b), e_of(b));
  } else if (d.type == DML_FSYMLIB_TYPE_THERMAL_R) {
    if (!img_use_tp_aper) return 0;
    int od = d.p[0], id = d.p[1], spokes = d.p[3], gap = d.p[4];
    // A thermal name has no digit for eighths, so sizes that are not whole mils get no name.
    if (e_of(od) || e_of(id) || e_of(gap)) return 0;
    if (mils_of(od) >= 1000 || mils_of(id) >= 1000 || spokes > 99 || mils_of(gap) >= 100) return 0;
    IMG_CHECK(orient >= 0 && orient <= 3);
    // Each quarter turn takes 90 degrees off the angle, and a mirror then reflects it; swapping
    // the two steps would give another angle.
    double ang = std::fmod(static_cast<double>(d.p[2]), 360.0) - orient * 90.0;
    if (mirror) ang = 180.0 - ang;
    int a = (static_cast<int>(std::lround(mat__trans_mod_rot(ang))) + 270) % 360;
    struct fold { int lo, hi, add; };
    static const fold k_fold2[] = {{181, 300, 180}};
    static const fold k_fold3[] = {{121, 240, 240}, {241, 360, 120}};
    static const fold k_fold4[] = {{121, 210, 270}, {211, 300, 180}, {301, 360, 90}};
    static const fold k_fold5[] = {{121, 192, 288}, {193, 264, 216}, {265, 336, 144}, {337, 360, 72}};
    static const struct { const fold *rows; int n; } k_folds[] = {{k_fold2, 1}, {k_fold3, 2}, {k_fold4, 3}, {k_fold5, 4}};
    // A thermal with n spokes looks the same after 360 / n degrees, so the rows add multiples of
    // that step to reach the lower angles. With 4 spokes, 315 falls in 301 to 360 and becomes 405,
    // which is 45 modulo 360.
    if (spokes >= 2 && spokes <= 5) {
      const auto &t = k_folds[spokes - 2];
      for (int i = 0; i < t.n; i++)
        if (a >= t.rows[i].lo && a <= t.rows[i].hi) {
          a += t.rows[i].add;
          break;
        }
    }
    static const int k_angles[] = {0, 30, 45, 60, 90, 120};
    int code = -1;
    // The position in the table is the code, so 45 degrees gives 2. An angle outside the table has
    // no name.
    for (int i = 0; i < 6; i++)
      if (a % 360 == k_angles[i]) code = i;
    if (code < 0) return 0;
    // Codes become 0 to 5 or 8 to 13, which still fit the single hex digit of the name.
    if (d.p[5] == 0) code += 8;
    std::snprintf(text, sizeof text, "tp%3.3d-%3.3d%2.2d%x%2.2d", mils_of(od), mils_of(id), spokes, code, mils_of(gap));
  } else {
    return 0;
  }
  IMG_CHECK(std::strlen(text) <= IMG_NAME_MAX);
  std::strcpy(name, text);
  *found = true;
  return 0;
}

// ---- aperture values ----------------------------------------------------------------------------
uint16_t img_std_round_value(int v) { return static_cast<uint16_t>(img_units(v)); }
// The added 2000 mils keep squares apart from rounds: a square of 2000 mils gives (2000 + 2000) *
// 8 = 32000, and even size 0 gives 16000, far above the largest standard round.
uint16_t img_std_square_value(int v) {
  return static_cast<uint16_t>(std::lround((static_cast<double>(v) / 10160.0 + 2000.0) * 8.0));
}

// Finds the aperture value of a pad or line. id is changed on the way: smd may be cleared and the
// key fields are set to those used for the lookup.
int img_get_aper_num(img_id_data_struc &id, const img_arg_struc &a, uint16_t *value) {
  IMG_CHECK(value != nullptr);
  if (a.out.aper_mode == 1) id.smd = 0;
  int v = id.sym;
  if (id.sym_type == 2) {
    // Brings orientation and mirror to their reduced form first; the entry must have been stored
    // under the same form to be found.
    GEN_TRY(img_fsym_id_data(id));
    int num = 0;
    GEN_TRY(img_get_image_sym_num(id, a, &num));
    *value = static_cast<uint16_t>(num);
    return 0;
  }
  IMG_CHECK(id.sym_type == 0 || id.sym_type == 1);
  bool round = id.sym_type == 0;
  // At 10160 database units to the mil these are 199 mils for rounds and 2000 mils for squares.
  int limit = round ? 2021840 : 20320000;
  // Sizes that round to 1000 mils or more lose the smd mark and are treated as plain ones.
  if (std::lround(img_units(v) * 0.125) > 999) id.smd = 0;
  uint16_t std_value = round ? img_std_round_value(v) : img_std_square_value(v);
  if (v <= limit && !id.smd) {
    *value = std_value;
    return 0;
  }
  // Rounds and squares look the same in every quarter turn and mirrored, so their entries share
  // one key without entity, mirror or orientation.
  id.entity = -1;
  id.mirror = 0;
  id.orient = 0;
  id.kind = IMG_ID_APER;
  bool found = false;
  int i = 0;
  GEN_TRY(img_find_id_data(a, &found, id, &i));
  if (found) {
    *value = static_cast<uint16_t>(a.ids[static_cast<size_t>(i)].aper);
    return 0;
  }
  // An smd size without an entry falls back to the standard value; a size above the limit has no
  // standard value and must be listed.
  IMG_CHECK(v <= limit);
  *value = std_value;
  return 0;
}

// Reduces orientation and mirror of a standard symbol so that placements that look alike share one
// entry. Other symbols keep both as given.
int img_fsym_id_data(img_id_data_struc &id) {
  IMG_CHECK(id.sym_type == 2);
  int standard = 0;
  dml_prop_struc p[] = {{"standard_fsym", &standard}};
  GEN_TRY(dml__data_getv(id.entity, p, 1));
  if (!standard) return 0;
  char name[DML_NAME_LEN + 1] = "";
  GEN_TRY(dml__fsym_fsym2name(name, 0, 2, id.sym));
  dml_fsymlib_struc d{};
  GEN_TRY(dml__fsymlib_name2struc(name, 0, &d));
  // Saved because the cases below overwrite id.orient before it is tested again.
  int given = id.orient;
  bool changed = false;
  switch (d.type) {
    case 0: case 1: case 8: case 9: case 29: id.orient = 0; id.mirror = 0; return 0;
    case 2: case 5: case 6: id.orient = 0; changed = true; break;
    case 3: case 4:
      if (d.p[3] == d.p[4] && d.p[4] == d.p[5] && d.p[5] == d.p[6]) {
        id.orient = 0;
        changed = true;
      }
      break;
    case 7: changed = true; break;
    default: break;
  }
  if (!changed) return 0;
  id.mirror = 0;
  // With unequal sides a quarter turn matters, but one and three quarters look alike: 3 becomes 1.
  // With equal sides the orientation set by the case stands.
  if (d.p[0] != d.p[1] && (given == 1 || given == 3)) id.orient = 1;
  return 0;
}
