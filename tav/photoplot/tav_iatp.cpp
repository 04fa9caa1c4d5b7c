// The AutoPlot Gerber reader's entries for the input road: identification of
// the AutoPlot files of a folder (chain members and subfigure files hidden),
// the chain of NEXT= files, the translation of a chain into one layer and the
// frame of one file. Statements, surfaces and apertures are in the other
// tav_iatp files.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_iatp.h"
#include "readers/rd_frame.h"
#include "tav_formats.h"
#include "tav_inp_api.h"

// Identification reads the head of an entry's file and of its directory neighbours, then hides the
// files that another one names as successor or subfigure, so a chain is offered by its first file.
// Translation rebuilds the chain from the files themselves and runs them one after another into a
// single target layer. iatp_state carries the data between the steps: iatp_translate replaces it
// once, iatp_reset_state clears the per-file part before each file, and the apertures are freed
// after each file's statements.
iatp_state_struc iatp_state;
// Lies outside iatp_state, so replacing the whole state in iatp_translate leaves its value alone.
int iatp_apr_divisor = 0;

namespace {

// One AutoPlot file met by identification.
struct ident_rec {
  std::string path;
  std::string next_name;
  bool has_next = false;
  // Index into the caller's inp array, through which iatp_identify writes its marks back.
  int entry = -1;
};

// "/jobs/top.atp" gives "/jobs" here and "top.atp" in base_of; a path without a slash comes back
// whole from both.
std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}
std::string base_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_atp(int format) { return format == TAV_FORMAT_AUTO_PLOT; }

// The first bytes of a regular file, white space stripped; the three
// message numbers are those of the caller (identification or chain).
int read_head(const char *path, int msg_type, int msg_open, std::string *head) {
  head->clear();
  if (gen__fs_file_type(path) != 1) {
    if (msg_type == 1300)
      gen__err_ext(IATP_ERR_FILE, GEN_MSG("tav_iatp", 1300, "Illegal file type - %s"), path);
    else
      gen__err_ext(IATP_ERR_FILE, GEN_MSG("tav_iatp", 1700, "Illegal file type - %s"), path);
    return IATP_ERR_FILE;
  }
  FILE *fp = gen__fs_fopen(path, "r", __FILE__, __LINE__);
  if (!fp) {
    if (msg_open == 1307)
      gen__err_ext(IATP_ERR_FILE, GEN_MSG("tav_iatp", 1307, "unable to open file - %s"), path);
    else
      gen__err_ext(IATP_ERR_FILE, GEN_MSG("tav_iatp", 1707, "unable to open file - %s"), path);
    return IATP_ERR_FILE;
  }
  std::string buf(IATP_HEAD_BYTES, '\0');
  // The limit counts raw bytes, before white space is stripped, so a parameter block must end
  // within the file's first 8191 bytes to be found.
  size_t got = std::fread(buf.data(), 1, IATP_HEAD_BYTES, fp);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  // Without this cut, a 200-byte file would carry 7991 NUL characters behind its text.
  buf.resize(got);
  *head = iatp_strip_white(buf);
  return 0;
}

// Reads one file's parameter block for identification; *atp 1 when the
// file is AutoPlot (axy then rewritten from the block).
int identify_file(const char *path, tav_axy_struc *axy, ident_rec *rec, std::vector<std::string> *subf,
                  int *atp) {
  *atp = 0;
  iatp_debug(GEN_MSG("tav_iatp", 1291, "Identify AUTO PLOT, file: %s\n"), path);
  // A file that is not AutoPlot is no error: the status is 0 and *atp stays 0. This test needs no
  // access to the file.
  if (axy->char_fmt == OTHER_CHAR) return 0;
  std::string head;
  GEN_TRY(read_head(path, 1300, 1307, &head));
  if (head.empty()) return 0;
  iatp_param_block b;
  GEN_TRY(iatp_read_param_block(head, &b));
  if (!b.found) return 0;
  // The list is shared by all files of one identification. Duplicates are dropped by exact
  // spelling only; variants in case stay as separate entries, which does no harm because the later
  // match ignores case.
  for (const std::string &s : b.subf) {
    iatp_debug(GEN_MSG("tav_iatp", 1408, "SubFigure: %s\n"), s.c_str());
    bool known = false;
    for (const std::string &t : *subf) known = known || t == s;
    if (!known) subf->push_back(s);
  }
  *atp = 1;
  // Applied only once a block is found, so the number format of other files stays as it was.
  iatp_apply_param_block(b, axy);
  rec->path = path;
  if (!b.next.empty()) {
    rec->next_name = b.next;
    rec->has_next = true;
  }
  return 0;
}

