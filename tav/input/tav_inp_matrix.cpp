// Job matrix rows of the layers a translation creates: tav__inp_files2lst
// (file names and formats into row elements classified by the layer rules,
// in the board's stack order), its sort order, and the rows added before a
// translation into new layers. The rules themselves are tav_inp_rules.cpp's.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dml/dml.h"
#include "gen/gen.h"
#include "input/tav_inp_int.h"

namespace {

int inp_internal(const char *expr, int line) { return gen__log_internal(expr, __FILE__, line, INP_ERR_INTERNAL); }

// Types of the outer stack between copper and the outside, inside out.
const int kOuterOrder[] = {DML_LYR_SOLDER_MASK, DML_LYR_SILK_SCREEN, DML_LYR_SOLDER_PASTE, DML_LYR_CONDUCTIVE_PASTE};
// The same four types as kOuterOrder, as one bit mask. The two must stay in step:
// inp_cmp_lst_elems picks mask-like layers with this mask and then asks outer_position for their
// place.
const int kMaskLike = DML_LYR_SOLDER_MASK | DML_LYR_SILK_SCREEN | DML_LYR_SOLDER_PASTE | DML_LYR_CONDUCTIVE_PASTE;

// Compares whole values, not bits, so only a type that is exactly one of the four gets a position:
// solder mask 0, silk screen 1, solder paste 2, conductive paste 3. Copper, documents and the like
// give -1.
int outer_position(int type) {
  for (int i = 0; i < 4; i++)
    if (type == kOuterOrder[i]) return i;
  return -1;
}

int by_name(const inp_lst_work_struc &a, const inp_lst_work_struc &b) {
  return gen__str_strcmp(a.elem.u.lyr.name, b.elem.u.lyr.name);
}

// Row elements of names[i] (format formats[i]) in input order; index is i.
int classify(int jobid, const char *const *names, int num_names, const int *formats, unsigned char mode,
             std::vector<inp_lst_work_struc> *work) {
  GEN_TRY(inp_read_layer_rules(jobid));
  // Slots are filled in step with i, so the duplicate search below may look only at slots before
  // i.
  work->assign(num_names, inp_lst_work_struc{});
  int counter = 1;
  for (int i = 0; i < num_names; i++) {
    char name[200];
    gen__str_ncpy(name, names[i] ? names[i] : "", 199);
    int context = 0, type = 0, polarity = 0, side = 0, rank = -1;
    // name goes in as the file name and may come back as another layer name, which is why the code
    // below can still fall back on names[i].
    GEN_TRY(dml__lst_layer_rules_match(jobid, mode, formats[i], name, &context, &type, &polarity, &side, &rank));
    // With mode 0 names are left as matched, duplicates included; inp_add_matrix_rows relies on
    // that, since it replaces every name afterwards.
    if (mode && i > 0) {
      auto earlier = [&](const char *n) {
        for (int k = 0; k < i; k++)
          if (gen__str_cmp_nc((*work)[k].elem.u.lyr.name, n) == 0) return true;
        return false;
      };
      // A taken name falls back to the file name, and if that is taken too, to a numbered one.
      // Three inputs "a" that all match to "top" become "top", "a" and "geninp_1".
      if (earlier(name)) {
        if (earlier(names[i] ? names[i] : "")) std::snprintf(name, sizeof name, "geninp_%d", counter++);
        else gen__str_ncpy(name, names[i], 199);
      }
    }
    // The format outweighs the rules here: a drill-format file stays a drill or rout layer even
    // when its name matched, say, a copper rule. Context, side and rank are kept from the match.
    if (tav_format_is_nc(formats[i]) && !(type & (DML_LYR_DRILL | DML_LYR_ROUT))) type = DML_LYR_DRILL;
    inp_lst_work_struc &w = (*work)[i];
    w.elem.type = DML_LST_ROW;
    w.elem.row = -1;
    w.elem.u.lyr.context = context;
    w.elem.u.lyr.type = type;
    w.elem.u.lyr.polarity = polarity;
    w.elem.u.lyr.side = side;
    // Only logged; classification goes on and the copy below is bounded by DML_NAME_LEN.
    if (std::strlen(name) > DML_NAME_LEN) inp_internal("strlen(name) <= 64", __LINE__);
    gen__str_ncpy(w.elem.u.lyr.name, name, DML_NAME_LEN);
    // The comparator reads side and rank from the work record, not from the element. index must be
    // set before the sort, as it is the only way back from a sorted element to its input.
    w.side = side;
    w.rank = rank;
    w.index = i;
  }
  // Stable, so elements that compare equal keep their input order.
  std::stable_sort(work->begin(), work->end(), [](const inp_lst_work_struc &a, const inp_lst_work_struc &b) {
    return inp_cmp_lst_elems(&a, &b) < 0;
  });
  // Rows count from 1 in sorted order; this has to follow the sort, which moves whole records.
  for (size_t k = 0; k < work->size(); k++) (*work)[k].elem.row = static_cast<int>(k) + 1;
  return 0;
}

} // namespace

