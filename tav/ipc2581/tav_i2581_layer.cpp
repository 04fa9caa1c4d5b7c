// IPC-2581 reader: the CadHeader units check, the Layer records with their sort keys,
// the stackup order, the creation of a step's netlist, EDA data and matrix layers, and
// the Xform ends. Contours are in tav_i2581_contour.cpp, steps in tav_i2581_step.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"

int i2581_bottom_seen = 0;

namespace {

// layerFunction keywords and what they make of a layer; any other keyword is a misc document.
struct function_row {
  int keyword;
  int type;
  int sub_type;
  int context;
};
const function_row function_table[] = {
    {I2581_KW_DIELCORE, DML_LYR_DIELECTRIC, DML_DIEL_CORE, DML_CTX_BOARD},
    {I2581_KW_DIELPREG, DML_LYR_DIELECTRIC, DML_DIEL_PREPREG, DML_CTX_BOARD},
    {I2581_KW_PASTEMASK, DML_LYR_SOLDER_PASTE, 0, DML_CTX_BOARD},
    {I2581_KW_SOLDERPASTE, DML_LYR_SOLDER_PASTE, 0, DML_CTX_BOARD},
    {I2581_KW_CONDUCTOR, DML_LYR_SIGNAL, 0, DML_CTX_BOARD},
    {I2581_KW_SIGNAL, DML_LYR_SIGNAL, 0, DML_CTX_BOARD},
    {I2581_KW_MIXED, DML_LYR_SIGNAL, 0, DML_CTX_BOARD},
    {I2581_KW_CONDUCTIVE_ADHESIVE, DML_LYR_MASK, 0, DML_CTX_BOARD},
    {I2581_KW_PLANE, DML_LYR_POWER_GROUND, 0, DML_CTX_BOARD},
    {I2581_KW_SILKSCREEN, DML_LYR_SILK_SCREEN, 0, DML_CTX_BOARD},
    {I2581_KW_SOLDERMASK, DML_LYR_SOLDER_MASK, 0, DML_CTX_BOARD},
    {I2581_KW_DRILL, DML_LYR_DRILL, 0, DML_CTX_BOARD},
    {I2581_KW_ROUT, DML_LYR_ROUT, 0, DML_CTX_BOARD},
    {I2581_KW_COMPONENT, DML_LYR_DOCUMENT, 0, DML_CTX_BOARD},
};

// layerFunction values of the later schemas that the keyword table lacks; they are read
// as any other keyword (misc documents).
const char *const later_functions[] = {
    "BOARDFAB",          "CONDFILM",           "CONDFOIL",          "DIELBONDPLY",
    "DIELCOVERLAY",      "EMBEDDED_COMPONENT", "COMPONENT_EMBEDDED", "COMPONENT_FORMED",
    "STACKUP_COMPOSITE", "V_CUT",              "EDGE_CHAMFER",      "EDGE_PLATING",
    "THIEVING_KEEP_INOUT", "STIFFENER",
};

struct side_row {
  int keyword;
  int side;
};
const side_row side_table[] = {
    {I2581_KW_TOP, I2581_SIDE_TOP},        {I2581_KW_BOTTOM, I2581_SIDE_BOTTOM},
    {I2581_KW_INTERNAL, I2581_SIDE_INNER}, {I2581_KW_INNER, I2581_SIDE_INNER},
    {I2581_KW_BOTH, I2581_SIDE_BOTH},
};

// Copies at most 64 characters of text in lower case.
void copy_lower(char *dst, const char *text) {
  gen__str_ncpy(dst, text ? text : "", I2581_NAME_LEN);
  dst[I2581_NAME_LEN] = '\0';
  gen__str_lwr(dst);
}

// Reads one option attribute of a Layer; 656503 with the invalid-value message when
// the text is no keyword.
int read_option(int handle, const char *name, int *value) {
  i2581_typed_attr_struc *attr = &global_state.attr;
  GEN_TRY(i2581_attr_init(attr, I2581_VAL_OPTION, name, handle));
  GEN_TRY(i2581_attr_read_typed(attr));
  *value = attr->value.i;
  return 0;
}

bool is_copper_or_dielectric(int type) {
  return type == DML_LYR_SIGNAL || type == DML_LYR_POWER_GROUND || type == DML_LYR_DIELECTRIC;
}

int next_order() { return global_state.cad.order++; }

// Reads an Xform's slots into the offsets of offsets and the rest of target, then
// clears the slots.
int read_xform(i2581_xform_struc *offsets, i2581_xform_struc *target) {
  i2581_attr_buf_struc *b = &global_state.attr_buf;
  struct {
    int handle;
    int *out;
  } lengths[] = {{b->x, &offsets->x}, {b->y, &offsets->y}};
  const char *names[] = {"xOffset", "yOffset"};
  for (int i = 0; i < 2; i++) {
    if (lengths[i].handle <= 0) continue;
    double v = 0;
    GEN_TRY(i2581_read_coord(lengths[i].handle, names[i], &v, nullptr));
    GEN_TRY(i2581_to_db(v, names[i], lengths[i].out));
  }
  char *text = nullptr;
  if (b->slot1 > 0) {
    GEN_TRY(i2581_get_attr_str(b->slot1, &text));
    double rotation = std::atof(text);
    if (!(rotation >= 0) || !std::isfinite(rotation)) return I2581_ERR_INPUT;
    target->rotation = mat__trans_mod_rot(360.0 - rotation);
    target->flags |= I2581_XF_ROT;
  }
  if (b->slot2 > 0) {
    GEN_TRY(i2581_get_attr_str(b->slot2, &text));
    if (text && gen__str_cmp_nc(text, "TRUE") == 0) {
      target->flags |= I2581_XF_MIRROR;
      // The document turns counter-clockwise and then mirrors; the job mirrors
      // first and then turns clockwise: the same placement has the document's
      // angle itself.
      if (b->slot1 > 0) target->rotation = mat__trans_mod_rot(360.0 - target->rotation);
    }
  }
  if (b->slot3 > 0) {
    GEN_TRY(i2581_get_attr_str(b->slot3, &text));
    double scale = std::atof(text);
    if (!(scale > 0) || !std::isfinite(scale)) {   // a scale that would fold or blow up the shape
      i2581_typed_attr_struc attr{};
      attr.name = "scale";
      attr.type = I2581_VAL_DOUBLE;
      return i2581_report_invalid_attr(&attr);
    }
    target->xscale = target->yscale = scale;
    target->flags |= I2581_XF_SCALE;
  }
  b->x = b->y = b->slot1 = b->slot2 = b->slot3 = 0;
  return 0;
}

int by_sort_key(const void *a, const void *b) {
  int ka = static_cast<const i2581_layer_struc *>(a)->sort_key;
  int kb = static_cast<const i2581_layer_struc *>(b)->sort_key;
  return (ka > kb) - (ka < kb);
}

// Netlist of net type 0 of the step, closed and made active; EDA data "eda" cleared or created.
int create_netlist_and_eda(i2581_local_state_struc *ls) {
  const char *net_name = dml__net_type2name(0);
  GEN_CHECK(net_name != nullptr, I2581_ERR_INTERNAL);
  GEN_TRY(dml__net_name2netid(ls->stpid, net_name, &ls->netid));
  GEN_TRY(dml__net_close(ls->netid));
  GEN_TRY(dml__net_set_active(ls->netid));
  GEN_TRY(dml__data_change_create(ls->netid));

  int exists = 0, edaid = -1;
  GEN_TRY(dml__data_exists(DML_ENT_TYPE_EDA, "eda", ls->stpid, 0, &exists, &edaid));
  if (exists && edaid > 0) {
    GEN_TRY(dml__eda_clear(edaid));
  } else {
    GEN_TRY(dml__data_open(DML_ENT_TYPE_EDA, "eda", ls->stpid, 0, &edaid));
  }
  dml_eda_struc *eda = nullptr;
  GEN_TRY(dml__eda_get(edaid, &eda));
  GEN_CHECK(GEN_PTR_OK(eda), I2581_ERR_INTERNAL);
  int is_read = 1;
  dml_prop_struc props[] = {{"is_read", &is_read}};
  GEN_TRY(dml__data_setv(edaid, props, 1));
  if (exists) {
    GEN_TRY(dml__data_change_update(edaid));
  } else {
    GEN_TRY(dml__data_change_create(edaid));
  }
  // The reader's origin code 20 is the database's IPC-2581 source.
  eda->source = global_state.eda_origin == 20 ? DML_EDA_SRC_IPC2581 : DML_EDA_SRC_UNKNOWN;
  ls->edaid = edaid;
  ls->eda = eda;
  return 0;
}

} // namespace

