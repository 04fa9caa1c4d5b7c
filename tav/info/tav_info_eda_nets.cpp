// Net rows of the eda entity of the info utility: the number of nets, one
// element per net (orig name, component pins, subnet counts, attributes,
// properties), the net-type clearance rules with their 63 clearance values,
// and the EDA data's own property list. Components and packages are in
// tav_info_eda.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "dml/dml.h"
#include "dml/dml_eda.h"
#include "dml/dml_feat.h"
#include "gen/gen.h"
#include "info/tav_info_int.h"

namespace {

// Clearance codes of the job database by parameter udata - 5 (udata 5 to 67).
const int supported_clearance_types[] = {
    // via2via .. bb_via2thru_via
    100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
    // dwire2dwire, dwire2hole, dwire2owire
    149, 150, 151,
    // hole2hole, hole2owire
    146, 147,
    // line2line .. line2thru_via
    118, 119, 120, 121, 122, 123, 124,
    // owire2owire
    148,
    // shape2smd_pin .. thru_via2thru_via
    125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145,
    // thru_pin2bond_pad .. dpair_sep_scnd
    152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162};
const int supported_clearance_types_num =
    static_cast<int>(sizeof supported_clearance_types / sizeof supported_clearance_types[0]);
static_assert(sizeof supported_clearance_types / sizeof supported_clearance_types[0] == 63,
              "63 clearance codes");

struct net_counts {
  int toeprints = 0, vias = 0, traces = 0, planes = 0, features = 0;
};

// The nodes text of a net into the state's list text.
int net_nodes(int eda, const dml_eda_net_struc *net, const int num_comps[2],
              int num_toeprints) {
  GEN_TRY(info_str_buf_reset(&state.list_text));
  int written = 0;
  for (int k = 0; k < net->num_subnets && written < num_toeprints; k++) {
    const dml_eda_subnet_struc &sub = net->subnets[k];
    if (sub.type != EDA_SUBNET_TOEPRINT) continue;
    written++;
    if (sub.side < 0 || sub.side > 1 || sub.comp_num < 0 || sub.comp_num >= num_comps[sub.side]) continue;
    dml_eda_comp_struc *comp = nullptr;
    GEN_TRY(dml__eda_get_comp(eda, sub.side, sub.comp_num, &comp));
    if (!comp) continue;
    const char *refdes = dml__eda_name(eda, comp->name);
    if (!refdes) refdes = "";
    if (sub.toeprint_num >= 0 && sub.toeprint_num < comp->num_toeprints) {
      const char *pin = dml__eda_name(eda, comp->toeprints[sub.toeprint_num].name);
      GEN_TRY(gen__str_add_sprintf(&state.list_text, "(%s,%s)", refdes, pin ? pin : ""));
      continue;
    }
    if (sub.num_fids <= 0) continue;
    const char *net_name = dml__eda_name(eda, net->name);
    gen__log_write_severity("ERROR",
                            GEN_MSG("tav_info", 9335, "Illegal net %s reference to component %s toeprint #%d of %d"),
                            net_name ? net_name : "", refdes, sub.toeprint_num + 1, comp->num_toeprints);
    GEN_TRY(gen__str_add_sprintf(&state.list_text, "(%s,#%d)", refdes, sub.toeprint_num + 1));
  }
  return 0;
}

} // namespace

// ---- NUM_NETS, NUM_NET_TYPE_CLEARANCES ------------------------------------------------------

int info_eda_num_nets_act(int eda, int, int, param_def *, const info_options_struc *, const char *,
                          param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(dml__eda_get_num_nets(eda, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], std::to_string(count).c_str()));
  return 0;
}

int info_eda_num_clearances_act(int eda, int, int, param_def *, const info_options_struc *, const char *,
                                param_str *element) {
  GEN_CHECK(GEN_PTR_OK(element), INFO_ERR_INTERNAL);
  int count = 0;
  GEN_TRY(dml__edanets_get_num_net_type_clearances(eda, &count));
  GEN_TRY(info_pool_add_str(&element->slot[0], std::to_string(count).c_str()));
  return 0;
}

