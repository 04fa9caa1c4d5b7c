// "Excellon .Img" reader, the set as a whole: recognition, the aperture file
// and its D-code table, matrix rows "0" to "249", one step per top-level
// image, D-codes to symbols (sub-images translated on first use) and the
// removal of what a failed translation added. Records are in tav_exci_img.cpp.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dml/dml.h"
#include "dml/dml_fsym.h"
#include "gen/gen.h"
#include "photoplot/tav_exci_int.h"
#include "readers/rd_frame.h"
#include "tav_inp.h"

// Recognizes a folder holding both image and aperture files, and turns it into steps, matrix rows
// and symbols of a job. The order of a translation matters: the aperture table is read first,
// because the step list leaves out images the table names as sub-images; the matrix rows come
// next, because each new step's layer ids are looked up by row name; then the image of each step
// is read. A sub-image is translated when exci_dcode_to_symbol first meets its D-code. Everything
// meets in the global exci_state. After an error status or a stop, the added rows, steps and
// symbols are taken out again.
exci_state_struc exci_state;

namespace {

int exci_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, EXCI_ERR_INTERNAL); }
#define EXCI_FAIL(expr) return exci_internal(expr, __LINE__)

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string last_component(const std::string &p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Image files: names ending in ".img" in any case (the sets come from
// systems whose file names carry no case).
bool has_img_extension(const std::string &n) {
  return n.size() > 4 && gen__str_cmp_nc(n.c_str() + n.size() - 4, ".img") == 0;
}

// Names of the regular files of dir (sorted).
int list_files(const std::string &dir, std::vector<std::string> *names) {
  names->clear();
  char **list = nullptr;
  int count = 0;
  GEN_TRY(gen__fs_dir(dir.c_str(), "*", &list, &count, 1));
  for (int i = 0; i < count; i++) names->push_back(list[i]);
  gen__str_list_text_free(list, count);
  return 0;
}

bool ends_with(const std::string &n, const char *ext) {
  size_t e = std::strlen(ext);
  return n.size() >= e && n.compare(n.size() - e, e, ext) == 0;
}

// Aperture files: "*.apt" in any case, as image files are "*.img".
bool has_apt_extension(const std::string &n) {
  return n.size() > 4 && gen__str_cmp_nc(n.c_str() + n.size() - 4, ".apt") == 0;
}

// One aperture line (not a comment) into its D-code entry.
int apt_line(int job, const std::string &raw) {
  std::string orig = trim(raw);
  if (orig.size() > 499) EXCI_FAIL("strlen(orig) < 500");
  // The D-code: the number that opens the line.
  size_t from = raw.find_first_not_of(" \t"), to = from;
  // With "  12=CIR10", from is 2 and to ends at 4, so the two characters "12" are parsed. On a
  // line of nothing but spaces and tabs both are npos: the bounds tests stop at once, and the test
  // below refuses the line before data() + from is formed.
  if (to < raw.size() && (raw[to] == '+' || raw[to] == '-')) to++;
  while (to < raw.size() && std::isdigit(static_cast<unsigned char>(raw[to]))) to++;
  int dcode = 0;
  if (from == std::string::npos || !rd::parse_int(raw.data() + from, to - from, &dcode) || dcode < 1)
    EXCI_FAIL("dcode >= 1");
  size_t eq = raw.find('=');
  if (eq == std::string::npos) return 0;
  std::string name = raw.substr(eq + 1);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  size_t a = name.find_first_not_of(' ');
  name = a == std::string::npos ? std::string() : name.substr(a);
  if (name.empty()) EXCI_FAIL("*name != '\\0'");
  exci_dcode_struc e;
  e.orig = orig;
  const char *rest = nullptr;
  int kind = exci_apt_name_kind(name.c_str(), &rest);
  // The sizes are the first word after the prefix; words after it
  // ("1=CIR15.5 POS 1.0000") say more of the aperture than is read here.
  std::string size_word = trim(rest);
  // For a single word find_first_of gives npos and substr keeps all of it; "15.5 POS 1.0000"
  // becomes "15.5".
  size_word = size_word.substr(0, size_word.find_first_of(" \t"));
  if (kind == EXCI_APT_ROUND) {
    int d = 0;
    if (!exci_apt_size_to_db(size_word.c_str(), exci_state.apt_unit_factor, &d)) EXCI_FAIL("diameter is a number");
    e.sym_type = DML_F_SYM_ROUND;
    e.sym = d;
  } else if (kind == EXCI_APT_RECT) {
    const std::string &dims = size_word;
    size_t x = dims.find_first_of("xX");
    // Both sides of the 'x' must hold something: "10x20" has x = 2 and splits into "10" and "20",
    // while "x20" fails with x = 0 and "10x" with x + 1 equal to the size 3.
    if (x == std::string::npos || x == 0 || x + 1 >= dims.size()) EXCI_FAIL("width and height");
    int w = 0, h = 0;
    if (!exci_apt_size_to_db(dims.substr(0, x).c_str(), exci_state.apt_unit_factor, &w) ||
        !exci_apt_size_to_db(dims.substr(x + 1).c_str(), exci_state.apt_unit_factor, &h))
      EXCI_FAIL("width and height");
    // Compared after conversion to database units. Equal sides become a plain square given by its
    // size, so only true rectangles need a library symbol in the job.
    if (w == h) {
      e.sym_type = DML_F_SYM_SQUARE;
      e.sym = w;
    } else {
      dml_fsymlib_struc shape{DML_FSYMLIB_TYPE_RECT, {w, h}};
      if (dml__fsymlib_create(job, &shape, &e.sym_type, &e.sym) != 0) EXCI_FAIL("rectangle of width and height");
    }
  } else {
    // The file name ends at the first blank. No file is looked for here: sym stays -1 until
    // exci_dcode_to_symbol translates the sub-image, so a missing file shows up on first use.
    std::string fname = name.substr(0, name.find(' '));
    if (fname.empty()) EXCI_FAIL("*fname != '\\0'");
    if (fname.size() > TAV_INP_PATH_LEN) EXCI_FAIL("strlen(fname) <= 512");
    e.fname = fname;
    e.sym_type = 2;
    e.sym = -1;
  }
  return exci_set_dcode(dcode, e);
}

// Matrix rows "0" to "249", added where missing.
int exci_add_matrix_layers(int job) {
  // The default has existed = true, so if the loop below stops early, the clean-up leaves the rows
  // it had not reached alone. Without this reset it would act on the marks of an earlier job.
  for (auto &n : exci_state.lyr_nums) n = exci_lyr_num_struc{};
  int lst = -1;
  dml_prop_struc p[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(job, p, 1));
  if (lst == -1) EXCI_FAIL("lstid != -1");
  for (int k = 0; k < EXCI_NUM_LAYERS; k++) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", k);
    lst_elem e{};
    int found = 0;
    GEN_TRY(dml__lst_lyr_name2struc(lst, name, &e, &found));
    exci_state.lyr_nums[k].existed = found != 0;
    if (!found) GEN_TRY(dml__lst_lyr_add(lst, name, -1));
  }
  return 0;
}

// One step per top-level image of the set.
int exci_add_steps(int job, const std::string &dir) {
  int lst = -1;
  dml_prop_struc p[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(job, p, 1));
  std::vector<std::string> names;
  GEN_TRY(list_files(dir, &names));
  // The aperture file may name a sub-image with a folder in front, while the directory list has
  // bare names, so the last components are compared. These files become symbols and not steps.
  std::set<std::string> sub_images;
  for (const auto &d : exci_state.dcodes)
    if (d.second.sym_type == 2 && !d.second.fname.empty()) sub_images.insert(last_component(d.second.fname));
  int images = 0;
  for (const auto &n : names) {
    if (!has_img_extension(n)) continue;
    images++;
    if (sub_images.count(n)) continue;
    exci_stp_struc s;
    s.file_name = n;
    // Step lookup by fs_name compares exactly, so the extension is brought to one spelling:
    // "TOP.IMG" is stored as "TOP.img". file_name keeps the spelling on disk, which is needed to
    // open the file.
    s.fs_name = n.substr(0, n.rfind('.')) + ".img";
    char valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
    GEN_TRY(dml__data_get_valid_name(s.fs_name.c_str(), valid));
    GEN_TRY(dml__data_duplicate_name(job, DML_ENT_TYPE_STP, valid, unique));
    s.name = unique;
    GEN_TRY(dml__lst_stp_add(lst, unique, -1));
    int exists = 0;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_STP, unique, job, 0, &exists, &s.stpid));
    if (!exists) EXCI_FAIL("exists");
    // push_back stores a copy, so the layer ids are filled in there and not in s. The step is
    // listed before the layer lookups, so that a failure among them still lets the roll-back
    // delete it.
    exci_state.stps.push_back(s);
    exci_stp_struc &added = exci_state.stps.back();
    for (int k = 0; k < EXCI_NUM_LAYERS; k++) {
      char name[16];
      std::snprintf(name, sizeof name, "%d", k);
      int lex = 0;
      GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, name, added.stpid, 0, &lex, &added.lyrids[k]));
      if (!lex) EXCI_FAIL("exists");
    }
  }
  // A folder whose images are all sub-images has images above 0 but no step, and ends with the
  // same status as a folder without images.
  if (images == 0 || exci_state.stps.empty()) return EXCI_ERR_NO_IMG;
  return 0;
}

