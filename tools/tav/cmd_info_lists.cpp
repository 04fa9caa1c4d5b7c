// "tav info-lists" and "tav info-resolve": the lists that a request dialog
// offers (entity types, data types, parameters, options) and the entity-path
// resolution of the info utility, for scripts that build requests.
#include <iostream>
#include <string>

#include "commands.h"
#include "gen/gen.h"
#include "info/tav_info.h"

namespace {
// CLI11 fills these variables while it parses the command line, and run_lists and the info-resolve
// callback read them afterwards. ENTITY and DATA_TYPE are optional, so an empty string means the
// word was not given.
std::string what, entity, data_type, resolve_path;
int resolve_type = 0;

// Takes over the list: it is printed one name per line, then freed here, so the caller must not
// use it again. The status is tested first, because list and count are only used after a call that
// returned 0.
void print_names(int status, char **list, int count, const std::string &what_failed) {
  if (status != 0) throw tavtool::failure{1, what_failed + " failed, status " + std::to_string(status)};
  for (int i = 0; i < count; i++) std::cout << list[i] << "\n";
  gen__str_list_text_free(list, count);
}

// True when the utility knows the entity type (the entity-type list holds
// only entities with data types; the others answer with no data types).
bool entity_known(const std::string &name) {
  // These names are matched before the utility is asked, so they pass whatever its entity-type
  // list holds.
  static const char *const without_tables[] = {"font", "wheel_template", "netlist", "shape_list",
                                               "ent_attributes"};
  for (const char *n : without_tables)
    if (gen__str_cmp_nc(n, name.c_str()) == 0) return true;
  tav_info_ent_type_struc *list = nullptr;
  int count = 0;
  if (tav__info_get_entity_types(&list, &count) != 0) return false;
  bool known = false;
  for (int i = 0; i < count; i++) {
    // The loop runs on after a match because each name is a separate allocation freed in the same
    // pass; a break here would leak the remaining names.
    if (gen__str_cmp_nc(list[i].name, name.c_str()) == 0) known = true;
    gen__mem_free(list[i].name, 1, __FILE__, __LINE__);
  }
  gen__mem_free(list, 1, __FILE__, __LINE__);
  return known;
}

// Looks the name up among the data types of one entity, so ent should have passed entity_known
// first. EXISTS gives false even when it is listed: "parameters" with EXISTS ends as an unknown
// data type, while "data-types" still prints it.
bool data_type_known(const std::string &ent, const std::string &data) {
  tav_info_data_type_struc *list = nullptr;
  int count = 0;
  if (tav__info_get_data_types(ent.c_str(), &list, &count) != 0) return false;
  bool known = false;
  for (int i = 0; i < count; i++) {
    // EXISTS is answered by every entity but has no parameters or options.
    if (gen__str_cmp_nc(list[i].name, data.c_str()) == 0 && gen__str_cmp_nc(list[i].name, "EXISTS") != 0)
      known = true;
    gen__mem_free(list[i].name, 1, __FILE__, __LINE__);
  }
  gen__mem_free(list, 1, __FILE__, __LINE__);
  return known;
}

void run_lists() {
  // Empty words pass both checks and are reported by the branches below, which know what each list
  // needs. The entity is checked before the data type, since the second lookup depends on it. For
  // "entities" a given ENTITY is ignored.
  if (what != "entities" && !entity.empty() && !entity_known(entity))
    throw tavtool::failure{1, "unknown entity type - " + entity};
  if ((what == "parameters" || what == "options") && !entity.empty() && !data_type.empty() &&
      !data_type_known(entity, data_type))
    throw tavtool::failure{1, "unknown data type - " + data_type + " (entity " + entity + ")"};
  if (what == "entities") {
    tav_info_ent_type_struc *list = nullptr;
    int count = 0;
    int status = tav__info_get_entity_types(&list, &count);
    if (status != 0) throw tavtool::failure{1, "entity types failed, status " + std::to_string(status)};
    for (int i = 0; i < count; i++) {
      std::cout << list[i].name << "\t" << list[i].ent_type << "\n";
      gen__mem_free(list[i].name, 1, __FILE__, __LINE__);
    }
    gen__mem_free(list, 1, __FILE__, __LINE__);
  } else if (what == "data-types") {
    if (entity.empty()) throw tavtool::failure{1, "data-types needs ENTITY"};
    tav_info_data_type_struc *list = nullptr;
    int count = 0;
    int status = tav__info_get_data_types(entity.c_str(), &list, &count);
    if (status != 0) throw tavtool::failure{1, "data types failed, status " + std::to_string(status)};
    for (int i = 0; i < count; i++) {
      // The second column appears only for serial data types, so a script must accept lines with
      // no tab.
      std::cout << list[i].name << (list[i].serial ? "\tserial" : "") << "\n";
      gen__mem_free(list[i].name, 1, __FILE__, __LINE__);
    }
    gen__mem_free(list, 1, __FILE__, __LINE__);
  } else if (what == "parameters" || what == "options") {
    if (entity.empty() || data_type.empty()) throw tavtool::failure{1, what + " needs ENTITY and DATA_TYPE"};
    char **list = nullptr;
    int count = 0;
    // Both calls fill the same kind of list, so print_names serves either; what doubles as the
    // failure text, as in "options failed, status 5".
    int status = what == "parameters"
                     ? tav__info_get_parameters(entity.c_str(), data_type.c_str(), &list, &count)
                     : tav__info_get_options(entity.c_str(), data_type.c_str(), &list, &count);
    print_names(status, list, count, what);
  } else {
    throw tavtool::failure{1, "unknown list - " + what + " (entities, data-types, parameters, options)"};
  }
}

tavtool::registrar reg([](CLI::App &app) {
  auto *lists = app.add_subcommand("info-lists", "list what info requests may name");
  // Only WHAT is required by the parser, because the need for the other two depends on its value;
  // run_lists enforces that.
  lists->add_option("WHAT", what, "entities | data-types | parameters | options")->required();
  lists->add_option("ENTITY", entity, "entity type name (for data-types, parameters, options)");
  lists->add_option("DATA_TYPE", data_type, "data type name (for parameters, options)");
  lists->callback(run_lists);

  auto *res = app.add_subcommand("info-resolve", "resolve an info entity path to its database id");
  res->add_option("ENT_TYPE", resolve_type, "database entity type (-1 root, 5555 comp)")->required();
  res->add_option("PATH", resolve_path, "entity path, names joined by '/'")->required();
  res->callback([] {
    int id = 0, exists = 0;
    // Status and exists are separate answers: with status 0 and exists 0 the command prints
    // "missing" and does not fail, so scripts must read the first column.
    int status = tav__info_ent_str2id(resolve_type, resolve_path.c_str(), 1, 0, 0, &id, &exists);
    if (status != 0) throw tavtool::failure{1, "cannot resolve " + resolve_path + ", status " + std::to_string(status)};
    std::cout << (exists ? "exists" : "missing") << "\t" << id << "\n";
  });
});
} // namespace