namespace {
// A span end that names no Layer of the document would leave the job with a
// drill or rout layer that cannot be written: the span keeps the end it has
// (both ends then name it), or none when neither end is a layer; a WARNING
// names the missing layer. The record is mended once, for every step.
void keep_span_layers(i2581_layer_struc *rec) {
  char *ends[2] = {rec->data.start_name, rec->data.end_name};
  bool missing[2];
  for (int k = 0; k < 2; k++) missing[k] = ends[k][0] && !i2581_find_layer(ends[k]);
  for (int k = 0; k < 2; k++) {
    if (!missing[k]) continue;
    char *other = ends[1 - k];
    const char *kept = missing[1 - k] || !other[0] ? "" : other;
    gen__log_write_severity("WARNING",
                            GEN_MSG("tav_i2581", 9437, "The span of layer %s names layer %s, which the document "
                                                       "does not define: the span keeps %s"),
                            rec->data.name, ends[k], *kept ? kept : "no layer");
  }
  if (missing[0] && missing[1]) {
    ends[0][0] = ends[1][0] = '\0';
  } else if (missing[0]) {
    std::memcpy(ends[0], ends[1], sizeof rec->data.start_name);
  } else if (missing[1]) {
    std::memcpy(ends[1], ends[0], sizeof rec->data.end_name);
  }
}
} // namespace