// Removes the rows this translation added (all of them after a failure,
// else the unused ones) and, after a failure, the steps it created.
int exci_cleanup_matrix(int job, int failed) {
  int lst = -1;
  dml_prop_struc p[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(job, p, 1));
  if (lst == -1) EXCI_FAIL("lstid != -1");
  std::vector<int> rows;   // deleted together: one pass over the matrix
  for (int k = 0; k < EXCI_NUM_LAYERS; k++) {
    const exci_lyr_num_struc &n = exci_state.lyr_nums[k];
    // Rows the job already had stay in either case. A row added here and used by a record stays
    // after success but goes after a failure; an added row that is unused goes both times.
    if (n.existed || (!failed && n.used)) continue;
    char name[16];
    std::snprintf(name, sizeof name, "%d", k);
    lst_elem e{};
    int found = 0;
    // Failed lookups and deletions are logged and passed over, so that one bad row does not keep
    // the others, or the steps, from being removed. The function still returns 0 then.
    if (dml__lst_lyr_name2struc(lst, name, &e, &found) != 0) exci_internal("status == 0", __LINE__);
    else if (found) rows.push_back(e.row);
  }
  if (!rows.empty() && dml__lst_delete_rows(lst, rows.data(), static_cast<int>(rows.size())) != 0)
    exci_internal("status == 0", __LINE__);
  if (failed) {
    for (const auto &s : exci_state.stps) {
      lst_elem e{};
      int found = 0;
      if (dml__lst_stp_name2struc(lst, s.name.c_str(), &e, &found) != 0) exci_internal("status == 0", __LINE__);
      else if (found && dml__lst_delete_col(lst, e.col) != 0) exci_internal("status == 0", __LINE__);
    }
  }
  return 0;
}

