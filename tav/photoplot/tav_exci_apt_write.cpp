// "Excellon .Img" writer, the apertures: the table out_syms indexed by
// D-code (seeded from a default aperture file, filled by a first pass and
// while records are written), aperture names and the get_apers hook, the
// sub-image files and the aperture file <job>.apt. Records and layer
// numbers are in tav_exci_write.cpp.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "photoplot/tav_exci_out.h"

namespace {

// Decides which D-code stands for each symbol of the output and writes the files that explain
// those codes. Everything meets in exci_out.syms, whose index is the D-code. exci_collect_symbols
// must run first: it seeds the table from a default aperture file and reserves the codes that
// features ask for. exci_get_out_sym_index then answers for single records and adds entries where
// none fits. exci_run_get_apers_hook gives the entries their names, which exci_write_symbol_imgs
// and exci_write_apt_file need.
const char *const out_sym_opts[] = {"none", "orig", "out_flag", "dcode"};
// Indexed by the entry's orient in quarter turns; exci_run_get_apers_hook checks the range 0 to 3
// before using it.
const char *const exci_rot_words[] = {"0", "90", "180", "270"};
constexpr size_t kGrow = 50;
constexpr size_t kHookNameLine = 511;
constexpr size_t kNameMax = 64;

// Packs the identity of a symbol into one map key: mirror in bit 0, orient in bits 1 to 3, type in
// bits 4 and 5, sym from bit 8 up. Sym 5, type 2, orient 3, mirrored gives 1280 + 32 + 6 + 1 =
// 1319. The step through uint32_t keeps a negative sym from spreading into the upper bits.
uint64_t sym_key(int sym_type, int sym, int orient, int mirror) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(sym)) << 8) | (static_cast<uint64_t>(sym_type & 3) << 4) |
         (static_cast<uint64_t>(orient & 7) << 1) | static_cast<uint64_t>(mirror & 1);
}

// For these two types sym is the size itself, and callers set orient and mirror to 0 so that a
// turned pad does not take a second D-code.
bool plain(int sym_type) { return sym_type == DML_F_SYM_ROUND || sym_type == DML_F_SYM_SQUARE; }

// The standard shape of a library symbol, asked once per symbol (type -1: none).
const dml_fsymlib_struc &lib_shape(int sym) {
  auto it = exci_out.lib_shapes.find(sym);
  if (it != exci_out.lib_shapes.end()) return it->second;
  dml_fsymlib_struc d{};
  int found = 0;
  // A failed lookup is stored as well, with type -1, so the library is not asked again for that
  // symbol until exci_free_out_syms empties the cache.
  if (dml__fsymlib_sym2struc(sym, &found, &d) != 0 || !found) d.type = -1;
  return exci_out.lib_shapes.emplace(sym, d).first->second;
}

// Side of a library symbol that is a square-shaped standard rectangle, else -1.
int square_rect_side(int sym_type, int sym) {
  if (sym_type != DML_F_SYM_LIB) return -1;
  const dml_fsymlib_struc &d = lib_shape(sym);
  return d.type == DML_FSYMLIB_TYPE_RECT && d.p[0] == d.p[1] ? d.p[0] : -1;
}

bool exci_out_sym_matches(int sym_type, int sym, int orient, int mirror, const exci_out_sym_struc &e) {
  if (!e.has_sym()) return false;
  if (plain(sym_type)) orient = mirror = 0;
  if (e.sym_type == sym_type && e.sym == sym && e.orient == orient && e.mirror == mirror) return true;
  // An entry for a plain square also serves a library rectangle with equal sides, whatever its
  // orient or mirror. The reverse does not hold: a plain square does not match an entry made for a
  // library rectangle.
  return e.sym_type == DML_F_SYM_SQUARE && e.sym == square_rect_side(sym_type, sym);
}

std::string symbol_name(int sym_type, int sym) {
  char name[DML_NAME_LEN + 1] = "";
  dml__fsym_fsym2name(name, 0, sym_type, sym);
  return name;
}

std::string mils(int size) {
  char text[48] = "";
  dml__data_pixels2str(size, 0, 1, 0, text);
  return text;
}