// Creates the layer of the record at sorted position i in the step.
int i2581_create_one_layer(i2581_layer_struc *rec, int i, int stpid) {
  lst_elem elem;
  std::memset(&elem, 0, sizeof elem);
  elem.type = DML_LST_ROW;
  elem.row = i + 1;
  elem.u.lyr.context = rec->data.context;
  elem.u.lyr.type = rec->data.type;
  elem.u.lyr.polarity = rec->data.polarity;
  GEN_TRY(gen__tamix_make_name_valid(rec->data.name, '_'));
  gen__str_ncpy(elem.u.lyr.name, rec->data.name, DML_NAME_LEN);

  int type = rec->data.type;
  if (type == DML_LYR_DRILL || type == DML_LYR_ROUT) {
    if (rec->data.start_name[0]) GEN_TRY(gen__tamix_make_name_valid(rec->data.start_name, '_'));
    if (rec->data.end_name[0]) GEN_TRY(gen__tamix_make_name_valid(rec->data.end_name, '_'));
    keep_span_layers(rec);
    gen__str_ncpy(elem.u.lyr.start_name, rec->data.start_name, DML_NAME_LEN);
    gen__str_ncpy(elem.u.lyr.end_name, rec->data.end_name, DML_NAME_LEN);
    int start_row = 0, end_row = 0, swap = 0;
    GEN_TRY(dml__lst_lyr_get_start_end_rows_swap(global_state.job_lstid, &elem, &start_row, &end_row,
                                                 &swap));
    if (swap) {
      gen__str_ncpy(elem.u.lyr.start_name, rec->data.end_name, DML_NAME_LEN);
      gen__str_ncpy(elem.u.lyr.end_name, rec->data.start_name, DML_NAME_LEN);
    }
  }
  if (type == DML_LYR_DIELECTRIC) {
    elem.u.lyr.diel_type = rec->data.sub_type;
    const char *sub_name = rec->data.sub_type == DML_DIEL_PREPREG ? "prepreg" : "core";
    int id = 0, found = 0;
    GEN_TRY(dml__lst_get_sub_type_by_name(global_state.job_lstid, DML_LYR_DIELECTRIC, sub_name, &id,
                                          &found));
    if (found) {
      elem.u.lyr.sub_type_id = id;
      gen__str_ncpy(elem.u.lyr.sub_type, sub_name, DML_NAME_LEN);
    }
  }
  if (i == 0) i2581_bottom_seen = 0;
  if (type == DML_LYR_SIGNAL || type == DML_LYR_POWER_GROUND) {
    if (i2581_bottom_seen) elem.u.lyr.context = DML_CTX_MISC;
    if (rec->side == I2581_SIDE_BOTTOM) i2581_bottom_seen = 1;
  }
  int other = 0;
  return dml__data_open_layer(stpid, rec->data.name, &elem, 0, &other, &rec->layer_id);
}

// ============================================================================================
// CadHeader, CadData and Layer
// ============================================================================================

int i2581_start_cadheader(void) {
  int unset = 0;
  GEN_TRY(i2581_magic_int(&global_state.cad.cadheader.units, 1, &unset));
  if (unset) {
    gen__log_internal("!is_magic", __FILE__, __LINE__, I2581_ERR_INPUT);
    return i2581_missing_attrs("CadHeader");
  }
  return 0;
}

int i2581_start_caddata(void) {
  std::memset(&global_state.cad.layer, 0, sizeof global_state.cad.layer);
  return 0;
}

