// Job matrix: row and column order, layers following rows in every step,
// lookups with patterns and masks, sides and drill spans from the stack,
// opening layers by row, and the layer rules matcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder.h"
#include "gen/gen.h"

namespace {
// EXPECT_EQ stands here because ASSERT_EQ needs a function that returns void. A failed lookup is
// reported and the test goes on with whatever lst then holds, -1 if it was not written.
int lst_of(int job) {
  int lst = -1;
  EXPECT_EQ(dml__lst_get_lstid(job, &lst), 0);
  return lst;
}
// Turns the matrix into names that can be compared in one go. A cell that is not a layer row
// becomes "-", so an empty row keeps its place in the comparison instead of vanishing.
std::vector<std::string> row_names(int lst) {
  std::vector<std::string> v;
  int rows = 0, cols = 0;
  dml__lst_get_rows_cols(lst, &rows, &cols);
  // The row count is one more than the rows there are, and row 0 with a column number addresses a
  // column, so the walk runs from 1 to rows - 1.
  for (int r = 1; r < rows; r++) {
    lst_elem e{};
    EXPECT_EQ(dml__lst_get_struc(lst, r, 0, &e), 0);
    // Each cell has to report its own position, which catches rows left with old numbers after an
    // insertion or a deletion.
    EXPECT_EQ(e.row, r);
    v.push_back(e.type == DML_LST_ROW ? e.u.lyr.name : "-");
  }
  return v;
}
} // namespace