// Symbol entities of the job.
std::set<int> job_symbols(int job) {
  std::set<int> ids;
  dml_id_list kids{};
  dml_prop_struc p[] = {{"children", &kids}};
  if (dml__data_getv(job, p, 1) == 0) {
    for (int i = 0; i < kids.num; i++)
      if (dml_id_ok(kids.ids[i], DML_ENT_TYPE_SYM)) ids.insert(kids.ids[i]);
    gen__mem_free(kids.ids, 1, __FILE__, __LINE__);
  }
  return ids;
}

// After a failure or a stop the job is left as it was: the rows and steps
// are removed by the clean-up, the symbols made for this set here.
int exci_rollback(int job, const std::set<int> &symbols_before) {
  // The status returned is that of the matrix clean-up; a symbol that cannot be closed is logged
  // and the loop goes on.
  int s = exci_cleanup_matrix(job, 1);
  for (int id : job_symbols(job))
    if (!symbols_before.count(id) && dml__data_close(id) != 0) exci_internal("status == 0", __LINE__);
  exci_free_dcodes();
  return s;
}

bool is_exci(int format) { return format == TAV_FORMAT_EXCI; }

// Whether a folder holds image and aperture files, listed once per folder
// while one identification walks its list: the answers are kept for the
// same list as long as the entries come in ascending order and the folder
// has not changed since it was listed.
struct folder_answer {
  bool img = false, apt = false;
  int64_t mtime = 0, mtime_ns = 0;
};
struct folder_cache {
  const tav_inp_struc *inp = nullptr;
  int num_inp = 0, last_entry = -1;
  std::unordered_map<std::string, folder_answer> answers;
} exci_folders;

