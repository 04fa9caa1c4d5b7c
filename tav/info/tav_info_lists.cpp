// Root and job lists of the info utility: the names of an entity's children
// of one type (jobs, steps, symbols, layers, nets ...), the job's forms and
// flows, the job's folder and a step's affecting bill of materials.
#include <cstring>
#include <utility>

#include "dml/dml.h"
#include "dml/dml_net.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"
#include "vek/vek.h"

namespace {

// One element per name, the name in slot 0.
int names_to_elements(char **names, int count, param_str **elements, int *num) {
  // The caller owns the finished block. Both outputs are written only after every name is stored,
  // so a failure leaves them as they were.
  param_str *block = info_alloc_elements(count);
  if (!block) return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  for (int i = 0; i < count; i++)
    if (int s = info_pool_add_str(&block[i].slot[0], names[i])) {
      // Drops the whole block, including the names already stored.
      info_free_elements(block);
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
  *elements = block;
  *num = count;
  return 0;
}

} // namespace

// The udata value is the entity type of the children to list. No children, or no active nets,
// gives a null list, a count of 0 and status 0.
int info_entity_list_act(int ent_id, int udata, param_def *, const info_options_struc *, const char *,
                         param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  char **names = nullptr;
  int num = 0;
  GEN_TRY(dml__data_list(ent_id, udata, 0, 0, 0, &names, &num));
  if (num <= 0) return 0;
  // Two counts are kept: listed for the answer, num for freeing the whole name array.
  int listed = num;
  int status = 0;
  if (udata == DML_ENT_TYPE_NET) {
    // Only active nets are listed, packed from the first element.
    listed = 0;
    for (int i = 0; i < num && status == 0; i++) {
      int net = -1, active = 0;
      // Errors are kept in status instead of returned at once, because the names still have to be
      // freed below.
      status = dml__net_name2netid(ent_id, names[i], &net);
      if (status == 0) status = dml__net_is_active(net, &active);
      // Swapping keeps each pointer in the array exactly once, so the later free still reaches
      // them all. With a, b, c and b inactive, the array becomes a, c, b and listed is 2.
      if (status == 0 && active) std::swap(names[listed++], names[i]);
    }
  }
  if (status == 0 && listed > 0) status = names_to_elements(names, listed, elements, count);
  gen__str_list_text_free(names, num);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  return 0;
}

// Lists the names of one kind, given by udata, under the parent named by ent_id.
int info_forms_flows_list_act(int ent_id, int udata, param_def *, const info_options_struc *,
                              const char *, param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  vek_list_filter_struc filter;
  // Fields not set below stay zero.
  std::memset(&filter, 0, sizeof filter);
  GEN_TRY(dml__data_id2name(ent_id, filter.name_parent));
  filter.kind = udata;
  vek_list_entry_struc *list = nullptr;
  int num = 0;
  GEN_TRY(vek__fwutil_get_list(1, &filter, 1, &list, &num));
  int status = 0;
  if (num > 0) {
    param_str *block = info_alloc_elements(num);
    if (!block) status = gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
    // Stops at the first name that fails; the block is then freed as a whole and the outputs stay
    // null and 0.
    for (int i = 0; block && i < num && status == 0; i++)
      status = info_pool_add_str(&block[i].slot[0], list[i].name);
    if (status == 0 && block) {
      *elements = block;
      *count = num;
    } else {
      info_free_elements(block);
    }
  }
  // Runs after success and failure alike, since the names were already handed to the pool.
  if (list) gen__mem_free(list, 1, __FILE__, __LINE__);
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  return 0;
}

// Ignores the entity and looks up the job named in the shared state.
int info_job_path_act(int, int, int, param_def *, const info_options_struc *, const char *,
                      param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  vek_job_struc job;
  GEN_TRY(vek__fwutil_find_job(state.job_name, &job));
  GEN_TRY(info_pool_add_str(&element->slot[0], job.path));
  return 0;
}

int info_affecting_bom_act(int ent_id, int, int, param_def *, const info_options_struc *, const char *,
                           param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  // The initial -1 is also the value that means no bill of materials.
  int bom = -1;
  dml_prop_struc prop = {"effect_bomid", &bom};
  GEN_TRY(dml__data_getv(ent_id, &prop, 1));
  char name[DML_NAME_LEN + 1] = "";
  // A step that no bill of materials affects answers an empty name.
  if (bom != -1) GEN_TRY(dml__data_id2name(bom, name));
  GEN_TRY(info_pool_add_str(&element->slot[0], name));
  return 0;
}