TEST(DmlMatrix, RowsAndColumnsKeepOrderAndLayersFollowRows) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  int lst = lst_of(job);
  tavtest::add_row(job, "top", DML_CTX_BOARD, DML_LYR_SIGNAL);
  tavtest::add_row(job, "bottom", DML_CTX_BOARD, DML_LYR_SIGNAL);
  // The last argument asks for position 1, so top and bottom move from rows 1 and 2 to rows 2 and
  // 3.
  tavtest::add_row(job, "sm_top", DML_CTX_BOARD, DML_LYR_SOLDER_MASK, 0, 1);   // inserted first
  int empty = 0;
  ASSERT_EQ(dml__lst_add_row2(lst, &empty), 0);
  EXPECT_EQ(empty, 4);
  EXPECT_EQ(row_names(lst), (std::vector<std::string>{"sm_top", "top", "bottom", "-"}));
  int rows = 0, cols = 0;
  ASSERT_EQ(dml__lst_get_rows_cols(lst, &rows, &cols), 0);
  EXPECT_EQ(rows, 5);   // one more than the cells
  EXPECT_EQ(cols, 2);
  int n = 0;
  // A null pattern and -1 for type, context and side filter nothing, so this counts the layer rows
  // of the whole matrix.
  dml__lst_lyr_num(lst, nullptr, -1, -1, -1, &n);
  EXPECT_EQ(n, 3);      // the empty row is no layer

  // every step has the layers of the rows, also a step made later
  EXPECT_NE(tavtest::layer_of(pcb, "top"), 0);
  // No layer is made by hand for this step: sm_top has to come from the row that already exists.
  int panel = tavtest::make_step(job, "panel");
  EXPECT_NE(tavtest::layer_of(panel, "sm_top"), 0);
  lst_elem col{};
  // Row 0 with a column number reads a column cell. The steps took columns in the order they were
  // made, so panel is column 2.
  ASSERT_EQ(dml__lst_get_struc(lst, 0, 2, &col), 0);
  EXPECT_EQ(col.type, DML_LST_COL);
  EXPECT_STREQ(col.u.stp.name, "panel");
  EXPECT_EQ(dml__lst_get_struc(lst, 9, 0, &col), DML_ERR_ARG);
  EXPECT_EQ(dml__lst_get_struc(lst, 0, 9, &col), DML_ERR_ARG);

  // a second row of the same name is refused; bad values are refused
  lst_elem e{};
  // The element aims at the empty row 4 while "top" already sits in row 2, so the name is the one
  // thing wrong. Each further attempt mends the previous fault before bringing in the next, which
  // ties every refusal to a single cause.
  e.type = DML_LST_ROW;
  e.row = 4;
  e.u.lyr.context = DML_CTX_BOARD;
  e.u.lyr.type = DML_LYR_SIGNAL;
  std::strcpy(e.u.lyr.name, "top");
  EXPECT_EQ(dml__lst_set(lst, &e), DML_ERR_EXISTS);
  std::strcpy(e.u.lyr.name, "x");
  e.u.lyr.type = 3;   // two type bits
  EXPECT_EQ(dml__lst_set(lst, &e), DML_ERR_ARG);
  // With the type valid again, the capitals and the space in the name are what is left to refuse.
  e.u.lyr.type = DML_LYR_SIGNAL;
  std::strcpy(e.u.lyr.name, "Bad Name");
  EXPECT_EQ(dml__lst_set(lst, &e), DML_ERR_NAME);

  // renaming a row renames its layers; deleting it deletes them
  int top = tavtest::layer_of(pcb, "top");
  lst_elem t{};
  int found = 0;
  ASSERT_EQ(dml__lst_lyr_name2struc(lst, "top", &t, &found), 0);
  ASSERT_EQ(found, 1);
  // t came from the lookup and still carries its row number, so setting it back edits that row
  // instead of filling another.
  std::strcpy(t.u.lyr.name, "comp_side");
  ASSERT_EQ(dml__lst_set(lst, &t), 0);
  EXPECT_EQ(tavtest::layer_of(pcb, "comp_side"), top);
  // The deletion must reach both steps: pcb is checked through the old id, panel through the name.
  ASSERT_EQ(dml__lst_delete_row(lst, t.row), 0);
  EXPECT_FALSE(dml_id_ok(top));
  EXPECT_EQ(tavtest::layer_of(panel, "comp_side"), 0);
  EXPECT_EQ(row_names(lst), (std::vector<std::string>{"sm_top", "bottom", "-"}));

  // columns: deleting a column deletes its step; closing a step removes its column
  ASSERT_EQ(dml__lst_delete_col(lst, 1), 0);
  EXPECT_FALSE(dml_id_ok(pcb));
  ASSERT_EQ(dml__lst_stp_num(lst, &n), 0);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(dml__data_close(panel), 0);
  ASSERT_EQ(dml__lst_stp_num(lst, &n), 0);
  EXPECT_EQ(n, 0);
  // a step added through the matrix exists with its layers
  ASSERT_EQ(dml__lst_stp_add(lst, "s2", -1), 0);
  ASSERT_EQ(dml__lst_stp_name2struc(lst, "s2", &col, &found), 0);
  EXPECT_EQ(found, 1);
  // dml__lst_stp_add hands back no id, so the step is looked up by name before its layers can be
  // checked.
  int s2 = 0, exists = 0;
  dml__data_exists(DML_ENT_TYPE_STP, "s2", job, 0, &exists, &s2);
  EXPECT_NE(tavtest::layer_of(s2, "bottom"), 0);
  // Just a name is given, so the context and type read back below are what the matrix fills in by
  // itself: misc and document.
  ASSERT_EQ(dml__lst_lyr_add(lst, "doc", -1), 0);
  EXPECT_EQ(dml__lst_lyr_add(lst, "doc", -1), DML_ERR_EXISTS);
  ASSERT_EQ(dml__lst_lyr_name2struc(lst, "doc", &t, &found), 0);
  EXPECT_EQ(t.u.lyr.context, DML_CTX_MISC);
  EXPECT_EQ(t.u.lyr.type, DML_LYR_DOCUMENT);
  EXPECT_NE(tavtest::layer_of(s2, "doc"), 0);
}