std::string last_component(const std::string &p) {
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Sets the identity and the symbol's name but leaves type and out_name alone; the caller decides
// the type.
void store(exci_out_sym_struc &e, int sym_type, int sym, int orient, int mirror) {
  e.sym_type = sym_type;
  e.sym = sym;
  e.orient = orient;
  e.mirror = mirror;
  e.name = symbol_name(sym_type, sym);
}

// Tells through ok whether a feature may use dcode. Only codes taken from the default file can
// refuse: a code beyond the table or of another type passes here, and clashes between features are
// handled by exci_register_out_sym and exci_get_out_sym_index.
int exci_check_out_flag_sym(int sym_type, int sym, int orient, int mirror, int dcode, bool *ok) {
  GEN_CHECK(dcode >= 1, EXCI_ERR_INTERNAL);
  *ok = true;
  if (static_cast<size_t>(dcode) >= exci_out.syms.size() || exci_out.syms[dcode].type != EXCI_OUT_ORIG) return 0;
  const exci_out_sym_struc &e = exci_out.syms[dcode];
  if (e.has_sym()) {
    *ok = exci_out_sym_matches(sym_type, sym, orient, mirror, e);
    return 0;
  }
  // A sub-image of the default file: the symbol's own sub-image name must be it.
  *ok = false;
  // Round and square symbols do not become sub-images, so they cannot be what a default-file image
  // line means.
  if (plain(sym_type)) return 0;
  std::string name;
  bool special = false;
  GEN_TRY(exci_make_aper_name(sym_type, sym, orient, mirror, &name, &special));
  *ok = special && gen__str_cmp_nc(name.c_str(), last_component(e.orig_dcode.fname).c_str()) == 0;
  return 0;
}

// Reserves dcode for a symbol, with a fixed precedence: a default-file entry keeps its type and
// any symbol it has, an output flag beats a feature's own D-code, and within one rank the later
// symbol replaces the earlier. If code 12 was reserved by D-code for one symbol and then by flag
// for another, the entry ends up as the flag's.
int exci_register_out_sym(int sym_type, int sym, int orient, int mirror, int dcode, int type) {
  GEN_CHECK(dcode >= 0 && (type == EXCI_OUT_FLAG || type == EXCI_OUT_DCODE), EXCI_ERR_INTERNAL);
  if (plain(sym_type)) orient = mirror = 0;
  // Grows past the requested code to avoid a resize for every new one: code 120 makes 170 entries.
  // The reference below is taken afterwards because a resize moves the entries.
  if (static_cast<size_t>(dcode) >= exci_out.syms.size()) exci_out.syms.resize(static_cast<size_t>(dcode) + kGrow);
  exci_out_sym_struc &e = exci_out.syms[dcode];
  switch (e.type) {
    case EXCI_OUT_WRITTEN:
    case EXCI_OUT_DCODE: e.type = type; break;
    case EXCI_OUT_ORIG: break;
    case EXCI_OUT_FLAG:
      if (type == EXCI_OUT_DCODE) return 0;
      break;
    default: GEN_CHECK(e.type >= EXCI_OUT_WRITTEN && e.type <= EXCI_OUT_DCODE, EXCI_ERR_INTERNAL);
  }
  // A default-file sub-image line may arrive here without a symbol; it then gets this one, after
  // exci_check_out_flag_sym has compared the names.
  if (e.has_sym()) {
    if (exci_out_sym_matches(sym_type, sym, orient, mirror, e)) return 0;
    GEN_CHECK(e.type != EXCI_OUT_ORIG, EXCI_ERR_INTERNAL);
  }
  store(e, sym_type, sym, orient, mirror);
  return 0;
}

struct first_pass_struc {
  std::string layer;
};

// Looks at lines, pads and arcs only and reserves the code a feature asks for. A positive output
// flag wins over the feature's D-code. Orientation and mirror are read for pads alone; the others
// register with 0.
int exci_first_pass_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  unsigned type = f->flags.type;
  if (type != DML_F_TYPE_LINE && type != DML_F_TYPE_PAD && type != DML_F_TYPE_ARC) return 0;
  int out_flag = -1;
  if (f->flags.has_attr && f->ind >= 0) GEN_TRY(dml__fatr_f_out_flag_val(lyr, f->ind, &out_flag));
  int dcode = static_cast<int>(f->flags.dcode);
  if (out_flag <= 0 && dcode == 0) return 0;
  int orient = 0, mirror = 0;
  if (type == DML_F_TYPE_PAD) {
    GEN_TRY(exci_pad_orient(lyr, f, &orient));
    mirror = f->flags.mirror;
  }
  int sym_type = f->flags.sym_type;
  bool ok = false;
  if (out_flag > 0) {
    GEN_TRY(exci_check_out_flag_sym(sym_type, f->sym, orient, mirror, out_flag, &ok));
    if (!ok) {
      auto *fp = static_cast<first_pass_struc *>(udata);
      gen__err_ext(EXCI_ERR_OUT_FLAG, GEN_MSG("tav_exci", 2762, "Layer=%s,Index=%d,Out_flag=%d"), fp->layer.c_str(),
                   f->ind + 1, out_flag);
      return EXCI_ERR_OUT_FLAG;
    }
    return exci_register_out_sym(sym_type, f->sym, orient, mirror, out_flag, EXCI_OUT_FLAG);
  }
  GEN_TRY(exci_check_out_flag_sym(sym_type, f->sym, orient, mirror, dcode, &ok));
  // A D-code that the default file uses for something else is no error, unlike an output flag: the
  // feature is passed over and gets another code when its record is written.
  return ok ? exci_register_out_sym(sym_type, f->sym, orient, mirror, dcode, EXCI_OUT_DCODE) : 0;
}

