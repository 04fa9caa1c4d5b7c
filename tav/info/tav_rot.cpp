// Rotation tables of design centres: the table file of each design centre
// ("HEADER" and "PKG_ROT" records, offsets in mils) read into and written from
// the job database's rn tables, and the design-centre folders themselves.
#include "info/tav_rot.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "gen/gen.h"
#include "vek/vek.h"

namespace {

#define ROT_MSG(line, text) GEN_MSG("tav_rot", line, text)

// ---- the file's records ------------------------------------------------------------
struct rn_header_struc {
  // The text arrays are one byte longer than the widths in header_fields, for the closing null.
  // Change both together.
  char dc_name[65];
  char safe_cats_attr[65];
  char safe_cats[1024];
  char lm_date[65];
  int type;
  int pn_by;
  // Holds a number from unit_values, not a position in unit_names.
  int units;
};
struct rn_pkg_struc {
  char name[65];
  double angle, dx, dy;
  int polarity;
  char job[65], step[65], part[65], cpn[65], ipn[65];
};

const char *const type_names[] = {"CAD", "CPL"};
const char *const pn_names[] = {"IPN", "CPN", "Part"};
const char *const unit_names[] = {"MIL", "MICRON"};
// Runs parallel to unit_names: MIL goes with 2 and MICRON with 3, which is why the writer sets
// units to 2.
const int unit_values[] = {2, 3};

// The fields are reached by byte offset, so both record types must stay plain structs with fixed
// arrays.
#define HDR(f) offsetof(rn_header_struc, f)
#define PKG(f) offsetof(rn_pkg_struc, f)
const gen_txt_field_struc header_fields[] = {
    {"SOURCE", GEN_TXT_TEXT, 64, HDR(dc_name), "", nullptr, nullptr, 0},
    {"SAFE_CATS_ATTR", GEN_TXT_TEXT, 64, HDR(safe_cats_attr), "", nullptr, nullptr, 0},
    {"SAFE_CATS", GEN_TXT_TEXT, 1023, HDR(safe_cats), "", nullptr, nullptr, 0},
    {"LM_DATE", GEN_TXT_TEXT, 64, HDR(lm_date), "", nullptr, nullptr, 0},
    {"TYPE", GEN_TXT_ENUM, 4, HDR(type), "CAD", type_names, nullptr, 2},
    {"PN_BY", GEN_TXT_ENUM, 4, HDR(pn_by), "IPN", pn_names, nullptr, 3},
    {"UNITS", GEN_TXT_ENUM, 4, HDR(units), "MIL", unit_names, unit_values, 2},
};
const gen_txt_field_struc pkg_fields[] = {
    {"NAME", GEN_TXT_TEXT, 64, PKG(name), "", nullptr, nullptr, 0},
    {"ANGLE", GEN_TXT_REAL, 8, PKG(angle), "0", nullptr, nullptr, 0},
    {"DX", GEN_TXT_REAL, 8, PKG(dx), "0", nullptr, nullptr, 0},
    {"DY", GEN_TXT_REAL, 8, PKG(dy), "0", nullptr, nullptr, 0},
    {"POLARITY", GEN_TXT_INT, 4, PKG(polarity), "0", nullptr, nullptr, 0},
    {"JOB", GEN_TXT_TEXT, 64, PKG(job), "", nullptr, nullptr, 0},
    {"STEP", GEN_TXT_TEXT, 64, PKG(step), "", nullptr, nullptr, 0},
    {"PART", GEN_TXT_TEXT, 64, PKG(part), "", nullptr, nullptr, 0},
    {"CPN", GEN_TXT_TEXT, 64, PKG(cpn), "", nullptr, nullptr, 0},
    {"IPN", GEN_TXT_TEXT, 64, PKG(ipn), "", nullptr, nullptr, 0},
};
#undef HDR
#undef PKG
// The order fixes the image slots: slot 0 holds the headers and slot 1 the packages. The accessors
// of rn_file_struc cast by that order, so a swap here must be made there too.
const gen_txt_rec_struc rn_template[] = {
    {"HEADER", sizeof(rn_header_struc), header_fields, static_cast<int>(sizeof header_fields / sizeof header_fields[0])},
    {"PKG_ROT", sizeof(rn_pkg_struc), pkg_fields, static_cast<int>(sizeof pkg_fields / sizeof pkg_fields[0])},
};

// The image of a file, released on every return.
struct rn_file_struc {
  // Owns the record arrays, whether the text reader filled them or the writer allocated them.
  // Starting out empty makes the release valid even when a read stops early.
  gen_txt_image_struc image[2] = {};
  ~rn_file_struc() { gen__txt_free_simple(image, 2); }
  int num_header() const { return image[0].count; }
  int num_pkg() const { return image[1].count; }
  rn_header_struc *header() const { return static_cast<rn_header_struc *>(image[0].records); }
  rn_pkg_struc *pkg() const { return static_cast<rn_pkg_struc *>(image[1].records); }
};

// ---- folders ---------------------------------------------------------------------------
// The rotation-table folder of the library job, looked up once per database root.
std::string rot_root, rot_root_db;

int rot_dir(std::string *dir) {
  const char *db = dml_db_root();
  std::string root = db ? db : "";
  // The folder is looked up again when the database root has changed since the last call, so a
  // switch of database does not keep using the old library job.
  if (rot_root.empty() || rot_root_db != root) {
    vek_job_struc job{};
    int s = vek__fwutil_find_job(DML_LIB_JOB_NAME, &job);
    // When the library job is not found, its id is asked for through the job database and the
    // lookup is tried once more. Other errors go straight to the check below.
    if (s == GEN_ERR_NOT_FOUND) {
      int id = -1;
      GEN_TRY(dml__data_lib_get_id(&id));
      s = vek__fwutil_find_job(DML_LIB_JOB_NAME, &job);
    }
    GEN_TRY(s);
    // Stored only after a successful lookup, so a failed one is repeated on the next call.
    rot_root = std::string(job.path) + "/user/rntables";
    rot_root_db = root;
  }
  *dir = rot_root;
  return 0;
}

// A design-centre name names one folder below the rotation-table folder and
// fits the file's "SOURCE" field.
bool dc_name_ok(const char *dc_name) {
  // Refuses null, an empty name, "." and "..", names with a slash such as a/b, and names of 65
  // characters or more. This keeps the folder directly below the root, which matters because
  // folders are also deleted by name.
  return dc_name && *dc_name && std::strcmp(dc_name, ".") != 0 && std::strcmp(dc_name, "..") != 0 &&
         !std::strchr(dc_name, '/') && std::strlen(dc_name) <= 64;
}

int dc_dir(const char *dc_name, std::string *dir) {
  // Tested before a path is built, so adding, renaming, deleting, reading and writing all refuse
  // the same names.
  GEN_CHECK(dc_name_ok(dc_name), ROT_ERR_INTERNAL);
  std::string root;
  GEN_TRY(rot_dir(&root));
  *dir = root + "/" + dc_name;
  return 0;
}

// The table file carries the name of its folder: the centre DC1 has its table in DC1/DC1 below the
// root.
std::string dc_file(const std::string &dir, const char *dc_name) { return dir + "/" + dc_name; }

bool is_dir(const std::string &path) { return gen__fs_file_type(path.c_str()) == 2; }

int make_dir(const std::string &path) {
  int created = 0;
  GEN_TRY(gen__fs_create_dir(path.c_str(), 0777, 0, &created));
  return 0;
}

// ---- reading and writing -------------------------------------------------------------
int rot_read_rn_file(int table, const std::string &path, const char *dc_name) {
  // Cleared before the file is looked at, so a missing file leaves an empty table. When a later
  // step fails, the table holds only what was added up to then.
  GEN_TRY(dml__rot_clear_rn_table(table));
  if (gen__fs_file_type(path.c_str()) == 0) return 0;   // no file yet: an empty table
  rn_file_struc rn_file;
  GEN_TRY(gen__txt_read_simple(path.c_str(), rn_template, 2, rn_file.image));
  // A file without records counts like a missing one. Packages without a header do not pass the
  // next check.
  if (rn_file.num_header() == 0 && rn_file.num_pkg() == 0) return 0;
  if (rn_file.num_header() != 1)
    return gen__log_internal("rn_file.num_header == 1", __FILE__, __LINE__, ROT_ERR_INTERNAL);
  const rn_header_struc &h = rn_file.header()[0];
  // The file must name the design centre it is read for, so one copied in from another centre's
  // folder is refused.
  if (gen__str_cmp_nc(h.dc_name, dc_name) != 0)
    return gen__log_internal("gen__str_cmp_nc(rn_file.header[0].dc_name,dc_name) == 0", __FILE__, __LINE__,
                             ROT_ERR_INTERNAL);
  GEN_TRY(dml__rot_set_safe_cats(table, h.safe_cats, h.safe_cats_attr));
  GEN_TRY(dml__rot_set_table_type_pn(table, h.type, h.pn_by));
  for (int i = 0; i < rn_file.num_pkg(); i++) {
    const rn_pkg_struc &p = rn_file.pkg()[i];
    // An offset the table's 32-bit units cannot hold would wrap into another.
    double dx = p.dx * 10160.0, dy = p.dy * 10160.0;
    // Written as a negated "within range" so that a NaN fails as well. The limit is about 211366.5
    // mils; an offset of 1.5 mils becomes 15240 units.
    if (!(std::fabs(dx) <= INT_MAX && std::fabs(dy) <= INT_MAX))
      return gen__log_internal("fabs(pkg.dx * 10160) <= INT_MAX && fabs(pkg.dy * 10160) <= INT_MAX", __FILE__, __LINE__,
                               ROT_ERR_INTERNAL);
    int double_entry = 0;
    GEN_TRY(dml__rot_add_rn_entry(table, p.name, p.angle, gen__round_int_near(dx), gen__round_int_near(dy), p.polarity,
                                  p.job, p.step, p.part, p.cpn, p.ipn, &double_entry));
    // A double entry only gives a warning, and the remaining packages are still read.
    if (double_entry)
      gen__log_write_severity("WARNING", ROT_MSG(416, "Double entry for package: %s"), p.name);
  }
  return 0;
}

// Null becomes an empty text and a text that is too long is cut to size - 1 characters, so the
// result always ends in a null. The "%s" keeps percent signs in names from being taken as formats.
void put_text(char *to, size_t size, const char *text) { std::snprintf(to, size, "%s", text ? text : ""); }

// Rounds to thousandths of a mil, or 10.16 units. For example 15245 units give 1.5 mils, which
// read back as 15240.
double to_mils(int units) { return gen__round_int_near(units / 10160.0 * 1000.0) / 1000.0; }

int rot_write_rn_file(int table, const std::string &path, const char *dc_name) {
  int type = 0, pn_by = 0, num = 0;
  const char *cats = nullptr, *cats_attr = nullptr;
  GEN_TRY(dml__rot_get_rn_table_info(table, nullptr, &type, &pn_by, &num, &cats, &cats_attr));
  rn_file_struc rn_file;
  auto *h = static_cast<rn_header_struc *>(gen__mem_calloc(1, sizeof(rn_header_struc), 1, __FILE__, __LINE__));
  GEN_CHECK(GEN_PTR_OK(h), ROT_ERR_INTERNAL);
  // Handed to the image at once, so each later error return frees it.
  rn_file.image[0] = {h, 1};
  put_text(h->dc_name, sizeof h->dc_name, dc_name);
  put_text(h->lm_date, sizeof h->lm_date, gen__str_cur_date(1));
  put_text(h->safe_cats, sizeof h->safe_cats, cats);
  put_text(h->safe_cats_attr, sizeof h->safe_cats_attr, cats_attr);
  h->type = type;
  h->pn_by = pn_by;
  h->units = 2;   // "MIL"
  // An empty table leaves slot 1 at null with count 0. The file then has just its header, which
  // the reader accepts.
  if (num > 0) {
    auto *p = static_cast<rn_pkg_struc *>(gen__mem_calloc(static_cast<size_t>(num), sizeof(rn_pkg_struc), 1, __FILE__, __LINE__));
    GEN_CHECK(GEN_PTR_OK(p), ROT_ERR_INTERNAL);
    rn_file.image[1] = {p, num};
    for (int i = 0; i < num; i++) {
      const char *name, *job, *step, *part, *cpn, *ipn;
      double angle = 0;
      int dx = 0, dy = 0, polarity = 0;
      // The texts come back as pointers and are copied into the record's fixed fields; nothing
      // here frees them.
      GEN_TRY(dml__rot_get_rn_entry(table, i, &name, &angle, &dx, &dy, &polarity, &job, &step, &part, &cpn, &ipn));
      put_text(p[i].name, sizeof p[i].name, name);
      p[i].angle = angle;
      p[i].dx = to_mils(dx);
      p[i].dy = to_mils(dy);
      p[i].polarity = polarity;
      put_text(p[i].job, sizeof p[i].job, job);
      put_text(p[i].step, sizeof p[i].step, step);
      put_text(p[i].part, sizeof p[i].part, part);
      put_text(p[i].cpn, sizeof p[i].cpn, cpn);
      put_text(p[i].ipn, sizeof p[i].ipn, ipn);
    }
  }
  GEN_TRY(gen__txt_write_simple(path.c_str(), rn_template, 2, rn_file.image));
  return 0;
}

int read_table(int table) {
  const char *dc_name = nullptr;
  GEN_TRY(dml__rot_get_rn_table_info(table, &dc_name, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Copied before the read, because rot_read_rn_file clears the table the pointer came from.
  std::string dc = dc_name ? dc_name : "", dir;
  GEN_TRY(dc_dir(dc.c_str(), &dir));
  // A missing folder is an error, while a missing file inside an existing folder reads as an empty
  // table.
  if (!is_dir(dir)) return ROT_ERR_INTERNAL;
  return rot_read_rn_file(table, dc_file(dir, dc.c_str()), dc.c_str());
}

int write_table(int table) {
  const char *dc_name = nullptr;
  GEN_TRY(dml__rot_get_rn_table_info(table, &dc_name, nullptr, nullptr, nullptr, nullptr, nullptr));
  std::string dc = dc_name ? dc_name : "", dir;
  GEN_TRY(dc_dir(dc.c_str(), &dir));
  // Unlike read_table, writing creates the folder when needed; rename and add have already made it
  // by then.
  if (!is_dir(dir)) GEN_TRY(make_dir(dir));
  return rot_write_rn_file(table, dc_file(dir, dc.c_str()), dc.c_str());
}

// Steps of a rename after the old table is locked; the caller unlocks.
int rename_locked(int old_table, const char *new_name, const std::string &new_dir) {
  // Reloads the table from its file, so the copy gets what is on disk and not unsaved changes in
  // memory.
  GEN_TRY(read_table(old_table));
  int copy = 0;
  GEN_TRY(dml__rot_copy_table(old_table, new_name, &copy));
  int s = make_dir(new_dir);
  if (s == 0) s = write_table(copy);
  // Undoes the new side only: the copy and the new folder go, the old table and its file stay. The
  // status of the clean-up is dropped so that the first error is the one returned. The folder may
  // be removed because the caller has checked that it did not exist before.
  if (s) {
    dml__rot_delete_table(copy);
    gen__fs_deldir(new_dir.c_str(), 0);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  // The old table goes only after the new one has been written to disk.
  GEN_TRY(dml__rot_delete_table(old_table));
  return 0;
}

} // namespace

extern "C" {

int tav__rot_get_design_centers(char ***list, int *count) try {
  GEN_CHECK(GEN_PTR_OK(list) && GEN_PTR_OK(count), ROT_ERR_INTERNAL);
  *list = nullptr;
  *count = 0;
  std::string root;
  GEN_TRY(rot_dir(&root));
  // No root folder yet means no design centres: the list stays null, the count 0, and the call
  // succeeds.
  if (!is_dir(root)) return 0;
  GEN_TRY(gen__fs_dir(root.c_str(), "*", list, count, 2));
  return 0;
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

int tav__rot_dc_exists(const char *dc_name, unsigned char *exists) try {
  // The result is set to 0 before the name is tested, so a refused name gives an error and "not
  // there".
  GEN_CHECK(GEN_PTR_OK(exists), ROT_ERR_INTERNAL);
  *exists = 0;
  std::string dir;
  GEN_TRY(dc_dir(dc_name, &dir));
  *exists = is_dir(dir) ? 1 : 0;
  return 0;
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

int tav__rot_add_dc(const char *dc_name, int type, int pn_by) try {
  std::string dir;
  GEN_TRY(dc_dir(dc_name, &dir));
  // An existing design centre keeps its table: adding it again would write
  // an empty one over it.
  GEN_CHECK(!is_dir(dir), ROT_ERR_INTERNAL);
  // The folder comes first, then the database table, then the file written from that table.
  GEN_TRY(make_dir(dir));
  int table = 0;
  GEN_TRY(dml__rot_add_new_rn_table(dc_name, type, pn_by, &table));
  GEN_TRY(write_table(table));
  return 0;
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

int tav__rot_read_rn_table(int table) try {
  // This layer turns exceptions, such as those of the string class, into a status before they
  // reach a C caller.
  return read_table(table);
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

int tav__rot_write_rn_table(int table) try {
  return write_table(table);
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

int tav__rot_rename_dc(const char *old_name, const char *new_name) try {
  // Both names are checked, and all refusals made, before anything is locked or written.
  std::string old_dir, new_dir;
  GEN_TRY(dc_dir(old_name, &old_dir));
  GEN_TRY(dc_dir(new_name, &new_dir));
  // An exact comparison. Names that differ only in case pass here; on a file system that ignores
  // case, the test of the new folder then refuses them.
  GEN_CHECK(std::strcmp(old_name, new_name) != 0, ROT_ERR_INTERNAL);
  GEN_CHECK(is_dir(old_dir), ROT_ERR_INTERNAL);
  GEN_CHECK(!is_dir(new_dir), ROT_ERR_INTERNAL);
  int table = 0;
  GEN_TRY(dml__rot_lock_rn_table(old_name, &table));
  int s = rename_locked(table, new_name, new_dir);
  // Runs before s is looked at, so a failed rename does not return with the lock held. When both
  // fail, the status of the rename is reported.
  int u = dml__rot_unlock_rn_table(table);
  GEN_TRY(s);
  GEN_TRY(u);
  // Last step, reached only when the new centre is complete. If it fails, both folders exist and
  // no table data is lost.
  GEN_TRY(gen__fs_deldir(old_dir.c_str(), 0));
  return 0;
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

int tav__rot_delete_dc(const char *dc_name) try {
  std::string dir;
  GEN_TRY(dc_dir(dc_name, &dir));
  GEN_CHECK(is_dir(dir), ROT_ERR_INTERNAL);
  int table = 0;
  GEN_TRY(dml__rot_lock_rn_table(dc_name, &table));
  int s = dml__rot_delete_table(table);
  // Unlocked before either status is checked, as in the rename.
  int u = dml__rot_unlock_rn_table(table);
  GEN_TRY(s);
  GEN_TRY(u);
  // The folder goes after the table, so a failed table deletion leaves the file in place.
  GEN_TRY(gen__fs_deldir(dir.c_str(), 0));
  return 0;
} GEN_CATCH(ROT_ERR_INTERNAL, ROT_ERR_INTERNAL)

} // extern "C"
