// Attribute definitions (system and user, classes, conversions, texts) and
// the attribute values entities carry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder.h"
#include "gen/gen.h"

// Exercises attributes from both ends: definitions looked up by name and class mask, then values
// stored on entities. A name resolves to a number, and that number is the key to the definition,
// to the conversions between text and value, and to the value an entity carries. Numbers are
// positions in the job's definition list, so one held across a deletion can go stale. No state
// passes between the tests: each opens its own scratch database and makes its own job.
TEST(DmlAtr, SystemAttributesAndClassMasks) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int step = tavtest::make_step(job, "pcb");
  int layer = tavtest::make_layer(step, "top");
  // Ordinary classes are bits of the form 1 << entity type. 0x40000000 stands for features, as the
  // mask text further down shows, and 0x20000000 for components. A mask of -1 has all bits set and
  // so does not narrow the lookup.
  struct { const char *name; int mask; int type; } sys[] = {
      {".inp_file", 8, DML_ATR_TEXT},          {".comp", 0x40000000, DML_ATR_OPTION},
      {".rout_chain", 0x40000000, DML_ATR_INT}, {".drill", 0x40000000, DML_ATR_OPTION},
      {".comment", -1, DML_ATR_TEXT},          {".out_name", 1 << DML_ENT_TYPE_STP, DML_ATR_TEXT},
      {".board_thickness", 1, DML_ATR_FLOAT},  {".comp_height", 0x20000000, DML_ATR_FLOAT},
      {".et_adjacency", 8, DML_ATR_FLOAT},     {".pattern_fill", 0x40000000, DML_ATR_BOOLEAN}};
  for (const auto &c : sys) {
    int num = -1;
    // The layer only leads to its job's definitions. The mask decides the class, so feature
    // attributes such as .rout_chain are found through a layer id too.
    ASSERT_EQ(dml__atr_num(layer, c.name, c.mask, &num), 0) << c.name;
    const atr_elem *d = nullptr;
    ASSERT_EQ(dml__atr_num2attr(layer, num, &d), 0);
    EXPECT_STREQ(d->name, c.name);
    EXPECT_EQ(d->type, c.type) << c.name;
    int is_sys = 0;
    dml__atr_is_system(c.name, &is_sys);
    EXPECT_EQ(is_sys, 1);
  }
  int num = -1;
  EXPECT_EQ(dml__atr_num(layer, ".comp", 0x20000000, &num), DML_ATR_ERR_NOT_DEFINED);   // not a component attribute
  EXPECT_EQ(dml__atr_num(layer, ".nosuch", -1, &num), 59003);
  // Both failed lookups must leave the output as the caller set it.
  EXPECT_EQ(num, -1);
  const atr_elem *d = nullptr;
  ASSERT_EQ(dml__atr_num(job, ".drill", 0x40000000, &num), 0);
  ASSERT_EQ(dml__atr_num2attr(job, num, &d), 0);
  ASSERT_EQ(d->num_options, 3);
  EXPECT_STREQ(d->options[0], "plated");
  char text[DML_ATR_STR_LEN + 1];
  // An option value is a zero-based index into the option texts: 0 is plated, so 1 gives
  // non_plated.
  ASSERT_EQ(dml__atr_opt2str(job, num, 1, text), 0);
  EXPECT_STREQ(text, "non_plated");
  // The order of the names comes from the conversion, since OR keeps no order of its operands.
  dml__atr_mask_int2str((1 << DML_ENT_TYPE_STP) | (1 << DML_ENT_TYPE_LYR) | 0x40000000, text);
  EXPECT_STREQ(text, "step;layer;feature");
  int count = 0, fcount = 0;
  // -1 counts the definitions of all classes and the feature mask only a part of them, so the
  // first count must be strictly larger.
  ASSERT_EQ(dml__atr_get_num(job, 1, -1, &count), 0);
  ASSERT_EQ(dml__atr_get_num(job, 1, 0x40000000, &fcount), 0);
  EXPECT_GT(count, fcount);
  EXPECT_GT(fcount, 10);
  const char *prompt = nullptr;
  ASSERT_EQ(dml__atr_get_prompt(layer, ".inp_file", &prompt), 0);
  EXPECT_STREQ(prompt, "Input file");
  // An unknown name is no error here: the name itself comes back as the prompt.
  ASSERT_EQ(dml__atr_get_prompt(layer, ".unknown", &prompt), 0);
  EXPECT_STREQ(prompt, ".unknown");
  ASSERT_EQ(dml__atr_comp_type_num(job, 0x20000000, &num), 0);
  ASSERT_EQ(dml__atr_num2attr(job, num, &d), 0);
  EXPECT_EQ(d->type, DML_ATR_OPTION);
}

