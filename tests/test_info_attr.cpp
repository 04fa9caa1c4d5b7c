// Info attribute answers: the attribute definitions (ATR with its change
// bits, options and limits, NUM_ATR with deleted definitions), panel classes,
// the ATTR lists of job, step, symbol, layer and matrix with their number and
// unit lines, and the histogram of feature attribute values.
#include <gtest/gtest.h>

#include "info_ask.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder.h"
#include "builder_feat.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "qtxmlif/qtxmlif.h"

using namespace tavtest;

namespace {

// Turns a definition's name into its number. The check is an EXPECT because ASSERT cannot return
// from a function with a result; after a failed lookup the name is reported and the caller goes on
// with n, which starts at -1.
int live_number(int job, const char *name) {
  int n = -1;
  EXPECT_EQ(dml__atr_num(job, name, -1, &n), 0) << name;
  return n;
}

// GoogleTest builds a new fixture for each test, so the job, step and layer ids are set again by
// SetUp, from the outside in: the step needs the job id and the layer needs the step id.
struct InfoAttr : ::testing::Test {
  scratch_db db;
  int job = 0, step = 0, lyr = 0;
  void SetUp() override {
    job = make_job("j");
    step = make_step(job, "pcb");
    lyr = make_layer(step, "top");
  }
  // The serial (1-based) of a live definition for -s.
  std::string serial(const char *name) { return std::to_string(live_number(job, name) + 1); }
};

TEST_F(InfoAttr, DefinitionFields) {
  define_attr(job, "note", DML_ATR_TEXT, 1 << DML_ENT_TYPE_LYR);
  define_attr(job, "grade", DML_ATR_OPTION, 1 << DML_ENT_TYPE_LYR, "NO;YES;MAYBE");
  define_attr(job, "count", DML_ATR_INT, 1 << DML_ENT_TYPE_STP);
  // grade becomes an int and back an option with the second option deleted:
  // its change bits say type and options, type first.
  const atr_elem *d = nullptr;
  // The number is looked up once and used for both changes, so it has to stay valid while the type
  // goes from option to int and back.
  int grade = live_number(job, "grade");
  ASSERT_EQ(dml__atr_num2attr(job, grade, &d), 0);
  atr_elem changed = *d;
  // One entry per option of NO;YES;MAYBE, with 1 marking the second, which the answer shows as
  // NO;YES;NO. The definition holds a bare pointer into this vector, so the vector must outlive
  // both change calls.
  std::vector<int> del = {0, 1, 0};
  changed.options_del = del.data();
  changed.type = DML_ATR_INT;
  ASSERT_EQ(dml__atr_change(job, grade, &changed), 0);
  changed.type = DML_ATR_OPTION;
  ASSERT_EQ(dml__atr_change(job, grade, &changed), 0);

  // Ends in "-s ", so a serial must follow at once. Serials are one above the definition number:
  // number 0 is asked as -s 1.
  std::string base = "-t attributes -e j -d ATR -s ";
  struct {
    std::string args;
    const char *answer;
  } cases[] = {
      {base + serial("grade") + " -p changed+type+options+options_del+context",
       "set gATRchanged     = ('type;options')\n"
       "set gATRcontext     = ('user'        )\n"
       "set gATRtype        = ('option'      )\n"
       "set gATRoptions     = ('NO;YES;MAYBE')\n"
       "set gATRoptions_del = ('NO;YES;NO'   )\n"},
      // A text attribute: its length limits, nothing of the other types.
      {base + serial("note") + " -p changed+min_txt_len+max_txt_len+options+min_int_val+max_flt_val",
       "set gATRchanged     = ('no'  )\n"
       "set gATRmin_txt_len = ('0'   )\n"
       "set gATRmax_txt_len = ('1000')\n"
       "set gATRoptions     = (''    )\n"
       "set gATRmin_int_val = (''    )\n"
       "set gATRmax_flt_val = (''    )\n"},
      {base + serial("count") + " -p name+entity+min_int_val+max_int_val",
       "set gATRname        = ('count'      )\n"
       "set gATRentity      = ('step'       )\n"
       "set gATRmin_int_val = ('-2147483648')\n"
       "set gATRmax_int_val = ('2147483647' )\n"},
      // Open float limits as the definition holds them, not the digits of their rounding.
      {base + serial(".board_thickness") + " -p min_flt_val+max_flt_val",
       "set gATRmin_flt_val = ('-1e+30')\nset gATRmax_flt_val = ('1e+30' )\n"},
      {base + serial(".comment") + " -p context+group", "set gATRgroup   = ('system')\nset gATRcontext = ('system')\n"},
      {"-t attributes -e j -d FORCE_LIB", "set gFORCE_LIB = 'no'\n"},
  };
  // The whole text is compared, including the order of lines, which is the answer's own and not
  // that of -p: the first case asks for context last and gets it second. Values are padded after
  // the closing quote to the widest one in the answer.
  for (const auto &c : cases) EXPECT_EQ(ask_ok(c.args), c.answer) << c.args;
  int status = -1;
  // A serial without a definition has to fail with its own status instead of giving empty fields.
  ask(base + "999", &status);
  EXPECT_EQ(status, 264006);
}

TEST_F(InfoAttr, DeletedDefinitions) {
  int total = 0;
  // Counted before "old" is defined. After the definition is added and deleted, the plain NUM_ATR
  // must be back at this total, which shows that deleted definitions are left out of it.
  ASSERT_EQ(dml__atr_get_num(job, 1, -1, &total), 0);
  define_attr(job, "old", DML_ATR_FLOAT, 1 << DML_ENT_TYPE_LYR);
  ASSERT_EQ(dml__atr_delete(job, live_number(job, "old")), 0);
  EXPECT_EQ(ask_ok("-t attributes -e j -d NUM_ATR"), "set gNUM_ATR = '" + std::to_string(total) + "'\n");
  EXPECT_EQ(ask_ok("-t attributes -e j -d NUM_ATR -o deleted"), "set gNUM_ATR = '1'\n");
  // No serial is needed here. The deleted definition still gives its name and its float limit, and
  // its change state reads delete.
  EXPECT_EQ(ask_ok("-t attributes -e j -d ATR -o deleted -p name+changed+min_flt_val"),
            "set gATRname        = ('old'   )\n"
            "set gATRchanged     = ('delete')\n"
            "set gATRmin_flt_val = ('-1e+30')\n");
  int status = -1;
  // An -o word other than deleted is a fault, not a request for the plain count.
  ask("-t attributes -e j -d NUM_ATR -o other", &status);
  EXPECT_EQ(status, 264001);
}

TEST_F(InfoAttr, PanelClasses) {
  stp_pcl_elem c{};
  std::snprintf(c.name, sizeof c.name, "%s", "std");
  // Sizes are stored as integers with 10160000 to the inch, so 18 * 10160000 is answered as 18,
  // half of 10160000 as 0.5 and a tenth as 0.1. l_active is never set and stays 0 from the empty
  // initialiser.
  c.width = 18 * 10160000;
  c.height = 24 * 10160000;
  c.t_active = c.b_active = 10160000 / 2;
  c.sr_margin = 10160000 / 10;
  // Orientation 1 is answered as the word horizontal.
  c.sr.orient = 1;
  ASSERT_EQ(dml__stp_pcl_add(job, &c), 0);
  EXPECT_EQ(ask_ok("-t panel_classes -e j -d NUM_CLS"), "set gNUM_CLS = '1'\n");
  EXPECT_EQ(ask_ok("-t panel_classes -e j -d CLS -p name+width+t_active+l_active+sr_margin+sr_orient"),
            "set gCLSname      = ('std'       )\n"
            "set gCLSwidth     = ('18'        )\n"
            "set gCLSt_active  = ('0.5'       )\n"
            "set gCLSl_active  = ('0'         )\n"
            "set gCLSsr_margin = ('0.1'       )\n"
            "set gCLSsr_orient = ('horizontal')\n");
}

TEST_F(InfoAttr, AttrValuesWithNumbersAndUnits) {
  define_attr(job, "width", DML_ATR_TEXT, 1 << DML_ENT_TYPE_LYR);
  define_attr(job, "gap", DML_ATR_FLOAT, 1 << DML_ENT_TYPE_LYR);
  define_attr(job, "kind", DML_ATR_OPTION, 1 << DML_ENT_TYPE_LYR, "a;b");
  define_attr(job, "unused", DML_ATR_INT, 1 << DML_ENT_TYPE_LYR);
  // A text value that starts with a number is split into ATTRvalue2 and ATTRunit2, so "12.5 mil"
  // gives 12.5 and mil. The float is stored bare and gets its unit from the request, while "no
  // number" and the option b are repeated unsplit with an empty unit.
  set_attr(lyr, "width", "12.5 mil");
  set_attr(lyr, "gap", "0.001");
  set_attr(lyr, "kind", "b");
  set_attr(lyr, ".comment", "no number");
  std::string path = "-t layer -e j/pcb/top -d ATTR";
  EXPECT_EQ(ask_ok(path),
            "set gATTRname   = ('.comment'  'width'    'gap'        'kind')\n"
            "set gATTRval    = ('no number' '12.5 mil' '0.001 inch' 'b'   )\n"
            "set gATTRvalue2 = ('no number' '12.5'     '0.001'      'b'   )\n"
            "set gATTRunit2  = (''          'mil'      'inch'       ''    )\n");
  // 0.001 inch asked in millimetres; names in another case still match.
  EXPECT_EQ(ask_ok(path + " -o GAP", 1),
            "set gATTRname   = ('gap'      )\n"
            "set gATTRval    = ('0.0254 mm')\n"
            "set gATTRvalue2 = ('0.025'    )\n"
            "set gATTRunit2  = ('mm'       )\n");
  // -p name brings no number or unit lines (the name keeps their width).
  EXPECT_EQ(ask_ok(path + " -o width -p name"), "set gATTRname   = ('width')\n");
  int status = -1;
  ask(path + " -o unused", &status);
  EXPECT_EQ(status, 264001) << "a defined attribute the layer does not carry";
  ask(path + " -o nosuch", &status);
  EXPECT_EQ(status, DML_ATR_ERR_NOT_DEFINED) << "an option naming no definition";
  ask(path + " -o count", &status);
  EXPECT_EQ(status, DML_ATR_ERR_NOT_DEFINED) << "a definition of another class";
}

TEST_F(InfoAttr, AttrOfEveryEntityKind) {
  int sym = make_symbol(job, "logo");
  int sym_ent = -1;
  // Attributes are set on entities, and make_symbol returns a data id, so the symbol's entity has
  // to be fetched before it can stand in the table.
  dml__data_id2parent(sym, &sym_ent, nullptr);
  int lst = -1;
  ASSERT_EQ(dml__lst_get_lstid(job, &lst), 0);
  const struct {
    int entity;
    const char *args;
  } cases[] = {
      {job, "-t job -e j -d ATTR"},
      {step, "-t step -e j/pcb -d ATTR"},
      {lyr, "-t layer -e j/pcb/top -d ATTR"},
      {sym_ent, "-t symbol -e j/logo -d ATTR"},
      {lst, "-t matrix -e j/matrix -d ATTR"},
  };
  // Each entity is asked while still empty and again after .comment is set. As the job comes
  // first, the empty answer of the step also shows that an attribute of the job is not passed down
  // to it.
  for (const auto &c : cases) {
    EXPECT_EQ(ask_ok(c.args),
              "set gATTRname   = ()\nset gATTRval    = ()\nset gATTRvalue2 = ()\nset gATTRunit2  = ()\n")
        << c.args;
    set_attr(c.entity, ".comment", "hi");
    EXPECT_EQ(ask_ok(std::string(c.args) + " -m display"), "ATTR[1]:name=.comment,val=hi\n") << c.args;
  }
  // Unique XML: one node per attribute, named after it.
  int doc = -1;
  ASSERT_EQ(gen__qtxmlif_create("info", &doc), 0);
  tav__info_xml_set_unique_flag(1);
  int count = 0;
  // Uses the .comment the loop left on the job. The unique flag outlasts the call, so this is an
  // EXPECT: a failure must still reach the line that clears the flag, or later XML requests would
  // take this form.
  EXPECT_EQ(tav__info_xml("-t job -e j -d ATTR", 0, doc, 3, &count, open_job_cb), 0);
  tav__info_xml_set_unique_flag(0);
  char *text = nullptr;
  ASSERT_EQ(gen__qtxmlif_to_text(doc, &text), 0);
  // The leading dot of .comment becomes an underscore, since an XML name cannot start with a dot.
  EXPECT_STREQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n  <ATTR>\n    <_comment val=\"hi\"/>\n"
                     "  </ATTR>\n  <ATTR data_count=\"1\"/>\n</info>\n");
  GEN_FREE(text);
  gen__qtxmlif_destroy(doc);
}