// The chain from path: every file's path in order. A file met twice ends
// the chain with the chain-file message.
int build_chain(const char *path, std::vector<std::string> *chain) {
  chain->clear();
  iatp_state.dir_path = dir_of(path).substr(0, 499);
  char **list = nullptr;
  int count = 0;
  // A directory that cannot be listed is not fatal: names are then tried exactly as the NEXT= word
  // spells them.
  if (gen__fs_dir(iatp_state.dir_path.c_str(), "*", &list, &count, 0) != 0) {
    list = nullptr;
    count = 0;
  }
  struct list_guard {
    char **&l;
    int &n;
    // The guard holds references to the list and its count, so the list is freed on every return
    // below.
    ~list_guard() {
      if (l) gen__str_list_text_free(l, n);
    }
  } guard{list, count};
  std::set<std::string> seen;
  std::string cur = path;
  for (;;) {
    chain->push_back(cur);
    seen.insert(cur);
    std::string head;
    GEN_TRY(read_head(cur.c_str(), 1700, 1707, &head));
    std::string next;
    size_t par = head.find("PAR.");
    size_t eop = par == std::string::npos ? par : head.find("EOP.", par + 4);
    if (eop != std::string::npos) {
      // With "PAR.MODE=A;EOP.NEXT=B", "EOP." is at 11 and "NEXT=" at 15, so has is false and the
      // chain ends here.
      size_t at = head.find("NEXT=", par + 4);
      bool has = at != std::string::npos && at < eop;   // a NEXT= after "EOP." is no part of the block
      if (has && !iatp_file_name(head.data() + at + 5, head.data() + head.size(), 64, &next))
        return gen__log_internal("strlen(name) < 64", __FILE__, __LINE__, IATP_ERR_INTERNAL);
      if (!has) next = "-";
    } else {
      next = "-";
    }
    if (next == "-") return 0;
    std::string name = next;
    // The listing supplies the real spelling: NEXT=TOP2.ATP finds top2.atp where file names are
    // case-sensitive. The first match wins.
    for (int k = 0; k < count; k++)
      if (gen__str_cmp_nc(list[k], next.c_str()) == 0) {
        name = list[k];
        break;
      }
    std::string full = iatp_state.dir_path + "/" + name;
    // The seen test keeps the loop finite: if a names b and b names a, the second visit to a is
    // refused here instead of extending the chain forever.
    if (next.empty() || gen__fs_file_type(full.c_str()) != 1 || seen.count(full)) {
      gen__err_ext(IATP_ERR_SYNTAX, GEN_MSG("tav_iatp", 1769, "Can't read Auto Plot chain file - %s\n"),
                   full.c_str());
      return IATP_ERR_SYNTAX;
    }
    cur = full;
  }
}

// True for "1", or for yes, on and true in any case; an absent key is false. The lookup's own
// status goes out separately and the caller has to check it.
bool key_on(const char *key, int *status) {
  char value[64] = "";
  int found = 0;
  *status = gen__cfg_get(key, value, sizeof value, &found);
  return found && (std::strcmp(value, "1") == 0 || gen__str_cmp_nc(value, "yes") == 0 ||
                   gen__str_cmp_nc(value, "on") == 0 || gen__str_cmp_nc(value, "true") == 0);
}

} // namespace

// Leaves the apertures, dir_path, in_subf, break_p and bad_polygon alone. A bad polygon in one
// file therefore stays recorded for the rest of the chain.
void iatp_reset_state(const char *path) {
  iatp_state_struc &s = iatp_state;
  s.cur_x = s.cur_y = 0;
  s.mode = IATP_LINEAR;
  s.quadrant = 0;
  s.last_d = -1;
  s.cur_dcode = 0;
  s.end_seen = 0;
  s.polarity = 0;
  s.mirror = 0;
  s.rotate = 0;
  s.scale_x = s.scale_y = 1.0;
  s.offset_x = s.offset_y = 0;
  s.scale_cx = s.scale_cy = 0;
  s.apr_mode = 0;
  s.poly_open = 0;
  s.line = 0;
  s.line_base = 0;
  iatp_free_poly();
  s.contour_f_ind = -1;
  // With a null path the old name stays until iatp_translate_file sets the new one.
  if (path) s.cur_file = path;
}