TEST(DmlMatrix, ManyRowsDeletedAtOnceTakeTheirLayers) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  int lst = lst_of(job);
  std::vector<std::string> all;
  // Row r holds layer "l" + (r - 1): l0 is row 1 and l249 is row 250. The expected list below
  // relies on this offset.
  for (int i = 0; i < 250; i++) {
    all.push_back("l" + std::to_string(i));
    tavtest::add_row(job, all.back(), DML_CTX_BOARD, DML_LYR_DOCUMENT);
  }
  int empty = 0;
  ASSERT_EQ(dml__lst_add_row2(lst, &empty), 0);   // row 251, no layer
  // A bad row number changes nothing.
  const int bad[] = {3, 999};
  // Row 3 is valid and 999 is not. The unchanged size of 251 shows that the numbers are checked
  // before anything is deleted, not row by row.
  EXPECT_EQ(dml__lst_delete_rows(lst, bad, 2), DML_ERR_ARG);
  EXPECT_EQ(row_names(lst).size(), 251u);
  // Every other row, the empty one and a row named twice: numbers count from
  // before the deletion.
  std::vector<int> rows{251, 1, 1};
  // The list names rows 1, 2, 4, ... 250 and 251, which is 127 different rows of 251. What stays
  // is rows 3, 5, ... 249, that is l2, l4, ... l248: 124 names, the same ones the loop over i
  // builds.
  for (int r = 2; r <= 250; r += 2) rows.push_back(r);
  // Ids must be fetched while the names still resolve. The variables count rows, not layer names:
  // l1 is "l0" in row 1, l2 is "l1" in row 2, and l3 is "l2" in row 3, which survives.
  int l1 = tavtest::layer_of(pcb, "l0"), l2 = tavtest::layer_of(pcb, "l1"), l3 = tavtest::layer_of(pcb, "l2");
  ASSERT_EQ(dml__lst_delete_rows(lst, rows.data(), static_cast<int>(rows.size())), 0);
  std::vector<std::string> want;
  for (int i = 2; i < 250; i += 2) want.push_back(all[static_cast<size_t>(i)]);
  EXPECT_EQ(row_names(lst), want);
  EXPECT_FALSE(dml_id_ok(l1));
  EXPECT_FALSE(dml_id_ok(l2));
  EXPECT_TRUE(dml_id_ok(l3));
  // A null list is accepted when the count is zero, and nothing changes.
  EXPECT_EQ(dml__lst_delete_rows(lst, nullptr, 0), 0);
  EXPECT_EQ(row_names(lst), want);
}