int exci_first_pass_layer(const tav_out_params_struc *out, int index) {
  // The length is bounded by the array because the name may fill it without a NUL.
  std::string name(out->lyrs[index].name, strnlen(out->lyrs[index].name, sizeof out->lyrs[index].name));
  int lyr = -1;
  GEN_TRY(exci_output_layer(index, &lyr));
  dml_ftravel_struc prm;
  mat_trans_struc t;
  // Fills prm, so the callback and its data are set afterwards. fp lives on the stack, which
  // suffices because the traversal ends before this function returns.
  GEN_TRY(exci_trav_params(index, true, &prm, &t));
  first_pass_struc fp{name};
  prm.callback = exci_first_pass_feature_cb;
  prm.udata = &fp;
  return dml__ftravel(lyr, &prm, &t);
}

// The default aperture file: <job dir>/user/excimg.apt, else the file that
// HALVERN_APT_DIR names; "" for none.
std::string default_apt_file(int *line) {
  char dir[DML_PATH_LEN + 1] = "";
  dml_prop_struc p[] = {{"dir_path", dir}};
  if (dml__data_getv(exci_out.job, p, 1) == 0 && *dir) {
    std::string path = std::string(dir) + "/user/excimg.apt";
    if (gen__fs_file_type(path.c_str()) == 1) {
      *line = 2583;
      return path;
    }
  }
  const char *env = gen__cfg_getenv("HALVERN_APT_DIR");
  if (env && *env && std::strlen(env) <= 512 && gen__fs_file_type(env) == 1) {
    *line = 2592;
    return env;
  }
  return "";
}

// The sub-image entries in table order.
std::vector<size_t> sub_images() {
  std::vector<size_t> list;
  for (size_t i = 0; i < exci_out.syms.size(); i++)
    if (exci_out.syms[i].out_special) list.push_back(i);
  return list;
}

struct symbol_img_struc {
  std::string name;
  exci_file_struc *file;
};

int exci_symbol_feature_cb(dml_feat_struc *f, const mat_trans_struc *, int lyr, void *udata) {
  auto *s = static_cast<symbol_img_struc *>(udata);
  if (f->flags.polarity) {
    gen__err_ext(EXCI_ERR_INTERNAL, "symbol %s holds a negative feature: a sub-image is positive only",
                 s->name.c_str());
    GEN_CHECK(!f->flags.polarity, EXCI_ERR_INTERNAL);
  }
  return exci_write_feature(lyr, f, 1, *s->file);
}