// Does not reset position, modes or transform; iatp_translate calls iatp_reset_state before each
// call.
int iatp_translate_file(int layer, const char *path, const tav_axy_struc &axy) {
  iatp_state_struc &s = iatp_state;
  s.target_layer = s.layer = layer;
  s.axy = axy;
  s.cur_file = path;
  int st = 0;
  s.brk_diag_sqrs = key_on("tav_gbr_brk_diag_sqrs", &st);
  GEN_TRY(st);
  char value[64] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get("tav_gbr_diag_type", value, sizeof value, &found));
  s.diag_type = found && std::strcmp(value, "2") == 0 ? 2 : 1;
  s.ill_polygon = key_on("tav_autoplot_ill_polygon", &st);
  GEN_TRY(st);
  iatp_debug(GEN_MSG("tav_iatp", 2024, "Translate gerber file: %s\n"), path);
  if (gen__fs_file_type(path) != 1) {
    gen__err_ext(IATP_ERR_FILE, GEN_MSG("tav_iatp", 2028, "Illegal file type - %s"), path);
    return IATP_ERR_FILE;
  }
  int64_t size = gen__fs_file_size(path);
  FILE *fp = size >= 0 ? gen__fs_fopen(path, "r", __FILE__, __LINE__) : nullptr;
  if (!fp) {
    gen__err_ext(IATP_ERR_FILE, GEN_MSG("tav_iatp", 2036, "unable to open file - %s"), path);
    return IATP_ERR_FILE;
  }
  // The file's size and one byte, not cleared first: the read fills it.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
  if (!buf) {
    gen__fs_fclose(fp, __FILE__, __LINE__);
    return IATP_ERR_MEMORY;
  }
  size_t got = std::fread(buf.get(), 1, static_cast<size_t>(size), fp);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  if (got < static_cast<size_t>(size)) {
    gen__err_ext(IATP_ERR_INTERNAL, GEN_MSG("tav_iatp", 2050, "unable to read file - %s"), path);
    return IATP_ERR_INTERNAL;
  }
  // The terminator is not counted in got. An empty file passes too, with a one-byte buffer and
  // length 0.
  buf[got] = '\0';
  int rs = iatp_exec_statements(buf.get(), got);
  iatp_free_dcodes();
  // A surface still open at the end of the file is closed even after a failed statement; the
  // statement's status then takes precedence over the closing one.
  int cs = s.poly_open ? iatp_end_polygon() : 0;
  iatp_free_poly();
  return rs ? rs : cs;
}