TEST(DmlMatrix, SidesSpansAndIterationFollowTheStack) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int pcb = tavtest::make_step(job, "pcb");
  tavtest::add_board_stack(job, 4);   // ss_top sm_top top inner2 inner3 bottom sm_bot ss_bot drill
  tavtest::add_row(job, "blind", DML_CTX_BOARD, DML_LYR_DRILL, 0, -1, "top", "inner2");
  // The start, inner3, lies in row 5 and the end, inner2, in row 4. The span checks below use this
  // reversed order.
  tavtest::add_row(job, "buried", DML_CTX_BOARD, DML_LYR_DRILL, 0, -1, "inner3", "inner2");
  tavtest::add_row(job, "notes", DML_CTX_MISC, DML_LYR_DOCUMENT);
  int lst = lst_of(job);
  // Expected answers per layer: the side in the stack, then the copper side asked for with 0
  // (foil) and with 2 (sheet). The inner layers give opposite answers for the two, outer copper
  // gives the same one twice. An unknown name is no error: the call returns 0 and the side is
  // none.
  struct { const char *name; int side, foil, sheet; } sides[] = {
      {"ss_top", DML_SIDE_TOP, DML_SIDE_NONE, DML_SIDE_NONE}, {"top", DML_SIDE_TOP, DML_SIDE_TOP, DML_SIDE_TOP},
      {"inner2", DML_SIDE_INNER, DML_SIDE_TOP, DML_SIDE_BOTTOM},
      {"inner3", DML_SIDE_INNER, DML_SIDE_BOTTOM, DML_SIDE_TOP},
      {"bottom", DML_SIDE_BOTTOM, DML_SIDE_BOTTOM, DML_SIDE_BOTTOM},
      {"ss_bot", DML_SIDE_BOTTOM, DML_SIDE_NONE, DML_SIDE_NONE}, {"drill", DML_SIDE_NONE, DML_SIDE_NONE, DML_SIDE_NONE},
      {"notes", DML_SIDE_NONE, DML_SIDE_NONE, DML_SIDE_NONE}, {"nosuch", DML_SIDE_NONE, DML_SIDE_NONE, DML_SIDE_NONE}};
  for (const auto &c : sides) {
    int side = 0, foil = 0, sheet = 0;
    ASSERT_EQ(dml__lst_lyr_get_side(lst, c.name, &side), 0);
    EXPECT_EQ(side, c.side) << c.name;
    dml__lst_lyr_get_cpr_side(lst, c.name, 0, &foil);
    dml__lst_lyr_get_cpr_side(lst, c.name, 2, &sheet);
    EXPECT_EQ(foil, c.foil) << c.name;
    EXPECT_EQ(sheet, c.sheet) << c.name;
  }
  // The same side must also come out of the layer's own property, reached by id instead of by
  // name.
  int lside = 0;
  dml_prop_struc p[] = {{"side", &lside}};
  dml__data_getv(tavtest::layer_of(pcb, "inner3"), p, 1);
  EXPECT_EQ(lside, DML_SIDE_INNER);

  // drill spans: a through drill spans the copper; blind and buried from their rows
  struct { const char *name; const char *start, *end; int type; } spans[] = {
      {"drill", "top", "bottom", 0}, {"blind", "top", "inner2", 1}, {"buried", "inner2", "inner3", 2}};
  for (const auto &c : spans) {
    char s[DML_NAME_LEN + 1], e[DML_NAME_LEN + 1];
    int sr = 0, er = 0, type = -1;
    ASSERT_EQ(dml__lst_lyr_drill_params(lst, c.name, &sr, &er, s, e, &type), 0);
    EXPECT_STREQ(s, c.start) << c.name;
    EXPECT_STREQ(e, c.end) << c.name;
    EXPECT_LT(sr, er);
    int t2 = -1;
    // The type is asked for a second time through the layer id and must agree with the matrix
    // answer.
    dml__lst_lyr_drill_type(tavtest::layer_of(pcb, c.name), &t2);
    EXPECT_EQ(t2, c.type) << c.name;
  }
  lst_elem b{};
  int found = 0, start = 0, end = 0, swap = 0;
  dml__lst_lyr_name2struc(lst, "buried", &b, &found);
  ASSERT_EQ(dml__lst_lyr_get_start_end_rows_swap(lst, &b, &start, &end, &swap), 0);
  EXPECT_EQ(swap, 1);   // its start lies below its end
  int from = 0, to = 0;
  dml__lst_lyr_name2struc(lst, "drill", &b, &found);
  ASSERT_EQ(dml__lst_lyr_get_start_end_copper_rows(lst, &b, &from, &to), 0);
  // Counting the stack from 1, top is row 3 and bottom is row 6; the mask and silk rows outside
  // them do not widen the span.
  EXPECT_EQ(from, 3);
  EXPECT_EQ(to, 6);
  // The call allocates the array and the caller frees it. The blind and buried drills must not be
  // in it, so one id is left.
  int *thru = nullptr, nthru = 0;
  ASSERT_EQ(dml__lst_get_thru_drills(pcb, &thru, &nthru), 0);
  ASSERT_EQ(nthru, 1);
  EXPECT_EQ(thru[0], tavtest::layer_of(pcb, "drill"));
  gen__mem_free(thru, 1, __FILE__, __LINE__);
  int outer = 0;
  dml__lst_get_outer_lyr(pcb, DML_SIDE_BOTTOM, DML_LYR_COPPER, &outer);
  EXPECT_EQ(outer, tavtest::layer_of(pcb, "bottom"));

  // iteration with masks and patterns, in row order
  auto walk = [&](const char *pat, int type, int ctx, int side) {
    std::vector<std::string> v;
    int cursor = 0, more = 0;
    lst_elem e{};
    for (;;) {
      EXPECT_EQ(dml__lst_lyr_next(lst, pat, type, ctx, side, &cursor, &e, &more), 0);
      // The end is signalled through more, not through the return code, so it has to be tested
      // before e is used.
      if (!more) break;
      v.push_back(e.u.lyr.name);
    }
    int n = -1;
    dml__lst_lyr_num(lst, pat, type, ctx, side, &n);
    EXPECT_EQ(n, static_cast<int>(v.size()));
    return v;
  };
  EXPECT_EQ(walk(nullptr, DML_LYR_COPPER, DML_CTX_BOARD, -1),
            (std::vector<std::string>{"top", "inner2", "inner3", "bottom"}));
  // The pattern alone would also take sm_bot and ss_bot, as "?" stands for one character; the side
  // filter drops them.
  EXPECT_EQ(walk("s?_*", -1, -1, DML_SIDE_TOP), (std::vector<std::string>{"ss_top", "sm_top"}));
  EXPECT_EQ(walk("**", DML_LYR_DOCUMENT, DML_CTX_MISC, -1), (std::vector<std::string>{"notes"}));
  EXPECT_EQ(walk(nullptr, -1, -1, DML_SIDE_INNER), (std::vector<std::string>{"inner2", "inner3"}));

  // next_id skips rows whose layer the step lacks
  dml__data_close(tavtest::layer_of(pcb, "inner2"));
  std::vector<int> ids;
  int cursor = 0, lyr = 0;
  // Here the end shows as an id that is not positive. Closing the layer left the row in the
  // matrix, so three ids come from four copper rows.
  do {
    ASSERT_EQ(dml__lst_lyr_next_id(pcb, nullptr, DML_LYR_COPPER, DML_CTX_BOARD, -1, &cursor, nullptr, &lyr), 0);
    if (lyr > 0) ids.push_back(lyr);
  } while (lyr > 0);
  EXPECT_EQ(ids.size(), 3u);
}