int exci_write_symbol_img(size_t index) {
  const tav_out_params_struc *out = exci_out.out;
  exci_file_struc file;
  GEN_TRY(file.open(exci_out.syms[index].out_name, "", GEN_MSG("tav_exci", 3600, "Path : %s")));
  // Valid only up to the traversal: writing features can add entries and so move the vector. That
  // is why the name is copied into s and e is not used after dml__ftravel.
  const exci_out_sym_struc &e = exci_out.syms[index];
  mat_trans_struc t{};
  t.rot = e.orient & 3;
  t.mirror = e.mirror;
  dml_ftravel_struc prm{};
  prm.break_text = 1;
  prm.trav_flag = out->trav_flag;
  prm.surface_fill = out->surface_fill;
  prm.fill_value = out->fill_value;
  prm.square_fill_value = prm.round_fill_value = out->fill_value;
  prm.square_limit = prm.round_limit = 2147483647;
  symbol_img_struc s{e.name, &file};
  // Names the symbol for as long as its features are being written and is cleared once the
  // traversal succeeds.
  exci_out.where = "symbol " + e.name;
  prm.callback = exci_symbol_feature_cb;
  prm.udata = &s;
  GEN_TRY(dml__ftravel(e.sym, &prm, &t));
  exci_out.where.clear();
  GEN_TRY(file.flush());
  return tav_writer_close(*exci_out.w, &file.fp, true);
}

} // namespace

// Starts from an empty table, borrows the reader's exci_read_apt_file to load the default
// apertures, copies them over and then frees the reader's D-code table again. After that the first
// pass over the layers reserves the requested codes, so that exci_get_out_sym_index will not hand
// them to other symbols.
int exci_collect_symbols(const tav_out_params_struc *out) {
  exci_free_out_syms();
  exci_free_dcodes();
  int line = 0;
  std::string apt = default_apt_file(&line);
  if (!apt.empty()) {
    if (line == 2583)
      gen__log_write_severity("NONE", GEN_MSG("tav_exci", 2583, "Reading apertures file - %s\n"), apt.c_str());
    else
      gen__log_write_severity("NONE", GEN_MSG("tav_exci", 2592, "Reading apertures file - %s\n"), apt.c_str());
    int status = exci_read_apt_file(exci_out.job, 1, apt.c_str());
    if (status) {
      exci_free_dcodes();
      return status;
    }
    exci_out.syms.resize(static_cast<size_t>(exci_state.num_used_dcodes));
    for (auto &d : exci_state.dcodes) {
      if (d.first < 0) continue;
      // The initial size is a count, not the highest code, so a larger code still has to extend
      // the table.
      if (static_cast<size_t>(d.first) >= exci_out.syms.size()) exci_out.syms.resize(static_cast<size_t>(d.first) + 1);
      exci_out_sym_struc &e = exci_out.syms[static_cast<size_t>(d.first)];
      e.type = EXCI_OUT_ORIG;
      e.has_orig = true;
      e.orig_dcode = d.second;
      // An entry whose symbol is unknown keeps only its original line, and later matches go by its
      // file name.
      if (d.second.sym >= 0) store(e, d.second.sym_type, d.second.sym, 0, 0);
    }
    exci_free_dcodes();
  }
  tav_writer_struc &w = *exci_out.w;
  GEN_TRY(tav_writer_frame(w, gen__nls_nlst(GEN_MSG("tav_exci", 2558, "Translating - first pass ...")),
                           out->num_lyrs));
  for (int i = 0; i < out->num_lyrs; i++) {
    std::string name(out->lyrs[i].name, strnlen(out->lyrs[i].name, sizeof out->lyrs[i].name));
    char title[200];
    std::snprintf(title, sizeof title, gen__nls_nlst(GEN_MSG("tav_exci", 2291, "Layer - %s")), name.c_str());
    GEN_TRY(tav_writer_step(w, title, 1));
    GEN_TRY(exci_first_pass_layer(out, i));
    tav_writer_step_close();
    if (w.stop) return w.err_stop;
  }
  tav_writer_frame_close();
  exci_out.last_sym = -1;
  // The search for free entries begins at 1, which keeps D-code 0 from being given out.
  exci_out.free_from = 1;
  return 0;
}