// Decides by the first key that differs: board before other contexts, drill and rout after
// everything else in their context, then top, layers on neither outer side, bottom. Swapping the
// arguments has to flip the sign, since std::stable_sort needs a consistent order.
int inp_cmp_lst_elems(const inp_lst_work_struc *e1, const inp_lst_work_struc *e2) {
  const lst_elem &a = e1->elem, &b = e2->elem;
  bool board1 = a.u.lyr.context & DML_CTX_BOARD, board2 = b.u.lyr.context & DML_CTX_BOARD;
  if (board1 != board2) return board1 ? -1 : 1;
  bool nc1 = a.u.lyr.type & (DML_LYR_DRILL | DML_LYR_ROUT), nc2 = b.u.lyr.type & (DML_LYR_DRILL | DML_LYR_ROUT);
  if (nc1 != nc2) return nc1 ? 1 : -1;
  if (nc1) return by_name(*e1, *e2);
  bool top1 = e1->side == DML_SIDE_TOP, top2 = e2->side == DML_SIDE_TOP;
  if (top1 != top2) return top1 ? -1 : 1;
  bool bot1 = e1->side == DML_SIDE_BOTTOM, bot2 = e2->side == DML_SIDE_BOTTOM;
  if (bot1 != bot2) return bot1 ? 1 : -1;
  // Layers on neither outer side: those with a rank come first, in ascending rank, and those
  // without (rank -1) follow by name.
  if (!top1 && !bot1) {
    bool ranked1 = e1->rank >= 0, ranked2 = e2->rank >= 0;
    if (ranked1 != ranked2) return ranked1 ? -1 : 1;
    if (ranked1) return e1->rank < e2->rank ? -1 : e1->rank > e2->rank ? 1 : 0;
    return by_name(*e1, *e2);
  }
  // Both on one outer side: the outside first on top, last on the bottom.
  int sign = top1 ? 1 : -1;
  int t1 = a.u.lyr.type, t2 = b.u.lyr.type;
  bool cu1 = t1 & DML_LYR_COPPER, cu2 = t2 & DML_LYR_COPPER;
  if (t1 == t2 || (cu1 && cu2)) return by_name(*e1, *e2);
  bool mask1 = t1 & kMaskLike, mask2 = t2 & kMaskLike;
  if (cu1 && mask2) return sign;
  if (mask1 && cu2) return -sign;
  // On top, solder mask (0) against silk screen (1) gives p1 < p2 and returns 1, so the mask comes
  // later, nearer the copper. On the bottom the sign turns and the mask comes first. A type
  // outside the outer stack has position -1 and lands on the copper's side of the mask-like
  // layers.
  if (mask1 || mask2) {
    int p1 = outer_position(t1), p2 = outer_position(t2);
    if (p2 >= 0 && p1 < p2) return sign;
    return -sign;
  }
  return by_name(*e1, *e2);
}

extern "C" int tav__inp_files2lst(int jobid, const char *const *names, int num_names, const int *formats,
                                  unsigned char mode, lst_elem **lst_elem_p) try {
  if (!(GEN_PTR_OK(names) && num_names > 0 && GEN_PTR_OK(formats) && GEN_PTR_OK(lst_elem_p)))
    return inp_internal("((ullong)(names) > 1000) && num_names > 0 && ((ullong)(formats) > 1000) && "
                        "((ullong)(lst_elem_p) > 1000)",
                        __LINE__);
  *lst_elem_p = nullptr;
  std::vector<inp_lst_work_struc> work;
  GEN_TRY(classify(jobid, names, num_names, formats, mode, &work));
  // The array has num_names elements in sorted order, not in the order of names, and belongs to
  // the caller once it is stored in *lst_elem_p. Until then that pointer stays null, so a failure
  // hands out nothing.
  auto *out = static_cast<lst_elem *>(gen__mem_calloc(num_names, sizeof(lst_elem), 1, __FILE__, __LINE__));
  if (!out) return inp_internal("(lst_elem) != ((void *)0)", __LINE__);
  for (int k = 0; k < num_names; k++) out[k] = work[k].elem;
  *lst_elem_p = out;
  return 0;
} GEN_CATCH(INP_ERR_INTERNAL, INP_ERR_INTERNAL)