TEST_F(InfoAttr, FeatureAttributeHistogram) {
  define_attr(job, "net_class", DML_ATR_INT, DML_ATR_CLASS_FEATURE);
  int num = live_number(job, "net_class");
  int smd = live_number(job, ".smd");
  const int values[] = {2, 1, 1, 2, 1};
  // Three pads get value 1 together with .smd and two get value 2, which gives the counts 3, 3 and
  // 2. The first pad has value 2, yet the answer lists value 1 before it.
  for (int v : values) {
    int ind = add_pad(lyr, 0, 0, 10 * MIL);
    // Declared inside the loop so that every pad starts from an empty set; otherwise .smd from one
    // pad would carry over to the next.
    dml_fatr_set_struc set{};
    dml__fatr_struc_add(lyr, num, &set, v);
    if (v == 1) dml__fatr_struc_add(lyr, smd, &set, 1);
    ASSERT_EQ(dml__fatr_set_f(lyr, &set, ind, 0, 0), 0);
  }
  // Adds nothing to any count, so a pad without attributes must not make a row of its own.
  add_pad(lyr, 0, 0, 10 * MIL);   // no attributes
  EXPECT_EQ(ask_ok("-t layer -e j/pcb/top -d FEAT_ATTR_HIST"),
            "set gFEAT_ATTR_HISTname  = ('SMD'  'net_class' 'net_class')\n"
            "set gFEAT_ATTR_HISTval   = ('True' '1'         '2'        )\n"
            "set gFEAT_ATTR_HISTcount = ('3'    '3'         '2'        )\n");
}

} // namespace