int folder_holds_image_set(const tav_inp_struc *inp, int num_inp, int entry_num, const std::string &dir, bool *img,
                           bool *apt) {
  folder_cache &c = exci_folders;
  // A new list address, a new length or an entry number that does not rise counts as a new pass
  // and empties the answers. Entries 0, 1 and 2 in turn share them; asking for 1 again after 2
  // clears them.
  if (c.inp != inp || c.num_inp != num_inp || entry_num <= c.last_entry) {
    c.answers.clear();
    c.inp = inp;
    c.num_inp = num_inp;
  }
  c.last_entry = entry_num;
  gen_file_info_struc info{};
  // The time is taken before the folder is listed, so a change made during the listing leaves an
  // older time in the stored answer, which is then not reused. If no time can be had, the folder
  // is listed afresh and nothing is stored.
  bool dated = gen__unix_file_info(dir.c_str(), &info) == 0;
  auto it = c.answers.find(dir);
  if (dated && it != c.answers.end() && it->second.mtime == info.mtime && it->second.mtime_ns == info.mtime_ns) {
    *img = it->second.img;
    *apt = it->second.apt;
    return 0;
  }
  char **list = nullptr;
  int count = 0;
  GEN_TRY(gen__fs_dir(dir.c_str(), "*.*", &list, &count, 1));
  folder_answer a;
  for (int i = 0; i < count; i++) {
    if (has_img_extension(list[i])) a.img = true;
    if (has_apt_extension(list[i])) a.apt = true;
  }
  gen__str_list_text_free(list, count);
  a.mtime = info.mtime;
  a.mtime_ns = info.mtime_ns;
  if (dated) c.answers[dir] = a;
  *img = a.img;
  *apt = a.apt;
  return 0;
}

} // namespace


// Replaces an entry already under this number, so of two aperture lines for one D-code the later
// holds. num_used_dcodes is not brought up to date here; exci_read_apt_file works it out after the
// last line.
int exci_set_dcode(int dcode, const exci_dcode_struc &entry) {
  GEN_CHECK(dcode >= 0, EXCI_ERR_INTERNAL);
  exci_state.dcodes[dcode] = entry;
  return 0;
}

void exci_free_dcodes() {
  exci_state.dcodes.clear();
  exci_state.num_used_dcodes = 0;
}