// The order of the five definitions matters: finish is deleted later, and count, defined right
// after it, must then move by one.
TEST(DmlAtr, UserDefinitionsConversionsAndDeletion) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int lmask = 1 << DML_ENT_TYPE_LYR;
  int b = tavtest::define_attr(job, "flag", DML_ATR_BOOLEAN, lmask);
  int o = tavtest::define_attr(job, "finish", DML_ATR_OPTION, lmask, "hasl;enig;osp");
  int i = tavtest::define_attr(job, "count", DML_ATR_INT, lmask);
  int f = tavtest::define_attr(job, "gap", DML_ATR_FLOAT, lmask);
  int t = tavtest::define_attr(job, "note", DML_ATR_TEXT, lmask);
  atr_elem dup{};
  dup.type = DML_ATR_TEXT;
  dup.ent_mask = lmask;
  std::strcpy(dup.name, "note");
  EXPECT_EQ(dml__atr_define(job, &dup, nullptr), DML_ERR_EXISTS);

  // Booleans and options ignore case: ENIG gives 1, its index in hasl;enig;osp. A number must use
  // up its whole text, so 12x and the empty text are refused, and nan is no valid float.
  struct { int num; const char *text; int status; int i; float f; } cases[] = {
      {b, "yes", 0, 1, 0},      {b, "FALSE", 0, 0, 0},   {b, "maybe", DML_ATR_ERR_VALUE, 0, 0},
      {o, "ENIG", 0, 1, 0},     {o, "gold", DML_ATR_ERR_VALUE, 0, 0},
      {i, "-12", 0, -12, 0},    {i, "12x", DML_ATR_ERR_VALUE, 0, 0}, {i, "", DML_ATR_ERR_VALUE, 0, 0},
      {f, "0.125", 0, 0, 0.125f}, {f, "nan", DML_ATR_ERR_VALUE, 0, 0}, {t, "any text", 0, 0, 0}};
  for (const auto &c : cases) {
    dml_atr_val_struc v{};
    int s = dml__atr_str2val(job, c.num, c.text, &v);
    EXPECT_EQ(s, c.status) << c.text;
    if (s) continue;
    EXPECT_EQ(v.num, c.num);
    // Floats and texts have members of their own; boolean, option and integer values all arrive in
    // val.i.
    if (c.num == f) {
      EXPECT_FLOAT_EQ(v.val.f, c.f);
    } else if (c.num == t) {
      EXPECT_STREQ(v.text, c.text);
    } else {
      EXPECT_EQ(v.val.i, c.i) << c.text;
    }
    dml__atr_val_free(job, &v);
  }
  const atr_elem *d = nullptr;
  ASSERT_EQ(dml__atr_num2attr(job, f, &d), 0);
  char text[DML_ATR_STR_LEN + 1];
  // gap was given no default above, yet its default text is a zero and not an empty string.
  ASSERT_EQ(dml__atr_def_str(d, 1, text), 0);
  EXPECT_STREQ(text, "0");

  // deleting a definition moves it to the deleted list; later numbers move up
  int before = 0, del = 0;
  dml__atr_get_num(job, 1, -1, &before);
  ASSERT_EQ(dml__atr_delete(job, o), 0);
  dml__atr_get_num(job, 1, -1, &del);
  EXPECT_EQ(del, before - 1);
  ASSERT_EQ(dml__atr_get_num_del(job, -1, &del), 0);
  EXPECT_EQ(del, 1);
  // The deleted list has its own numbering from 0, unrelated to the number finish had while it was
  // live.
  ASSERT_EQ(dml__atr_num2attr_del(job, 0, &d), 0);
  EXPECT_STREQ(d->name, "finish");
  EXPECT_EQ(d->changed & 8, 8);
  int num = -1;
  ASSERT_EQ(dml__atr_num(job, "count", -1, &num), 0);
  // i, f and t were taken before the deletion and are now one too high; b, defined before finish,
  // still holds.
  EXPECT_EQ(num, i - 1);
  ASSERT_EQ(dml__atr_num(job, ".comment", -1, &num), 0);
  EXPECT_EQ(dml__atr_delete(job, num), DML_ERR_ARG);   // system attributes stay
}