// Finds the D-code for one record, trying in turn the output flag, the feature's own D-code, the
// entry used last, the written entries and finally a new one. A flag must have been registered by
// the first pass.
int exci_get_out_sym_index(int sym_type, int sym, int orient, int mirror, int dcode, int out_flag, int *index) {
  std::vector<exci_out_sym_struc> &syms = exci_out.syms;
  if (plain(sym_type)) orient = mirror = 0;
  if (out_flag >= 1) {
    GEN_CHECK(static_cast<size_t>(out_flag) < syms.size() && syms[out_flag].has_sym(), EXCI_ERR_INTERNAL);
    GEN_CHECK(syms[out_flag].type == EXCI_OUT_ORIG || syms[out_flag].type == EXCI_OUT_FLAG, EXCI_ERR_INTERNAL);
    // Two symbols under one flag get through the first pass, where the later replaces the earlier;
    // the record of the replaced symbol is stopped here.
    if (!exci_out_sym_matches(sym_type, sym, orient, mirror, syms[out_flag])) {
      gen__err_ext(EXCI_ERR_OUT_FLAG, GEN_MSG("tav_exci", 3002, "Out_flag = %d"), out_flag);
      return EXCI_ERR_OUT_FLAG;
    }
    *index = out_flag;
    return 0;
  }
  if (dcode >= 1 && static_cast<size_t>(dcode) < syms.size()) {
    const exci_out_sym_struc &e = syms[dcode];
    // An entry reserved by a flag is not shared with a feature that merely carries the same
    // D-code.
    if (e.has_sym() && e.type != EXCI_OUT_FLAG && exci_out_sym_matches(sym_type, sym, orient, mirror, e)) {
      *index = dcode;
      return 0;
    }
  }
  // exci_find_out_sym: the entry found last, then the lowest written entry
  // of the symbol (a square-shaped rectangle also takes a square's).
  int last = exci_out.last_sym;
  // A shortcut for runs of one symbol. Only written entries qualify, so reserved codes and
  // default-file codes are not reused by features that did not ask for them.
  if (last > 0 && syms[last].type == EXCI_OUT_WRITTEN && exci_out_sym_matches(sym_type, sym, orient, mirror, syms[last])) {
    *index = last;
    return 0;
  }
  int found = -1;
  auto it = exci_out.written.find(sym_key(sym_type, sym, orient, mirror));
  if (it != exci_out.written.end()) found = it->second;
  int side = square_rect_side(sym_type, sym);
  if (side >= 0) {
    auto sq = exci_out.written.find(sym_key(DML_F_SYM_SQUARE, side, 0, 0));
    // When both the rectangle itself and a square of its side have entries, the lower D-code wins.
    if (sq != exci_out.written.end() && (found < 0 || sq->second < found)) found = sq->second;
  }
  if (found < 0) {
    // exci_fill_out_sym: the first free written entry from 1 on, else 50 more.
    size_t i = exci_out.free_from;
    while (i < syms.size() && (syms[i].type != EXCI_OUT_WRITTEN || syms[i].has_sym())) i++;
    if (i >= syms.size()) {
      // With 30 entries all taken, the new one gets index 30 and the table grows to 80; an empty
      // table starts at 1.
      i = syms.size() < 1 ? 1 : syms.size();
      syms.resize(i + kGrow);
    }
    exci_out.free_from = i + 1;
    exci_out_sym_struc &e = syms[i];
    e.type = EXCI_OUT_WRITTEN;
    store(e, sym_type, sym, orient, mirror);
    found = static_cast<int>(i);
    exci_out.written.emplace(sym_key(sym_type, sym, orient, mirror), found);
  }
  exci_out.last_sym = found;
  *index = found;
  return 0;
}

