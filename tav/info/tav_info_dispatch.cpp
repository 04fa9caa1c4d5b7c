// Data-type dispatch of the info utility: the per-entity loop, running one
// row through its handler kind with parameter selection, the value pool and
// the element blocks. Coordinate texts are in tav_info_coord.cpp; printing is
// in tav_info_output.cpp and tav_info_xml.cpp.
#include <cstring>
#include <new>
#include <string>

#include "gen/gen.h"
#include "info/tav_info_int.h"

// ---- value pool ---------------------------------------------------------------------
// Offset 0 always holds an empty text, so that a slot a handler left unfilled
// (records are allocated zeroed) reads as an empty value.

void info_pool_reset(void) {
  gen__str_free_sprintf(&state.value_pool);
}

int info_pool_add_str(uint32_t *slot, const char *text) {
  GEN_CHECK(GEN_PTR_OK(slot), INFO_ERR_INTERNAL);
  size_t offset = 0;
  // The empty text has to go in before the first value, or that value would take offset 0 and show
  // up in every unfilled slot.
  if (!state.value_pool.buf) GEN_TRY(gen__str_add_str(&state.value_pool, "", &offset));
  GEN_TRY(gen__str_add_str(&state.value_pool, text ? text : "", &offset));
  // Slots are 32 bits wide, so a pool that outgrows them is an error rather than a wrapped offset.
  GEN_CHECK(offset <= UINT32_MAX, INFO_ERR_MEMORY);
  *slot = static_cast<uint32_t>(offset);
  return 0;
}

const char *info_pool_str(uint32_t offset) {
  // An offset past the pool reads as empty text. The returned pointer goes into the pool's buffer,
  // so do not hold it across a later add or a reset.
  if (!state.value_pool.buf || offset >= state.value_pool.len) return "";
  return state.value_pool.buf + offset;
}

void info_free_param_strings(void) {
  info_free_elements(state.param_val_strings);
  info_free_elements(state.param_units_strings);
  state.param_val_strings = nullptr;
  state.param_units_strings = nullptr;
  state.num_param_strings = 0;
}

int info_str_buf_reset(gen_str_buf_struc *text) {
  GEN_CHECK(GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  GEN_TRY(gen__str_init_sprintf(text));
  return 0;
}

param_str *info_alloc_elements(int count) {
  // A count of zero also gives null, so callers must test the count before they take null for lack
  // of memory.
  if (count <= 0) return nullptr;
  return static_cast<param_str *>(
      gen__mem_calloc(static_cast<size_t>(count), sizeof(param_str), 1, __FILE__, __LINE__));
}

void info_free_elements(param_str *elements) {
  if (elements) gen__mem_free(elements, 1, __FILE__, __LINE__);
}

int info_pad_str(std::string *text, size_t width) {
  GEN_CHECK(GEN_PTR_OK(text), INFO_ERR_INTERNAL);
  if (text->size() < width) text->append(width - text->size(), ' ');
  return 0;
}

// Steps to the next selected parameter after *index. Start with -1; at the end it returns false
// and leaves *index alone. With entries 0 and 2 selected, the calls give 0, then 2, then false.
bool info_next_param(const param_def *params, int *index) {
  if (!params || !index) return false;
  for (int i = *index + 1; params[i].str; i++)
    if (params[i].selected) {
      *index = i;
      return true;
    }
  return false;
}

// Fills one element from a parameter table: each selected getter reads ctx and its text goes to
// the slot with the parameter's own index, so slots of unselected parameters stay as they were.
int info_put_params(const param_def *params, const void *ctx, param_str *element) {
  GEN_CHECK(GEN_PTR_OK(params) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  for (int ind = -1; info_next_param(params, &ind);) {
    GEN_CHECK(params[ind].get != nullptr, INFO_ERR_INTERNAL);
    std::string text;
    int s = params[ind].get(ctx, &text);
    // A skip is not an error. The slot keeps its zero and prints as an empty value, so this test
    // must come before the status check.
    if (s == INFO_PARAM_SKIP) continue;
    GEN_TRY(s);
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.c_str()));
  }
  return 0;
}