// ---- NET -----------------------------------------------------------------------------------------

int info_eda_net_list(int eda, int, param_def *params, const info_options_struc *options, const char *,
                      param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count) && GEN_PTR_OK(options), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  if (eda == -1) return 0;
  int opt_num = options->num;
  if (!(opt_num >= 0 && opt_num < 2))
    return gen__log_internal("((opt_num) >= 0 && (opt_num) < (2))", __FILE__, __LINE__, INFO_ERR_INTERNAL);
  bool select = opt_num == 1;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  int num_nets = 0;
  GEN_TRY(dml__eda_get_num_nets(eda, &num_nets));
  int num_comps[2] = {0, 0};
  for (int side = 0; side < 2; side++) GEN_TRY(dml__eda_get_num_comps(eda, side, 1, &num_comps[side]));
  const int step = select ? 75 : num_nets + 1;

  param_str *block = nullptr;
  int capacity = 0, used = 0;
  info_block_holder holder{&block};
  for (int i = 0; i < num_nets; i++) {
    if (select) {
      int layer = -1, feature = -1;
      GEN_TRY(dml__edanets_find_attr_lyrid_and_nf(eda, DML_EDANETS_NET, i, &layer, &feature));
      // Without an attribute layer no net feature can be selected.
      if (layer == -1) continue;
      int selected = 0;
      GEN_TRY(dml__f_is_selected(layer, feature, &selected));
      if (!selected) continue;
    }
    dml_eda_net_struc *net = nullptr;
    GEN_TRY(dml__eda_get_net(eda, i, &net));
    GEN_CHECK(GEN_PTR_OK(net), INFO_ERR_INTERNAL);
    GEN_TRY(info_grow_elements(&block, &capacity, used, step, INFO_ERR_INTERNAL));
    param_str *element = &block[used++];
    net_counts n;
    for (int k = 0; k < net->num_subnets; k++) {
      const dml_eda_subnet_struc &sub = net->subnets[k];
      switch (sub.type) {
      case EDA_SUBNET_TOEPRINT: n.toeprints++; break;
      case EDA_SUBNET_VIA: n.vias++; break;
      case EDA_SUBNET_TRACE: n.traces++; break;
      case EDA_SUBNET_PLANE: n.planes++; break;
      default: break;
      }
      n.features += sub.num_fids;
    }
    for (int ind = -1; info_next_param(params, &ind);) {
      std::string text;
      switch (params[ind].udata) {
      case 1: {
        static char name[INFO_ORIG_NAME_TEXT];
        GEN_TRY(info_eda_orig_name(eda, net, name));
        text = name;
        break;
      }
      case 2: text = std::to_string(n.toeprints); break;
      case 3:
        GEN_TRY(net_nodes(eda, net, num_comps, n.toeprints));
        text = state.list_text.buf ? state.list_text.buf : "";
        break;
      case 4: {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Vias=%d;Traces=%d;Planes=%d", n.vias, n.traces, n.planes);
        text = buf;
        break;
      }
      case 5: text = std::to_string(net->num_subnets); break;
      case 6: text = std::to_string(n.features); break;
      case 7: {
        static char attrs[DML_EDANETS_ATTR_STR_LEN];
        GEN_TRY(dml__edanets_get_attr_str(eda, DML_EDANETS_NET, i, -1, state.units, attrs));
        text = attrs;
        break;
      }
      case 8: {
        const char *props = nullptr;
        GEN_TRY(info_props_to_str(eda, &net->props, &props));
        text = props ? props : "";
        break;
      }
      default: return gen__log_internal("params[ind].udata & 0", __FILE__, __LINE__, INFO_ERR_INTERNAL);
      }
      GEN_TRY(info_pool_add_str(&element->slot[ind], text.c_str()));
    }
  }
  *elements = block;
  *count = used;
  holder.keep = true;
  return 0;
}