// Derives the name an entry has in the aperture file, or only out_special when name is null.
// Round, square and standard rectangle symbols are described by their sizes; other library symbols
// need an image file of their own.
int exci_make_aper_name(int sym_type, int sym, int orient, int mirror, std::string *name, bool *out_special) {
  *out_special = false;
  switch (sym_type) {
    case DML_F_SYM_ROUND:
      if (name) *name = exci_apt_round_name(mils(sym).c_str());
      return 0;
    case DML_F_SYM_SQUARE:
      if (name) *name = exci_apt_rect_name(mils(sym).c_str(), mils(sym).c_str());
      return 0;
    case DML_F_SYM_LIB: {
      const dml_fsymlib_struc &d = lib_shape(sym);
      if (d.type == DML_FSYMLIB_TYPE_RECT) {
        int w = d.p[0], h = d.p[1];
        // An odd number of quarter turns exchanges the sides, so 20 by 60 at orient 1 is named as
        // 60 by 20. Mirroring does not change a rectangle.
        if (orient & 1) std::swap(w, h);
        if (name) *name = exci_apt_rect_name(mils(w).c_str(), mils(h).c_str());
        return 0;
      }
      *out_special = true;
      if (!name) return 0;
      std::string base = symbol_name(sym_type, sym);
      // Strips ".img" and a leading "e." so that the suffix is not doubled: "e.pad1.img" becomes
      // "pad1.img", and the same symbol at orient 1 and mirrored becomes "pad1-1y.img". The suffix
      // keeps turned versions in separate files.
      if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".img") == 0) base.resize(base.size() - 4);
      if (base.size() > 2 && base.compare(0, 2, "e.") == 0) base = base.substr(2);
      if (orient == 0 && mirror == 0) *name = base + ".img";
      else *name = base + "-" + std::to_string(orient) + (mirror ? "y" : "n") + ".img";
      return 0;
    }
    default: GEN_CHECK(sym_type >= DML_F_SYM_ROUND && sym_type <= DML_F_SYM_LIB, EXCI_ERR_INTERNAL);
  }
  return 0;
}

// Names the entries that have a symbol but no name yet, so a repeated call leaves earlier names
// alone. Then, if run_hook is set and the hook exists, the hook may rename the sub-images. With
// run_hook false only the first half takes effect.
int exci_run_get_apers_hook(bool run_hook) {
  std::vector<exci_out_sym_struc> &syms = exci_out.syms;
  if (syms.empty()) return 0;   // nothing was written: nothing to name
  std::string hook;
  int exists = 0;
  GEN_TRY(exci_hook_path("hooks/excimg/get_apers", hook, &exists));
  std::set<std::string> files;   // sub-image file names given so far
  // Names from an earlier call count as taken too, otherwise a new entry could claim the file of
  // an old one.
  for (const auto &e : syms)
    if (e.out_special) files.insert(e.out_name);
  for (size_t i = 0; i < syms.size(); i++) {
    exci_out_sym_struc &e = syms[i];
    if (!e.has_sym() || !e.out_name.empty()) continue;
    GEN_TRY(exci_make_aper_name(e.sym_type, e.sym, e.orient, e.mirror, &e.out_name, &e.out_special));
    if (!e.out_special) continue;
    if (e.type == EXCI_OUT_ORIG && !e.orig_dcode.fname.empty()) {
      // A default-file sub-image keeps the file name of its copied line (the
      // symbol's name matched it without regard to case).
      e.out_name = last_component(e.orig_dcode.fname);
    } else if (files.count(e.out_name)) {
      // Two symbols of one name ("e.pad1.img" and "pad1"): the later one's
      // file is told apart by its D-code, never written over the other.
      e.out_name = e.out_name.substr(0, e.out_name.size() - 4) + "_" + std::to_string(i) + ".img";
    }
    files.insert(e.out_name);
  }
  if (!run_hook || !exists) return 0;
  exci_hook_dir dir;
  GEN_TRY(dir.make());
  std::string input = dir.path + "/apers", answer = dir.path + "/names";
  std::vector<size_t> list = sub_images();
  std::string text;
  for (size_t i : list) {
    const exci_out_sym_struc &e = syms[i];
    GEN_CHECK(e.type >= EXCI_OUT_WRITTEN && e.type <= EXCI_OUT_DCODE, EXCI_ERR_INTERNAL);
    GEN_CHECK(e.orient >= 0 && e.orient <= 3, EXCI_ERR_INTERNAL);
    // One line per sub-image, for example "pad1 90 no dcode": symbol name, rotation, mirrored or
    // not, and where the D-code came from.
    text += e.name + " " + exci_rot_words[e.orient] + " " + (e.mirror ? "yes" : "no") + " " + out_sym_opts[e.type] +
            "\n";
  }
  FILE *fp = std::fopen(input.c_str(), "w");
  if (!fp || std::fwrite(text.data(), 1, text.size(), fp) != text.size() || std::fclose(fp) != 0) {
    if (fp) std::fclose(fp);
    gen__err_ext(EXCI_ERR_OPEN, GEN_MSG("tav_exci", 3478, "Path : %s"), input.c_str());
    return EXCI_ERR_OPEN;
  }
  GEN_TRY(exci_run_hook(hook, {input, answer, exci_out.job_name, exci_out.step_name}));
  std::remove(input.c_str());
  // A hook that leaves no answer file accepts the names made above.
  if (gen__fs_file_type(answer.c_str()) == 0) return 0;
  std::vector<std::string> names;
  int opened = 0;
  int status = exci_hook_lines(answer, kHookNameLine, names, &opened);
  if (status && !opened) {
    gen__err_ext(EXCI_ERR_OPEN, GEN_MSG("tav_exci", 3511, "Path : %s"), answer.c_str());
    return EXCI_ERR_OPEN;
  }
  GEN_TRY(status);
  // Lines are matched by position alone, so a differing count would give names to the wrong
  // symbols.
  if (names.size() != list.size()) {
    gen__err_ext(EXCI_ERR_HOOK_APERS, GEN_MSG("tav_exci", 3545, "Actual num = %d, Hook num = %d"),
                 static_cast<int>(list.size()), static_cast<int>(names.size()));
    return EXCI_ERR_HOOK_APERS;
  }
  for (size_t k = 0; k < list.size(); k++) {
    std::string n = names[k].substr(0, kNameMax);
    syms[list[k]].out_name = n;
  }
  return 0;
}