TEST(DmlMatrix, OpenLayerWithElementAddsTheRowOnce) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int s1 = tavtest::make_step(job, "s1");
  int s2 = tavtest::make_step(job, "s2");
  lst_elem e{};
  e.type = DML_LST_ROW;
  e.row = 1;
  e.u.lyr.context = DML_CTX_BOARD;
  e.u.lyr.type = DML_LYR_DIELECTRIC;
  e.u.lyr.diel_type = DML_DIEL_PREPREG;
  // existed starts at 1 so that the expected 0 must really have been written by the call.
  int existed = 1, l1 = 0, l2 = 0, l3 = 0;
  ASSERT_EQ(dml__data_open_layer(s1, "d1", &e, 0, &existed, &l1), 0);
  EXPECT_EQ(existed, 0);
  // the row created the layer in the other step too; opening there finds it
  ASSERT_EQ(dml__data_open_layer(s2, "d1", &e, 0, &existed, &l2), 0);
  EXPECT_EQ(existed, 1);
  EXPECT_NE(l1, l2);
  int lst = lst_of(job), n = 0;
  dml__lst_lyr_num(lst, nullptr, -1, -1, -1, &n);
  // Both calls passed the same element for "d1", yet there is one row: the second call found the
  // layer and added nothing.
  EXPECT_EQ(n, 1);
  int type = 0;
  dml_prop_struc p[] = {{"lyr_type", &type}};
  dml__data_getv(l2, p, 1);
  EXPECT_EQ(type, DML_LYR_DIELECTRIC);
  // Without an element the layer is made in the step alone. The variable type still holds the
  // dielectric value from l2, so reading 0 shows that the property was written.
  ASSERT_EQ(dml__data_open_layer(s1, "plain", nullptr, 0, &existed, &l3), 0);
  dml__data_getv(l3, p, 1);
  EXPECT_EQ(type, 0);   // no row
  int id = 0, found = 0;
  ASSERT_EQ(dml__lst_get_sub_type_by_name(lst, DML_LYR_DIELECTRIC, "Prepreg", &id, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_GT(id, 0);
  // The component rows go to the two ends of the matrix, around d1, so the first row and row rows
  // - 1 are read back.
  ASSERT_EQ(dml__lst_set_comp_lyrs(job, lst), 0);
  lst_elem first{}, last{};
  int rows = 0, cols = 0;
  dml__lst_get_rows_cols(lst, &rows, &cols);
  dml__lst_get_struc(lst, 1, 0, &first);
  dml__lst_get_struc(lst, rows - 1, 0, &last);
  EXPECT_STREQ(first.u.lyr.name, "comp_+_top");
  EXPECT_STREQ(last.u.lyr.name, "comp_+_bot");
  EXPECT_EQ(first.u.lyr.type, DML_LYR_COMPONENTS);
}

TEST(DmlMatrix, LayerRulesMatchByFormatAndExpression) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  // The attribute has to be declared before a rule is added, because a new rule presets its
  // attribute slots from the declared ones; -1 marks a slot not in use.
  ASSERT_EQ(dml__lst_job_atr_set(job, ".comment"), 0);
  layer_rule *r = nullptr;
  // The call returns a pointer to the new rule and the fields are filled in through it; no further
  // call stores the rule.
  ASSERT_EQ(dml__lst_layer_rules_add(job, &r), 0);
  r->format = 9;
  r->context = DML_CTX_BOARD;
  r->type = DML_LYR_DRILL;
  r->side = DML_SIDE_NONE;
  std::strcpy(r->name, "drill");
  ASSERT_EQ(gen__regexp_comp("\\.drl$", &r->exp), 0);
  EXPECT_GE(r->atr[0].id, 0);    // preset from the declared attribute
  EXPECT_EQ(r->atr[1].id, -1);
  ASSERT_EQ(dml__atr_str2val(job, r->atr[0].id, "from rule", &r->atr[0].value), 0);
  // r now points to the second rule. Rules are ranked by the order in which they were added, from
  // 0.
  ASSERT_EQ(dml__lst_layer_rules_add(job, &r), 0);
  // Format -1 lets the rule apply to any format, where the first rule wants 9.
  r->format = -1;
  r->context = DML_CTX_BOARD;
  r->type = DML_LYR_SIGNAL;
  r->side = DML_SIDE_TOP;
  ASSERT_EQ(gen__regexp_comp("^top", &r->exp), 0);

  char name[200];
  int ctx = 0, type = 0, pol = 0, side = 0, rank = 0;
  // name is both input and output: a match may overwrite it with the rule's name, so it is filled
  // again before each call.
  std::strcpy(name, "board.drl");
  ASSERT_EQ(dml__lst_layer_rules_match(job, 1, 9, name, &ctx, &type, &pol, &side, &rank), 0);
  EXPECT_STREQ(name, "drill");
  EXPECT_EQ(type, DML_LYR_DRILL);
  EXPECT_EQ(rank, 0);
  std::strcpy(name, "board.drl");   // another format: the first rule does not apply
  ASSERT_EQ(dml__lst_layer_rules_match(job, 1, 0, name, &ctx, &type, &pol, &side, &rank), 0);
  // The second rule takes format 0 but wants a name starting with "top", so nothing matches: the
  // rank is -1 and the name stays as it was.
  EXPECT_EQ(rank, -1);
  EXPECT_STREQ(name, "board.drl");
  std::strcpy(name, "top.gbr");      // rule without a name keeps the file name
  ASSERT_EQ(dml__lst_layer_rules_match(job, 0, 0, name, &ctx, &type, &pol, &side, &rank), 0);
  EXPECT_EQ(rank, 1);
  EXPECT_STREQ(name, "top.gbr");
  EXPECT_EQ(side, DML_SIDE_TOP);
  // The same input matched with rank 1 a moment ago. With the rules gone it gives -1 and the misc
  // context.
  ASSERT_EQ(dml__lst_layer_rules_free(job), 0);
  std::strcpy(name, "top.gbr");
  ASSERT_EQ(dml__lst_layer_rules_match(job, 0, 0, name, &ctx, &type, &pol, &side, &rank), 0);
  EXPECT_EQ(rank, -1);
  EXPECT_EQ(ctx, DML_CTX_MISC);
}