// Adds to the table as it stands, so a caller that wants a fresh one calls exci_free_dcodes first.
// A folder must hold exactly one aperture file; none and several have a status each.
int exci_read_apt_file(int job, int is_file, const char *path) {
  GEN_CHECK(GEN_PTR_OK(path), EXCI_ERR_INTERNAL);
  std::string file = path;
  if (!is_file) {
    std::vector<std::string> names, apts;
    GEN_TRY(list_files(path, &names));
    for (const auto &n : names)
      if (has_apt_extension(n)) apts.push_back(n);
    if (apts.empty()) return EXCI_ERR_NO_APT;
    if (apts.size() > 1) return EXCI_ERR_TWO_APT;
    file = std::string(path) + "/" + apts[0];
  }
  if (gen__unix_access(file.c_str(), 0) != 0) {
    gen__err_ext(EXCI_ERR_ACCESS, "@$@#tav_exci@$@#GENERAL@$@#1907@$@#Path : %s", file.c_str());
    return EXCI_ERR_ACCESS;
  }
  FILE *fp = gen__fs_fopen(file.c_str(), "r", __FILE__, __LINE__);
  if (!fp) {
    gen__err_ext(EXCI_ERR_OPEN, "@$@#tav_exci@$@#GENERAL@$@#1913@$@#Path : %s", file.c_str());
    return EXCI_ERR_OPEN;
  }
  exci_state.apt_unit_factor = 1.0;
  char *line = nullptr;
  size_t cap = 0;
  int got = 0, s = 0;
  // s is tested first, so that the status of a failed line is kept and not overwritten by another
  // read. The line buffer is reused from read to read and freed once after the loop, also after a
  // failure.
  while (s == 0 && (s = gen__fs_read_line(fp, &line, &cap, &got)) == 0 && got) {
    if (line[0] == '#') {
      // The factor holds from this line on. Sizes parsed earlier keep the one in force then, so a
      // unit line has to stand above the apertures it is meant for.
      if (gen__str_strncasecmp(line + 1, "UNIT=INCH", 9) == 0) exci_state.apt_unit_factor = 1000.0;
      continue;
    }
    s = apt_line(job, line);
  }
  gen__mem_free(line, 1, __FILE__, __LINE__);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  GEN_TRY(s);
  // The map runs in ascending order, so the last defined entry decides: D-codes 10, 12 and 25 give
  // 26.
  exci_state.num_used_dcodes = 0;
  for (const auto &d : exci_state.dcodes)
    if (d.second.sym_type >= 0) exci_state.num_used_dcodes = d.first + 1;
  return 0;
}

// The status is 0 even when no step matches; a caller has to test *stpid for -1.
int exci_find_step_by_fs_name(const std::string &fs_name, int *stpid) {
  *stpid = -1;
  for (const auto &s : exci_state.stps)
    if (s.fs_name == fs_name) {
      *stpid = s.stpid;
      break;
    }
  return 0;
}

int exci_find_step_by_id(int stpid, int *serial) {
  *serial = -1;
  for (size_t i = 0; i < exci_state.stps.size(); i++)
    if (exci_state.stps[i].stpid == stpid) {
      *serial = static_cast<int>(i);
      break;
    }
  return 0;
}