// ---- NET_TYPE_CLEARANCES ---------------------------------------------------------------------------

int info_eda_clearances_list(int eda, int, param_def *params, const info_options_struc *, const char *,
                             param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  if (eda == -1) return 0;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  int dependent = 0;
  GEN_TRY(dml__edanets_net_clearances_cnsa_dependent(eda, &dependent));

  param_str *block = nullptr;
  int capacity = 0, used = 0;
  info_block_holder holder{&block};
  static char constr_area[DML_EDANETS_CLEARANCE_TEXT], type1[DML_EDANETS_CLEARANCE_TEXT],
      type2[DML_EDANETS_CLEARANCE_TEXT], layers[4000];
  for (int r = 0; r < e->num_net_type_clearances; r++) {
    const dml_edanets_clearance_struc &rec = e->net_type_clearances[r];
    if (rec.flag) continue;
    GEN_TRY(info_grow_elements(&block, &capacity, used, 100, INFO_ERR_INTERNAL));
    param_str *element = &block[used++];
    GEN_TRY(dml__edanets_get_net_type_clearances_id(&rec, constr_area, type1, type2, layers));
    const char *net_type1 = type1, *net_type2 = type2;
    // Rules that do not depend on the constraint area are held the other way round.
    if (!dependent && std::strcmp(type2, "*") != 0) {
      net_type1 = type2;
      net_type2 = type1;
    }
    for (int ind = -1; info_next_param(params, &ind);) {
      std::string text;
      int u = params[ind].udata;
      switch (u) {
      case 1: text = constr_area; break;
      case 2: text = net_type1; break;
      case 3: text = net_type2; break;
      case 4: text = layers; break;
      default: {
        if (!(u >= 5 && u <= 67))
          return gen__log_internal("params[ind].udata >= 5 && params[ind].udata <= 67", __FILE__, __LINE__,
                                   INFO_ERR_INTERNAL);
        int param_id = u - 5;
        if (param_id >= supported_clearance_types_num) {
          gen__log_disable_stdout();
          gen__log_internal("param_id < supported_clearance_types_num", __FILE__, __LINE__, INFO_ERR_INTERNAL);
          gen__log_enable_stdout();
          break;
        }
        int id = -1;
        GEN_TRY(dml__edanets_net_clearance_type2id(supported_clearance_types[param_id], &id));
        if (id >= 0 && id < DML_EDANETS_NUM_CLEARANCES && rec.values[id] != 0) {
          char buf[INFO_COORD_TEXT] = "";
          GEN_TRY(info_coord_to_str(rec.values[id], 1, buf, 2));
          text = buf;
        }
        break;
      }
      }
      GEN_TRY(info_pool_add_str(&element->slot[ind], text.c_str()));
    }
  }
  *elements = block;
  *count = used;
  holder.keep = true;
  return 0;
}

// ---- PROPERTIES ------------------------------------------------------------------------------------

int info_eda_properties_list(int eda, int, param_def *params, const info_options_struc *, const char *,
                             param_str **elements, int *count, const char *) {
  GEN_CHECK(GEN_PTR_OK(elements) && GEN_PTR_OK(count), INFO_ERR_INTERNAL);
  *elements = nullptr;
  *count = 0;
  dml_eda_struc *e = nullptr;
  GEN_TRY(dml__eda_get(eda, &e));
  GEN_CHECK(GEN_PTR_OK(e), INFO_ERR_INTERNAL);
  if (e->props.num_props <= 0) return 0;
  param_str *block = info_alloc_elements(e->props.num_props);
  if (!block) return gen__log_internal("(param_str) != ((void *)0)", __FILE__, __LINE__, INFO_ERR_MEMORY);
  info_block_holder holder{&block};
  int n = 0;
  GEN_TRY(info_props_to_elements(eda, &e->props, params, block, &n));
  *elements = block;
  *count = n;
  holder.keep = true;
  return 0;
}