int inp_add_matrix_rows(int jobid, int stpid, tav_inp_struc *inp, int num_inp) {
  GEN_CHECK(num_inp >= 0 && (num_inp == 0 || GEN_PTR_OK(inp)), INP_ERR_INTERNAL);
  if (stpid == -1) return 0;   // without a step no layer is made, so no row
  int lst = -1;
  dml_prop_struc lp[] = {{"job_lstid", &lst}};
  GEN_TRY(dml__data_getv(jobid, lp, 1));
  if (lst == -1) return 0;
  // Names of the matrix's layer rows, read once.
  std::unordered_set<std::string> rows;
  int num_rows = 0, num_cols = 0;
  GEN_TRY(dml__lst_get_rows_cols(lst, &num_rows, &num_cols));
  // Layer rows start at 1, and row 0 is not looked at. Rows of another type, such as empty ones,
  // carry no layer name to collect.
  for (int r = 1; r < num_rows; r++) {
    lst_elem row{};
    GEN_TRY(dml__lst_get_struc(lst, r, 0, &row));
    if (row.type == DML_LST_ROW) rows.insert(row.u.lyr.name);
  }
  std::vector<int> entries;
  std::vector<std::string> file_names;
  std::vector<int> formats;
  for (int i = 0; i < num_inp; i++) {
    tav_inp_struc &e = inp[i];
    if (!e.selected || !e.user.identify || !e.user.visible || !e.single_layer) continue;
    // Written into the caller's entry, so the derived name stays there after the call.
    if (!e.layer.name[0]) GEN_TRY(dml__data_get_valid_name(inp_file_name(e.lib.path), e.layer.name));
    int exists = 0, lyr = -1;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, e.layer.name, stpid, 0, &exists, &lyr));
    if (exists) {
      int temporary = 0;
      dml_prop_struc tp[] = {{"temporary", &temporary}};
      GEN_TRY(dml__data_getv(lyr, tp, 1));
      // A temporary layer stays out of the matrix.
      if (temporary) continue;
    }
    if (rows.count(e.layer.name)) continue;
    // entries, file_names and formats grow together, so position n in each of them speaks of the
    // same input; w.index is such a position, not an index into inp.
    entries.push_back(i);
    file_names.push_back(inp_file_name(e.lib.path));
    formats.push_back(e.user.format);
  }
  if (entries.empty()) return 0;
  // Runs over all entries that have a layer name, not just those collected above, but is reached
  // only when at least one row is to be added.
  for (int i = 0; i < num_inp; i++) {
    if (!inp[i].layer.name[0]) continue;
    int exists = 0, lyr = -1;
    GEN_TRY(dml__data_exists(DML_ENT_TYPE_LYR, inp[i].layer.name, stpid, 0, &exists, &lyr));
    if (exists) GEN_TRY(dml__data_set_ent_units(lyr, inp[i].lib.axy.units, 1));
  }
  // Taken only after file_names is complete: growing that vector can move its strings and leave
  // earlier c_str() pointers dangling.
  std::vector<const char *> names;
  for (const auto &n : file_names) names.push_back(n.c_str());
  std::vector<inp_lst_work_struc> work;
  GEN_TRY(classify(jobid, names.data(), static_cast<int>(names.size()), formats.data(), 0, &work));
  // Each element takes the layer name of the entry it was made for.
  for (inp_lst_work_struc &w : work) {
    const tav_inp_struc &e = inp[entries[w.index]];
    gen__str_ncpy(w.elem.u.lyr.name, e.layer.name, DML_NAME_LEN);
    // Done after classify has sorted, so the row keeps the place it got as a components layer.
    if (w.elem.u.lyr.type == DML_LYR_COMPONENTS) {
      w.elem.u.lyr.type = DML_LYR_DOCUMENT;
      w.elem.u.lyr.context = DML_CTX_MISC;
    }
  }
  for (inp_lst_work_struc &w : work) {
    // Catches names already in the matrix as well as names added earlier in this loop: two files
    // translated into one layer pass the check above, but only the first gets a row here.
    if (!rows.insert(w.elem.u.lyr.name).second) continue;
    if (w.elem.row == -1) GEN_TRY(dml__lst_add_row2(lst, &w.elem.row));
    else GEN_TRY(dml__lst_insert_row(lst, w.elem.row));
    // The row has to exist before its contents are set. Going through work in ascending row order
    // keeps new rows in place: inserting at 2 does not shift the one just put at 1.
    GEN_TRY(dml__lst_set(lst, &w.elem));
  }
  return 0;
}