// The first use of a sub-image translates its file into a new symbol and stores that in the entry,
// so later records get it without another read. The file's own records can lead back here, so
// nested sub-images run as recursion. When *ignore is set to 1, *sym_type, *sym and *polarity are
// not written.
int exci_dcode_to_symbol(int job, int dcode, int *sym_type, int *sym, int *polarity, int *ignore) {
  *ignore = 0;
  auto it = exci_state.dcodes.find(dcode);
  if (it == exci_state.dcodes.end() || it->second.sym_type < 0) {
    // Both ends belong to the range: an undefined 600 or 699 is ignored, while 599 or 700 is
    // logged and fails.
    if (dcode >= 600 && dcode <= 699) {
      *ignore = 1;
      return 0;
    }
    if (it == exci_state.dcodes.end())
      gen__log_write_severity("ERROR", "@$@#tav_exci@$@#GENERAL@$@#910@$@#Bad Dcode : %d", dcode);
    else
      gen__log_write_severity("ERROR", "@$@#tav_exci@$@#GENERAL@$@#925@$@#Bad Dcode : %d", dcode);
    return EXCI_ERR_DCODE;
  }
  exci_dcode_struc &d = it->second;
  if (d.sym_type == 2 && d.sym == -1) {
    // The mark is still on when a sub-image is reached from within its own translation, as when A
    // places B and B places A. Failing here is what ends the recursion.
    if (d.translating) {
      gen__log_write_severity("ERROR", "sub-image %s places itself - %s\n", d.fname.c_str(), exci_state.job_path.c_str());
      EXCI_FAIL("sub-image not placed inside itself");
    }
    std::string comp = last_component(d.fname);
    // This name gets the library's null shape and no file is opened. The library's type goes to a
    // local, so the entry's sym_type stays 2.
    if (gen__str_cmp_nc(d.fname.c_str(), "null.img") == 0 || gen__str_cmp_nc(comp.c_str(), "null.img") == 0) {
      dml_fsymlib_struc null_shape{DML_FSYMLIB_TYPE_NULL, {0}};
      int type = 0;
      GEN_TRY(dml__fsymlib_create(job, &null_shape, &type, &d.sym));
    } else {
      // Sub-images live in the set's folder: a name that climbs out of it
      // is treated as a missing file.
      bool outside = d.fname[0] == '/' || d.fname == ".." || d.fname.compare(0, 3, "../") == 0 ||
                     d.fname.find("/../") != std::string::npos || ends_with(d.fname, "/..");
      std::string path;
      if (!outside) {
        // The bare name in the set's folder comes first, and the path as written is tried only if
        // that file is missing: for "sub/a.img", first a.img and then sub/a.img.
        path = exci_state.job_path + "/" + comp;
        if (d.fname.find('/') != std::string::npos && gen__unix_access(path.c_str(), 0) != 0)
          path = exci_state.job_path + "/" + d.fname;
      }
      char valid[DML_NAME_LEN + 1], unique[DML_NAME_LEN + 1];
      std::string sym_name = "e." + comp;
      if (sym_name.size() > DML_NAME_LEN) sym_name.resize(DML_NAME_LEN);
      GEN_TRY(dml__data_get_valid_name(sym_name.c_str(), valid));
      GEN_TRY(dml__data_duplicate_name(job, DML_ENT_TYPE_SYM, valid, unique));
      int sym_lyr = -1, sym_ent = -1;
      // The open call gives the symbol's layer, which the entry keeps as its symbol id.
      // exci_translate_img_file wants the entity instead, so the layer's parent is fetched.
      GEN_TRY(dml__fsym_open(job, unique, &sym_lyr, 1));
      dml_prop_struc p[] = {{"parent", &sym_ent}};
      GEN_TRY(dml__data_getv(sym_lyr, p, 1));
      if (outside) {
        // Logged but no failure: the entry takes the new symbol with nothing read into it, and the
        // translation goes on.
        gen__log_write_severity("ERROR", "@$@#tav_exci@$@#GENERAL@$@#1106@$@#could not find aperture - %s",
                                d.fname.c_str());
      } else {
        d.translating = true;
        int s = exci_translate_img_file(job, sym_ent, path, 0);
        // Cleared before the status is tested, so that the mark does not outlast a failed
        // translation. sym is stored only after a good one.
        exci_state.dcodes[dcode].translating = false;
        GEN_TRY(s);
      }
      exci_state.dcodes[dcode].sym = sym_lyr;
    }
  }
  const exci_dcode_struc &e = exci_state.dcodes[dcode];
  *sym_type = e.sym_type;
  *sym = e.sym;
  *polarity = e.polarity;
  return 0;
}