int i2581_attr_layer_name(int handle) {
  char *text = nullptr;
  int valid = 0;
  GEN_TRY(i2581_read_attr_qname(handle, &text, &valid));
  i2581_layer_struc *l = &global_state.cad.layer;
  copy_lower(l->data.name, text);
  l->data.type = -1;
  l->data.context = -1;
  return 0;
}

int i2581_attr_layer_function(int handle) {
  i2581_layer_struc *l = &global_state.cad.layer;
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  int value = 0, found = 0;
  if (text) GEN_TRY(gen__sort_tfind(global_state.keywords, text, &value, &found));
  if (!found) {
    bool later = false;
    for (const char *f : later_functions)
      if (text && std::strcmp(text, f) == 0) later = true;
    if (!later) GEN_TRY(read_option(handle, "layerFunction", &value));   // reports the value
  }
  l->data.type = DML_LYR_DOCUMENT;
  l->data.sub_type = 0;
  l->data.context = DML_CTX_MISC;
  if (!found) return 0;
  for (const auto &row : function_table) {
    if (row.keyword != value) continue;
    l->data.type = row.type;
    l->data.sub_type = row.sub_type;
    l->data.context = row.context;
    break;
  }
  return 0;
}

int i2581_attr_layer_side(int handle) {
  int value = 0;
  GEN_TRY(read_option(handle, "side", &value));
  int side = I2581_SIDE_OTHER;
  for (const auto &row : side_table)
    if (row.keyword == value) side = row.side;
  global_state.cad.layer.side = side;
  return 0;
}

int i2581_attr_layer_polarity(int handle) {
  int value = 0;
  GEN_TRY(read_option(handle, "polarity", &value));
  if (value == I2581_KW_POSITIVE) {
    global_state.cad.layer.data.polarity = 0;
  } else if (value == I2581_KW_NEGATIVE) {
    global_state.cad.layer.data.polarity = 1;
  } else {
    return i2581_report_invalid_attr(&global_state.attr);
  }
  return 0;
}

int i2581_attr_span_from(int handle) {
  char *text = nullptr;
  int valid = 0;
  GEN_TRY(i2581_read_attr_qname(handle, &text, &valid));
  char *name = global_state.cad.layer.data.start_name;
  copy_lower(name, text);
  if (name[0]) GEN_TRY(gen__tamix_make_name_valid(name, '_'));
  return 0;
}

int i2581_attr_span_to(int handle) {
  char *text = nullptr;
  int valid = 0;
  GEN_TRY(i2581_read_attr_qname(handle, &text, &valid));
  char *name = global_state.cad.layer.data.end_name;
  copy_lower(name, text);
  if (name[0]) GEN_TRY(gen__tamix_make_name_valid(name, '_'));
  return 0;
}

int i2581_start_layer(void) {
  i2581_layer_struc *l = &global_state.cad.layer;
  // A Layer needs its name and its function to become a matrix row.
  if (!l->data.name[0] || l->data.type <= 0 || l->data.context <= 0)
    return i2581_missing_attrs("Layer");
  int type = l->data.type, side = l->side;
  if (is_copper_or_dielectric(type)) {
    if (side == I2581_SIDE_TOP)
      l->sort_key = 60;
    else if (side == I2581_SIDE_BOTTOM)
      l->sort_key = 140;
    else
      l->sort_key = 100 + next_order();
  } else if (type == DML_LYR_SOLDER_MASK || type == DML_LYR_MASK) {
    l->sort_key = side == I2581_SIDE_BOTTOM ? 501 : 43;
  } else if (type == DML_LYR_SILK_SCREEN) {
    l->sort_key = side == I2581_SIDE_BOTTOM ? 523 : 21;
  } else if (type == DML_LYR_SOLDER_PASTE) {
    l->sort_key = side == I2581_SIDE_BOTTOM ? 512 : 32;
  } else if (type == DML_LYR_DRILL) {
    l->sort_key = 1500;
  } else if (type == DML_LYR_ROUT) {
    l->sort_key = 2000;
  } else if (type == DML_LYR_DOCUMENT) {
    l->sort_key = 3000;
  } else {
    l->sort_key = 3001 + next_order();
  }
  return 0;
}