// Variant for getters that also report a number and a unit through side. The main, number and unit
// texts share one slot index in their three elements, and each is cut to the same length.
int info_put_params_side(const param_def *params, const void *ctx, info_side_texts *side, size_t cut,
                         param_str *element, param_str *numbers, param_str *units) {
  GEN_CHECK(GEN_PTR_OK(params) && GEN_PTR_OK(side) && GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  for (int ind = -1; info_next_param(params, &ind);) {
    GEN_CHECK(params[ind].get != nullptr, INFO_ERR_INTERNAL);
    *side = info_side_texts{};
    std::string text;
    GEN_TRY(params[ind].get(ctx, &text));
    GEN_TRY(info_pool_add_str(&element->slot[ind], text.substr(0, cut).c_str()));
    if (numbers && units) {
      GEN_TRY(info_pool_add_str(&numbers->slot[ind], side->number.substr(0, cut).c_str()));
      GEN_TRY(info_pool_add_str(&units->slot[ind], side->unit.substr(0, cut).c_str()));
    }
  }
  return 0;
}

// ---- running the rows -------------------------------------------------------------------

int info_run_data_type(int ent_id, data_def *row, const char *path, const data_req *req, int method,
                       FILE *fp, int info_opts, int *count_out, const char *xml_param) {
  GEN_CHECK(GEN_PTR_OK(row) && GEN_PTR_OK(req), INFO_ERR_INTERNAL);
  // Without an output file there must be an XML id, since the rows need somewhere to write.
  GEN_CHECK(GEN_PTR_OK(fp) || state.xml_id >= 0, INFO_ERR_INTERNAL);

  // Selection of the parameters.
  if (row->params)
    for (param_def *p = row->params; p->str; p++) {
      // An empty list selects everything. The flags live in the shared table and survive from the
      // previous run, so each one is set again here, true or false.
      if (req->num_list == 0) {
        p->selected = true;
        continue;
      }
      p->selected = false;
      for (int i = 0; i < req->num_list; i++)
        if (info_str_eq_nc(p->str, req->list[i])) {
          p->selected = true;
          break;
        }
    }

  // A parameter list built for the job of the path is checked here.
  if (info_th_row(row))
    for (int i = 0; i < req->num_list; i++) {
      int index = -1;
      // The selection loop above passes over names it cannot match, so for this row every
      // requested name is looked up and a failed lookup ends the run.
      GEN_TRY(info_param_by_name(row->params, req->list[i], &index));
    }

  // A free-text handler writes to fp itself and makes no elements, which is why it leaves before
  // the output step. XML alone needs the extra call.
  if (row->text_act) {
    if (int s = row->text_act(ent_id, row->udata, &req->options, path, fp, xml_param))
      return gen__log_status_check(s, __FILE__, __LINE__);
    if (method == INFO_XML) GEN_TRY(info_xml_free_text(fp, row->str, info_opts, count_out));
    return 0;
  }

  // The list handler decides the number of elements and hands over the block. It is freed here
  // whether or not the handler or the output failed.
  if (row->array && row->list_act) {
    param_str *block = nullptr;
    int count = 0;
    int s = row->list_act(ent_id, row->udata, row->params, &req->options, path, &block, &count, xml_param);
    if (s == 0)
      s = info_write_output(row->str, row->params, row->array, -1, block, count, method, fp, info_opts,
                            count_out);
    info_free_elements(block);
    if (s) return gen__log_status_check(s, __FILE__, __LINE__);
    return 0;
  }

  GEN_CHECK(GEN_PTR_OK(row->act), INFO_ERR_INTERNAL);
  // One element is enough for a single serial or a row that is no array, so it lives on the stack,
  // zeroed to make unfilled slots read as empty.
  if (req->serial != -1 || !row->array) {
    param_str element;
    std::memset(&element, 0, sizeof element);
    if (int s = row->act(ent_id, req->serial, row->udata, row->params, &req->options, path, &element))
      return gen__log_status_check(s, __FILE__, __LINE__);
    GEN_TRY(info_write_output(row->str, row->params, row->array, req->serial, &element, 1, method, fp,
                              info_opts, count_out));
    return 0;
  }

  // The whole array is wanted: ask for the count first, then run the handler once per serial from
  // 0 to count - 1. A count of zero or less still reaches the output step, with a null block.
  GEN_CHECK(GEN_PTR_OK(row->array_num_act), INFO_ERR_INTERNAL);
  int count = 0;
  if (int s = row->array_num_act(ent_id, row->udata, &req->options, path, &count))
    return gen__log_status_check(s, __FILE__, __LINE__);
  param_str *block = nullptr;
  if (count > 0) {
    block = info_alloc_elements(count);
    if (!block) {
      return gen__log_internal("(param_str_p) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
    }
  } else {
    count = 0;
  }
  for (int i = 0; i < count; i++)
    if (int s = row->act(ent_id, i, row->udata, row->params, &req->options, path, &block[i])) {
      // Every exit after the allocation has to free the block, including a failure halfway through
      // the array.
      info_free_elements(block);
      return gen__log_status_check(s, __FILE__, __LINE__);
    }
  int s = info_write_output(row->str, row->params, row->array, -1, block, count, method, fp, info_opts,
                            count_out);
  info_free_elements(block);
  if (s) return gen__log_status_check(s, __FILE__, __LINE__);
  return 0;
}

// With a request, runs the one row whose name matches in any case. Without one, runs each row of
// the entity apart from free text and stops at the first failure.
int info_run_entity_data_types(int ent_id, int ent_type, const char *path, const data_req *req,
                               int method, FILE *fp, const char *report_text_path, int info_opts,
                               int *count_out, const char *xml_param) {
  ent_def ent;
  GEN_TRY(info_get_ent_def(ent_type, &ent));
  if (ent.defs) {
    if (req) {
      for (data_def *row = ent.defs; row->str; row++)
        if (info_str_eq_nc(row->str, req->data)) {
          GEN_TRY(info_run_data_type(ent_id, row, path, req, method, fp, info_opts, count_out, xml_param));
          break;
        }
    } else {
      data_req *all = new (std::nothrow) data_req();
      if (!all) {
        return gen__log_internal("(req) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
      }
      int s = 0;
      for (data_def *row = ent.defs; row->str && s == 0; row++) {
        // Free text runs only when named.
        if (row->text_act) continue;
        // Clearing the request gives an empty parameter list, which selects all parameters, and
        // leaves the name terminated, as the copy stops one byte short of the field.
        std::memset(all, 0, sizeof *all);
        std::strncpy(all->data, row->str, sizeof all->data - 1);
        // Serial -1 asks for the whole array where the row is one.
        all->serial = -1;
        s = info_run_data_type(ent_id, row, path, all, method, fp, info_opts, count_out, xml_param);
      }
      delete all;
      if (s) return gen__log_status_check(s, __FILE__, __LINE__);
    }
  }
  // The page of a web report is made once, after every row; an entity
  // without data types still gets its (empty) page and its stream closed.
  if (method == INFO_WEB_REPORT) return info_close_and_make_report(fp, report_text_path);
  return 0;
}