extern "C" {

// A file entry is judged by the folder it lies in. Unless both kinds of file are there, the entry
// stays as it came. Only a folder entry is made visible, so a set shows as one item and not once
// more for each file in it.
int tav__exci_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  GEN_CHECK(GEN_PTR_OK(inp) && num_inp >= 1 && entry_num >= 0 && entry_num < num_inp, EXCI_ERR_INTERNAL);
  tav_inp_struc *e = &inp[entry_num];
  std::string dir = e->lib.path;
  if (!e->lib.is_dir) {
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return 0;
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
  bool img = false, apt = false;
  GEN_TRY(folder_holds_image_set(inp, num_inp, entry_num, dir, &img, &apt));
  if (img && apt) {
    e->user.identify = 1;
    e->user.format = TAV_FORMAT_EXCI;
    e->user.visible = e->lib.is_dir ? 1 : 0;
  }
  return 0;
} GEN_CATCH(EXCI_ERR_INTERNAL, EXCI_ERR_INTERNAL)

int tav__exci_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_exci, EXCI_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *e = &inp[entry_num];
  GEN_CHECK(dml_id_ok(jobid, DML_ENT_TYPE_JOB), EXCI_ERR_INTERNAL);
  int is_lib = 0;
  dml_prop_struc p[] = {{"is_lib", &is_lib}};
  GEN_TRY(dml__data_getv(jobid, p, 1));
  GEN_CHECK(is_lib == 0, EXCI_ERR_INTERNAL);

  exci_state.job_path = e->lib.path;
  exci_free_dcodes();
  exci_state.stps.clear();
  exci_state.last_ent = exci_state.last_lyrid = -1;
  for (auto &n : exci_state.lyr_nums) n = exci_lyr_num_struc{};
  // Taken before the aperture file is read, because its rectangles already make symbols. Whatever
  // is in the job later and not in this set is what a roll-back closes.
  std::set<int> symbols_before = job_symbols(jobid);

  int s = exci_read_apt_file(jobid, 0, exci_state.job_path.c_str());
  if (s) {
    for (int id : job_symbols(jobid))   // rectangles made for the aperture lines
      if (!symbols_before.count(id)) dml__data_close(id);
    exci_free_dcodes();
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  s = exci_add_matrix_layers(jobid);
  if (s == 0) s = exci_add_steps(jobid, exci_state.job_path);
  if (s) {
    exci_rollback(jobid, symbols_before);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }

  int stop = 0;
  exci_state.stop = &stop;
  gen__com_progress_display_enable(1);
  gen__com_progress_frame_open("@$@#tav_exci@$@#GENERAL@$@#1990@$@#Excellon .Img Translation ...",
                               static_cast<int>(exci_state.stps.size()), __FILE__, __LINE__, &stop);
  for (size_t i = 0; i < exci_state.stps.size() && s == 0 && !stop; i++) {
    const exci_stp_struc &st = exci_state.stps[i];
    char title[600];
    std::snprintf(title, sizeof title, "File - %s", st.fs_name.c_str());
    gen__com_progress_step_open(title, 1, 0, __FILE__, __LINE__, &stop);
    if (!stop) s = exci_translate_img_file(jobid, st.stpid, exci_state.job_path + "/" + st.file_name, 1);
    gen__com_progress_step_close();
  }
  if (s == 0 && !stop) {
    // A stop asked for during the last file is seen here.
    gen__com_progress_step_open("", 0, 0, __FILE__, __LINE__, &stop);
    gen__com_progress_step_close();
  }
  gen__com_progress_frame_close();
  // The flag is a local of this call, so the pointer to it must not stay behind.
  exci_state.stop = nullptr;
  // An error goes before a stop: with both, the status is returned and *break_p is left alone. A
  // stop by itself sets *break_p and returns 0.
  if (s || stop) {
    exci_rollback(jobid, symbols_before);
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
    *break_p = 1;
    return 0;
  }
  s = exci_cleanup_matrix(jobid, 0);
  exci_free_dcodes();
  return s;
} GEN_CATCH(EXCI_ERR_INTERNAL, EXCI_ERR_INTERNAL)

} // extern "C"