TEST(DmlAtr, EntityValuesSetListedAndDefaulted) {
  tavtest::scratch_db db;
  int job = tavtest::make_job("j");
  int step = tavtest::make_step(job, "pcb");
  int layer = tavtest::make_layer(step, "top");
  int lmask = 1 << DML_ENT_TYPE_LYR;
  int o = tavtest::define_attr(job, "finish", DML_ATR_OPTION, lmask, "hasl;enig");
  tavtest::define_attr(job, "count", DML_ATR_INT, lmask);

  // etrid is the entity that carries the values: the layer itself here, -1 for the attributes
  // entity queried near the end. p keeps pointing at this variable and serves both queries.
  int etrid = 0, n = -1;
  dml_prop_struc p[] = {{"etrid", &etrid}};
  dml__data_getv(layer, p, 1);
  EXPECT_EQ(etrid, layer);
  ASSERT_EQ(dml__etr_get_num(layer, &n), 0);
  EXPECT_EQ(n, 0);

  tavtest::set_attr(layer, "count", "7");
  tavtest::set_attr(layer, ".inp_file", "top.gbr");
  tavtest::set_attr(layer, "finish", "enig");
  tavtest::set_attr(layer, "count", "8");   // replaces
  ASSERT_EQ(dml__etr_get_num(layer, &n), 0);
  // Four calls but three attributes, as the second count took the place of the first.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(tavtest::get_attr(layer, "count"), "8");
  EXPECT_EQ(tavtest::get_attr(layer, "finish"), "enig");
  EXPECT_EQ(tavtest::get_attr(layer, ".inp_file"), "top.gbr");
  EXPECT_EQ(tavtest::get_attr(layer, ".comment"), "");   // not carried: empty text

  // listed in definition order (system attributes first, then user ones)
  std::vector<std::string> names;
  int cursor = 0, num = -1;
  for (;;) {
    ASSERT_EQ(dml__etr_next(layer, &cursor, &num), 0);
    // The end of the list is a negative number with status 0, not an error. The values were set as
    // count, .inp_file, finish, so the expected order cannot come from the order of setting.
    if (num < 0) break;
    const atr_elem *d = nullptr;
    dml__atr_num2attr(layer, num, &d);
    names.push_back(d->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".inp_file", "finish", "count"}));

  // typed values; defaults for attributes the entity does not carry
  dml_atr_val_struc v{};
  ASSERT_EQ(dml__etr_get_val(layer, o, &v), 0);
  EXPECT_EQ(v.val.i, 1);
  ASSERT_EQ(dml__etr_name2val(job, ".board_thickness", &v), 0);
  EXPECT_GE(v.num, 0);
  EXPECT_FLOAT_EQ(v.val.f, 0);
  ASSERT_EQ(dml__etr_name2val(step, ".out_name", &v), 0);
  // A text default is an empty string, not null, and is released like a carried value.
  ASSERT_NE(v.text, nullptr);
  EXPECT_STREQ(v.text, "");
  dml__atr_val_free(step, &v);
  // An unknown name also returns 0, so callers have to test num as well as the status.
  ASSERT_EQ(dml__etr_name2val(step, ".nosuch", &v), 0);
  EXPECT_EQ(v.num, -1);
  dml_atr_val_struc f{};
  ASSERT_EQ(dml__atr_num(job, ".board_thickness", -1, &f.num), 0);
  // 0.0625 is 1/16, which a float holds exactly, so the text comes back without rounding.
  f.val.f = 0.0625f;
  ASSERT_EQ(dml__etr_set_val(job, &f), 0);
  EXPECT_EQ(tavtest::get_attr(job, ".board_thickness"), "0.0625");

  // refused: wrong class, bad option value, a type that carries no attributes
  int num2 = -1;
  // The lookup with -1 succeeds, which leaves the class check to the setter: .out_name belongs to
  // steps, not layers.
  ASSERT_EQ(dml__atr_num(job, ".out_name", -1, &num2), 0);
  EXPECT_EQ(dml__etr_set_val_str(layer, num2, "x"), DML_ATR_ERR_NOT_DEFINED);
  EXPECT_EQ(dml__etr_set_val_str(layer, o, "gold"), DML_ATR_ERR_VALUE);
  // finish has two options, so index 5 is out of range; the typed setter checks this as the text
  // setter does.
  dml_atr_val_struc bad{o, {5}, nullptr};
  EXPECT_EQ(dml__etr_set_val(layer, &bad), DML_ATR_ERR_VALUE);
  int atrid = 0;
  dml_prop_struc ap[] = {{"job_atrid", &atrid}};
  dml__data_getv(job, ap, 1);
  EXPECT_EQ(dml__etr_set_val_str(atrid, num2, "x"), DML_ERR_ARG);
  dml__data_getv(atrid, p, 1);
  EXPECT_EQ(etrid, -1);

  ASSERT_EQ(dml__etr_del_val(layer, o), 0);
  EXPECT_EQ(tavtest::get_attr(layer, "finish"), "");
  // One character over the limit: the text is refused, not cut to fit.
  std::string long_text(DML_ATR_STR_LEN + 1, 'x');
  int c = -1;
  dml__atr_num(layer, ".comment", -1, &c);
  EXPECT_EQ(dml__etr_set_val_str(layer, c, long_text.c_str()), DML_ATR_ERR_VALUE);
}
