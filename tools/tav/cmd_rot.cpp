// "tav rot ...": rotation tables of design centres in the library job: list,
// exists, add, show, set (an entry, written at once), rename and delete.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_rot.h"

namespace {

// CLI11 fills these strings while parsing, before the callback of the chosen subcommand runs, and
// the subcommands share dc. Angle and offsets stay text here so that number() can refuse bad words
// with the program's own message. The defaults of type_word and pn_word hold when add is given no
// --type or --pn-by.
std::string dc, new_dc, type_word = "CAD", pn_word = "IPN", package, angle_word, dx_word, dy_word;

[[noreturn]] void fail_status(const std::string &what, int status) {
  throw tavtool::failure{1, what + ": " + std::to_string(status) + " " + gen__err_mess(status)};
}

// Zero is success. Any other status throws, so the code after a check can rely on the outputs of
// the call.
void check(const std::string &what, int status) {
  if (status) fail_status(what, status);
}

// The index found is itself the value handed to the library, so the order of names matters. The
// comparison is exact: "cad" does not match "CAD".
int choice(const std::string &word, const char *const *names, int count, const char *what) {
  for (int i = 0; i < count; i++)
    if (word == names[i]) return i;
  throw tavtool::failure{1, std::string("illegal ") + what + " - " + word};
}

double number(const std::string &word, const char *what, double limit) {
  double v = 0;
  int valid = 0;
  gen__str_get_double(word.c_str(), &v, &valid);
  // The limit applies to the magnitude and is inclusive. The isfinite test is needed for NaN,
  // which compares false with any limit and would otherwise pass.
  if (!valid || !std::isfinite(v) || std::fabs(v) > limit) throw tavtool::failure{1, std::string("illegal ") + what + " - " + word};
  return v;
}

// The design centre's table in the database, locked for the command's life.
struct locked_table {
  int table = 0;
  // If the lock fails, check throws out of the constructor and the destructor does not run, so a
  // table that was not locked is not unlocked.
  explicit locked_table(const std::string &name) { check("cannot lock the table of " + name, dml__rot_lock_rn_table(name.c_str(), &table)); }
  ~locked_table() { dml__rot_unlock_rn_table(table); }
};

// A design-centre name names one folder of the rotation tables: refused
// names and a centre that is or is not there are the user's errors, told
// before the library would meet them as failed checks.
void need_name(const std::string &name) {
  // The length is counted in bytes, not characters. A dot inside a name is accepted, as in "a.b";
  // only the whole names "." and ".." are refused.
  bool ok = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.size() <= 64;
  if (!ok) throw tavtool::failure{1, "illegal design centre name - " + name};
}

bool dc_exists(const std::string &name) {
  // Checking the name here covers need_dc and need_no_dc too, since both come through this
  // function.
  need_name(name);
  unsigned char exists = 0;
  check("design centre " + name, tav__rot_dc_exists(name.c_str(), &exists));
  return exists != 0;
}

void need_dc(const std::string &name) {
  if (!dc_exists(name)) throw tavtool::failure{1, "no such design centre - " + name};
}

void need_no_dc(const std::string &name) {
  if (dc_exists(name)) throw tavtool::failure{1, "design centre exists - " + name};
}

void run_list() {
  char **list = nullptr;
  int count = 0;
  check("cannot list the design centres", tav__rot_get_design_centers(&list, &count));
  for (int i = 0; i < count; i++) std::cout << list[i] << "\n";
  gen__str_list_text_free(list, count);
}

void run_exists() {
  // A missing centre is an ordinary answer here and prints "no", while an illegal name still
  // fails.
  std::cout << (dc_exists(dc) ? "yes" : "no") << "\n";
}

void run_add() {
  static const char *const types[] = {"CAD", "CPL"}, *const pns[] = {"IPN", "CPN", "Part"};
  // The positions give the values passed on: CPL is 1 and Part is 2. Both words are checked before
  // the database is touched.
  int type = choice(type_word, types, 2, "table type"), pn = choice(pn_word, pns, 3, "part-number choice");
  need_no_dc(dc);
  check("cannot add design centre " + dc, tav__rot_add_dc(dc.c_str(), type, pn));
}

void run_show() {
  need_dc(dc);
  // The lock lasts until t leaves scope, also when a later check throws.
  locked_table t(dc);
  check("cannot read the table of " + dc, tav__rot_read_rn_table(t.table));
  int num = 0;
  check("table of " + dc, dml__rot_get_rn_table_info(t.table, nullptr, nullptr, nullptr, &num, nullptr, nullptr));
  for (int i = 0; i < num; i++) {
    const char *name = nullptr;
    double angle = 0;
    int dx = 0, dy = 0, polarity = 0;
    check("table of " + dc, dml__rot_get_rn_entry(t.table, i, &name, &angle, &dx, &dy, &polarity, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr));
    char line[256];
    // There are 10160 database units to a mil, so a stored dx of 25400 prints as 2.500. A line too
    // long for the buffer is cut at 255 characters.
    std::snprintf(line, sizeof line, "%s %g %.3f %.3f %d", name, angle, dx / 10160.0, dy / 10160.0, polarity);
    std::cout << line << "\n";
  }
}

void run_set() {
  if (package.empty() || package.size() > 64) throw tavtool::failure{1, "illegal package name - " + package};
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, pass. As signed
  // values they would be negative and count as control characters.
  for (unsigned char c : package)
    if (c < 0x20 || c == 0x7f) throw tavtool::failure{1, "illegal package name - " + package};
  double angle = number(angle_word, "angle", 1e6);
  // Offsets in mils; the database holds them as 32-bit units.
  double dx = number(dx_word, "offset", 2e9 / 10160.0), dy = number(dy_word, "offset", 2e9 / 10160.0);
  need_dc(dc);
  locked_table t(dc);
  // Reading, changing and writing use one table handle under one lock. The read comes first so
  // that the entry is added to the stored table.
  check("cannot read the table of " + dc, tav__rot_read_rn_table(t.table));
  // Mils become units here: 2.5 gives 25400. The offset limit above keeps the product within 2e9,
  // which fits a 32-bit int.
  check("cannot set the entry", dml__rot_add_rn_entry(t.table, package.c_str(), angle, gen__round_int_near(dx * 10160.0),
                                                      gen__round_int_near(dy * 10160.0), 0, "", "", "", "", "", nullptr));
  // Reached only if the read and the change succeeded, because a failed check throws before it.
  check("cannot write the table of " + dc, tav__rot_write_rn_table(t.table));
}

void run_rename() {
  need_dc(dc);
  // Tested before need_no_dc, which would otherwise report the centre's own name as already taken.
  if (new_dc == dc) throw tavtool::failure{1, "design centre " + dc + " already has that name"};
  need_no_dc(new_dc);
  check("cannot rename " + dc + " to " + new_dc, tav__rot_rename_dc(dc.c_str(), new_dc.c_str()));
}
void run_delete() {
  need_dc(dc);
  check("cannot delete design centre " + dc, tav__rot_delete_dc(dc.c_str()));
}

tavtool::registrar reg([](CLI::App &app) {
  auto *rot = app.add_subcommand("rot", "rotation tables of design centres");
  // Exactly one subcommand must be given, so "tav rot" alone is an error.
  rot->require_subcommand(1);
  rot->add_subcommand("list", "list the design centres")->callback(run_list);
  auto *ex = rot->add_subcommand("exists", "tell whether a design centre exists");
  ex->add_option("DC", dc, "design centre")->required();
  ex->callback(run_exists);
  auto *add = rot->add_subcommand("add", "add a design centre with an empty table");
  add->add_option("DC", dc, "design centre")->required();
  add->add_option("--type", type_word, "CAD (default) or CPL");
  add->add_option("--pn-by", pn_word, "IPN (default), CPN or Part");
  add->callback(run_add);
  auto *show = rot->add_subcommand("show", "print the table: NAME ANGLE DX DY POLARITY (offsets in mils)");
  show->add_option("DC", dc, "design centre")->required();
  show->callback(run_show);
  auto *set = rot->add_subcommand("set", "add or replace an entry and write the table");
  set->add_option("DC", dc, "design centre")->required();
  set->add_option("PACKAGE", package, "package name")->required();
  // CLI11 fills positional arguments in the order they are added, so moving these lines changes
  // the meaning of the command line.
  set->add_option("ANGLE", angle_word, "rotation angle")->required();
  set->add_option("DX", dx_word, "x offset in mils")->required();
  set->add_option("DY", dy_word, "y offset in mils")->required();
  set->callback(run_set);
  auto *ren = rot->add_subcommand("rename", "rename a design centre");
  ren->add_option("OLD", dc, "design centre")->required();
  ren->add_option("NEW", new_dc, "new name")->required();
  ren->callback(run_rename);
  auto *del = rot->add_subcommand("delete", "delete a design centre and its table");
  del->add_option("DC", dc, "design centre")->required();
  del->callback(run_delete);
});

} // namespace