extern "C" int iatp_identify(int, tav_inp_struc *inp, int num_inp, int entry_num) try {
  GEN_CHECK(GEN_PTR_OK(inp) && num_inp > 0 && entry_num >= 0 && entry_num < num_inp, IATP_ERR_INTERNAL);
  tav_inp_struc *e = &inp[entry_num];
  // Cleared first, so each early return below leaves the entry unidentified.
  e->user.identify = 0;
  if (e->lib.is_dir) return 0;
  std::vector<ident_rec> recs(1);
  std::vector<std::string> subf;
  recs[0].entry = entry_num;
  int atp = 0;
  GEN_TRY(identify_file(e->lib.path, &e->lib.axy, &recs[0], &subf, &atp));
  if (!atp) return 0;
  std::string dir = dir_of(e->lib.path);
  for (int k = 0; k < num_inp; k++) {
    tav_inp_struc &o = inp[k];
    if (k == entry_num || !std::strchr(o.lib.path, '/') || o.user.identify || o.lib.is_dir) continue;
    if (dir_of(o.lib.path) != dir) continue;
    // Entries after entry_num get their number format read here, while earlier ones use what their
    // entry already holds. A failure only skips that neighbour, whereas an error from
    // identify_file ends the whole call.
    if (k > entry_num && tav__axy_get_params(o.lib.path, 0, &o.lib.axy) != 0) continue;
    ident_rec r;
    r.entry = k;
    int ok = 0;
    GEN_TRY(identify_file(o.lib.path, &o.lib.axy, &r, &subf, &ok));
    if (ok) recs.push_back(r);
  }
  // Runs only after all heads are read, because a file may be named by any of the others. If a
  // names b, a gets visible 1 and b gets 0.
  for (const ident_rec &r : recs) {
    if (r.path.find('/') == std::string::npos) {
      gen__log_internal("strchr(path, '/')", __FILE__, __LINE__, IATP_ERR_INTERNAL);
      continue;
    }
    std::string name = base_of(r.path);
    bool named = false;
    for (const ident_rec &o : recs)
      named = named || (o.has_next && gen__str_cmp_nc(o.next_name.c_str(), name.c_str()) == 0);
    for (const std::string &s : subf) named = named || gen__str_cmp_nc(s.c_str(), name.c_str()) == 0;
    tav_inp_struc &o = inp[r.entry];
    o.user.visible = named ? 0 : 1;
    if (!named) iatp_debug(GEN_MSG("tav_iatp", 1219, "%s: visible\n"), name.c_str());
    // Hidden files are marked as well, so the neighbour loop of a later call passes over them.
    o.user.identify = 1;
    o.user.format = TAV_FORMAT_AUTO_PLOT;
  }
  return 0;
} GEN_CATCH(IATP_ERR_MEMORY, IATP_ERR_INTERNAL)

extern "C" int iatp_translate(int jobid, tav_inp_struc *inp, int num_inp, int entry_num, int *break_p) try {
  if (int s = rd::check_entry(inp, num_inp, entry_num, break_p, is_atp, IATP_ERR_INTERNAL, __FILE__, __LINE__))
    return s;
  tav_inp_struc *e = &inp[entry_num];
  iatp_free_dcodes();
  iatp_state = iatp_state_struc();
  *break_p = 0;
  GEN_TRY(dml__trans_break_arc_k_get());
  GEN_CHECK(dml_id_ok(e->layer.target, DML_ENT_TYPE_LYR), IATP_ERR_INTERNAL);
  // Each file of the chain starts from this copy, so a format change made in iatp_state.axy by one
  // file does not reach the next.
  tav_axy_struc axy = e->lib.axy;
  std::vector<std::string> chain;
  // The whole chain is resolved before anything is translated, so a missing member fails the call
  // before the first file's statements run.
  GEN_TRY(build_chain(e->lib.path, &chain));
  iatp_state.break_p = break_p;
  iatp_state.job = jobid;
  iatp_state.bad_polygon = 0;
  std::string title = std::string(gen__nls_nlst(GEN_MSG("tav_iatp", 1815, "Translating - "))) + base_of(e->lib.path);
  gen__com_progress_frame_open("Gerber Auto Plot ...", static_cast<int>(chain.size()), __FILE__, __LINE__, nullptr);
  struct frame_guard {
    // Closes the frame on every return, including an exception; the steps inside are closed by
    // hand on each path of the loop.
    ~frame_guard() { gen__com_progress_frame_close(); }
  } frame;
  gen__com_progress_title(title.substr(0, 199).c_str());
  for (const std::string &path : chain) {
    int stop = 0;
    gen__com_progress_step_open(base_of(path).c_str(), 1, 0, __FILE__, __LINE__, &stop);
    if (e->host_opt1) e->host_opt2 = 0;
    iatp_reset_state(nullptr);
    int s = iatp_translate_file(e->layer.target, path.c_str(), axy);
    if (s) {
      gen__com_progress_step_close();
      return s;
    }
    if (iatp_state.bad_polygon) e->udcode_flag = 1;
    gen__com_progress_step_close();
    // A stop requested when the step opened takes effect only after that file's translation has
    // returned. It ends the chain with status 0 and is reported through *break_p.
    if (stop || *break_p) {
      *break_p = 1;
      return 0;
    }
  }
  return 0;
} GEN_CATCH(IATP_ERR_MEMORY, IATP_ERR_INTERNAL)