int i2581_end_layer(void) {
  i2581_cad_struc *cad = &global_state.cad;
  if (cad->num_layers >= cad->max_layers) {
    int grow = cad->max_layers * 2;
    if (grow < 50) grow = 50;
    if (grow > 1000000) grow = 1000000;
    void *_new_buf = gen__mem_realloc(cad->layers,
                                      sizeof(i2581_layer_struc) * static_cast<size_t>(cad->max_layers + grow),
                                      1, __FILE__, __LINE__);
    GEN_CHECK(((uintptr_t)(_new_buf) > 1000), I2581_ERR_INTERNAL);
    cad->layers = static_cast<i2581_layer_struc *>(_new_buf);
    cad->max_layers += grow;
  }
  cad->layers[cad->num_layers++] = cad->layer;
  std::memset(&cad->layer, 0, sizeof cad->layer);
  return 0;
}

int i2581_start_stackup_layer(void) {
  char *ref = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.attr_buf.name, &ref));
  if (!ref) return 0;
  i2581_cad_struc *cad = &global_state.cad;
  for (int i = 0; i < cad->num_layers; i++) {
    i2581_layer_struc *l = &cad->layers[i];
    int type = l->data.type;
    if (type == DML_LYR_SILK_SCREEN || type == DML_LYR_SOLDER_MASK || type == DML_LYR_SOLDER_PASTE)
      continue;
    if (gen__str_cmp_nc(l->data.name, ref) != 0) continue;
    if (l->side == I2581_SIDE_INNER)
      l->sort_key = 100 + cad->order;
    else
      l->sort_key += cad->order;
    cad->order++;
    break;
  }
  return 0;
}

// ============================================================================================
// Layers of a step
// ============================================================================================

int i2581_create_layers(void) {
  i2581_local_state_struc *ls = global_state.local_state;
  GEN_CHECK(GEN_PTR_OK(ls), I2581_ERR_INTERNAL);
  GEN_TRY(create_netlist_and_eda(ls));
  i2581_cad_struc *cad = &global_state.cad;
  if (cad->num_layers > 1)
    std::qsort(cad->layers, static_cast<size_t>(cad->num_layers), sizeof(i2581_layer_struc), by_sort_key);
  for (int i = 0; i < cad->num_layers; i++) GEN_TRY(i2581_create_one_layer(&cad->layers[i], i, ls->stpid));
  return 0;
}

// ============================================================================================
// Xform
// ============================================================================================

int i2581_start_xform(void) {
  std::memset(&global_state.xform, 0, sizeof global_state.xform);
  std::memset(&global_state.location, 0, sizeof global_state.location);
  return 0;
}

int i2581_start_shape_xform(void) {
  std::memset(&global_state.shape_xform, 0, sizeof global_state.shape_xform);
  return 0;
}

int i2581_end_xform(void) { return read_xform(&global_state.location, &global_state.xform); }

int i2581_end_shape_xform(void) {
  return read_xform(&global_state.shape_xform, &global_state.shape_xform);
}

namespace {
// The name after the last ':' ("LAYER:bottom" names "bottom").
const char *unprefixed(const char *name) {
  const char *colon = name ? std::strrchr(name, ':') : nullptr;
  return colon ? colon + 1 : (name ? name : "");
}
} // namespace

const i2581_layer_struc *i2581_find_layer(const char *ref) {
  if (!ref || !*ref) return nullptr;
  const i2581_cad_struc &cad = global_state.cad;
  for (int i = 0; i < cad.num_layers; i++)
    if (gen__str_cmp_nc(cad.layers[i].data.name, ref) == 0) return &cad.layers[i];
  // The records' names are made valid when a step creates the layers ("LAYER:x"
  // becomes "layer_x"): the reference made valid names the same layer.
  char valid[I2581_NAME_LEN + 1];
  gen__str_ncpy(valid, ref, I2581_NAME_LEN);
  valid[I2581_NAME_LEN] = '\0';
  if (gen__tamix_make_name_valid(valid, '_') == 0)
    for (int i = 0; i < cad.num_layers; i++) {
      char name[I2581_NAME_LEN + 1];   // a name not yet made valid, as it will be
      std::memcpy(name, cad.layers[i].data.name, sizeof name);
      if (gen__tamix_make_name_valid(name, '_') == 0 && gen__str_cmp_nc(name, valid) == 0) return &cad.layers[i];
    }
  // Some writers refer to layers with a prefix ("LAYER:name"), or prefix the names.
  const char *bare = unprefixed(ref);
  if (!*bare) return nullptr;
  for (int i = 0; i < cad.num_layers; i++)
    if (gen__str_cmp_nc(unprefixed(cad.layers[i].data.name), bare) == 0) return &cad.layers[i];
  return nullptr;
}