// Walks by index and reads the size anew on each round, because exci_write_symbol_img can enlarge
// the vector. The first failure ends the loop.
int exci_write_symbol_imgs() {
  // Entries added while a file is written are reached too (they are not
  // named yet, so they get no file of their own).
  for (size_t i = 0; i < exci_out.syms.size(); i++) {
    if (exci_out.syms[i].out_special) GEN_TRY(exci_write_symbol_img(i));
  }
  return 0;
}

int exci_write_apt_file() {
  tav_writer_struc &w = *exci_out.w;
  exci_file_struc file;
  GEN_TRY(file.open(exci_out.job_name, ".apt", GEN_MSG("tav_exci", 3260, "Path : %s")));
  file.buf = exci_apt_header;
  // The index is the D-code, so the lines come out in rising order. Entries that have no symbol
  // and no default line are gaps in the table and write nothing.
  for (size_t i = 0; i < exci_out.syms.size(); i++) {
    const exci_out_sym_struc &e = exci_out.syms[i];
    // A default-file line stands as it was, unless the get_apers hook
    // renamed its sub-image file: the line then names the file written.
    bool renamed = e.type == EXCI_OUT_ORIG && e.out_special && !e.orig_dcode.fname.empty() &&
                   e.out_name != last_component(e.orig_dcode.fname);
    if (e.type == EXCI_OUT_ORIG && !renamed) file.buf += e.orig_dcode.orig + "\n";
    else if (e.has_sym()) file.buf += exci_apt_line(static_cast<int>(i), e.out_name, e.out_special);
  }
  GEN_TRY(file.flush());
  return tav_writer_close(w, &file.fp, true);
}

// The table goes together with what points into it: written and last_sym hold indices that would
// otherwise refer to entries no longer there.
void exci_free_out_syms() {
  exci_out.syms.clear();
  exci_out.written.clear();
  exci_out.lib_shapes.clear();
  exci_out.last_sym = -1;
  exci_out.free_from = 1;
}
