// IPC-2581 reader frame: the file test, the translation entry, state set-up and
// clean-up, the walker callbacks, the value readers and typed attribute reader, the
// general attribute handlers, the root start and the entity name check.
// Element handlers of layers, contours, steps, nets, symbols and features are elsewhere.
#include <climits>
#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tav_units.h"
#include "dml/dml.h"
#include "gen/gen.h"
#include "ipc2581/tav_i2581_int.h"


namespace i2581 {
// The one state of the reader. i2581_init zeroes and fills it, the handlers write to it during the
// walk, and i2581_cleanup frees what it owns. There is a single instance, so two translations
// cannot run at the same time in one process.
i2581_global_state_struc global_state;
}
int i2581_debug = 0;
// Stay -1 until i2581_init looks them up. The lookup takes the job id, so it is repeated for every
// translation.
int i2581_atr_geometry = -1, i2581_atr_pad_usage = -1, i2581_atr_drill = -1,
    i2581_atr_nomenclature = -1, i2581_atr_string = -1, i2581_atr_test_point = -1;

namespace {

// Names of the value types in messages, indexed by i2581_val_type.
const char *const val_type_names[13] = {
    "",           "option",          "double",           "nonNegativeDouble",  "qualifiedName",
    "string",     "anySimpleType",   "dateTime",         "positiveInteger",    "nonNegativeInteger",
    "unsignedByte", "",              "decimal"};

// Words of a Set's padUsage and the pad usage they give.
struct pad_usage_row {
  // Compared without regard to case.
  const char *word;
  int usage;
};
// Usage 0 is shared by three words. NONE gives -1, the value that a blank padUsage and i2581_init
// also give, while a word missing here makes i2581_attr_pad_usage refuse the input.
const pad_usage_row pad_usage_table[] = {
    {"TOE", 0},           {"TERMINATION", 0},   {"MASK", 0},         {"VIA", 1},
    {"GlobalFiducial", 2}, {"LocalFiducial", 3}, {"TOOLING_HOLE", 4}, {"NONE", -1},
};

// The feature attributes whose numbers every translation reads.
struct atr_row {
  const char *name;
  // Where i2581_init stores the number found for name.
  int *number;
};
const atr_row feature_attrs[] = {
    {".geometry", &i2581_atr_geometry},         {".pad_usage", &i2581_atr_pad_usage},
    {".drill", &i2581_atr_drill},               {".nomenclature", &i2581_atr_nomenclature},
    {".string", &i2581_atr_string},             {".test_point", &i2581_atr_test_point},
};

// Names the file system of the host reserves.
const char *const reserved_names[] = {"con", "prn", "nul"};

// Logs the failed check first, then the system's own error text, both with the caller's line. The
// result is a fixed error code, so a caller can return this call directly.
int system_call_error(const char *call, const char *check, int line) {
  gen__log_internal(check, __FILE__, line, I2581_ERR_INTERNAL);
  gen__log_write_severity("INTERNAL", "System %s call error : %s at %s %d\n", call, gen__err_unix(),
                          __FILE__, line);
  return I2581_ERR_INTERNAL;
}

// The bytes after the lead-in of the file test: line ends, form feeds, tabs, printable
// characters and well-formed UTF-8 sequences.
bool printable_text(const unsigned char *p, int n) {
  // The step is left out of the loop head because a UTF-8 sequence advances i by its own length
  // and a plain character by one.
  for (int i = 0; i < n;) {
    int c = p[i];
    if (c & 0x80) {
      // A sequence cut by the end of the sample is well-formed as far as it goes.
      int len = static_cast<int>(gen__str_utf8_len(p + i, static_cast<size_t>(n - i), 1));
      // A length of 0 means a malformed sequence and rejects the sample. Adding it to i instead
      // would keep the loop on the same byte forever.
      if (len == 0) return false;
      i += len;
      continue;
    }
    if (c != '\n' && c != '\r' && c != '\f' && c != '\t' && !gen__str_isprint(c)) return false;
    i++;
  }
  return true;
}

// Reads an integer and clears *valid when it lies outside min to max. A value out of range is not
// an error status: the caller has to look at *valid, and *value must not be used while that is 0.
int read_int_limited(int handle, int *value, int *valid, int min, int max) {
  GEN_TRY(i2581_read_attr_int(handle, value, valid));
  // *valid is tested first because *value is not set when the attribute is absent.
  if (*valid && (*value < min || *value > max)) *valid = 0;
  return 0;
}

} // namespace

// ============================================================================================
// Value readers
// ============================================================================================

int i2581_get_attr_str(int handle, char **text) {
  GEN_CHECK(GEN_PTR_OK(text), I2581_ERR_INTERNAL);
  *text = nullptr;
  // A handle of 0 or less stands for an attribute that the element did not give, since
  // i2581_clear_slots resets slots to 0. The result is then a null text with status 0, and callers
  // have to tell that case apart themselves.
  if (handle <= 0) return 0;
  return tav__xml_get_str(handle, text);
}

// *valid becomes 1 even for an absent attribute, so *text can be null although the value counts as
// valid.
int i2581_read_attr_str(int handle, char **text, int *valid) {
  GEN_CHECK(GEN_PTR_OK(valid), I2581_ERR_INTERNAL);
  GEN_TRY(i2581_get_attr_str(handle, text));
  *valid = 1;
  return 0;
}

// Reads like a plain string; the characters of the name are not checked here.
int i2581_read_attr_qname(int handle, char **text, int *valid) {
  return i2581_read_attr_str(handle, text, valid);
}

// Accepts true, false, 1 and 0 in any case. For an absent attribute or any other text *valid is 0
// and *value keeps what the caller had in it.
int i2581_read_attr_bool(int handle, unsigned char *value, int *valid) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(valid), I2581_ERR_INTERNAL);
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  *valid = 0;
  if (!text) return 0;
  if (gen__str_cmp_nc(text, "true") == 0 || gen__str_cmp_nc(text, "1") == 0) {
    *value = 1;
    *valid = 1;
  } else if (gen__str_cmp_nc(text, "false") == 0 || gen__str_cmp_nc(text, "0") == 0) {
    *value = 0;
    *valid = 1;
  }
  return 0;
}

// Stricter than i2581_read_attr_bool: 1 and 0 are not accepted, and there is no valid flag. An
// absent attribute or another word is logged as an internal error and returned as such.
int i2581_read_attr_truefalse(int handle, unsigned char *value) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  if (text && gen__str_cmp_nc(text, "TRUE") == 0) {
    *value = 1;
    return 0;
  }
  if (text && gen__str_cmp_nc(text, "FALSE") == 0) {
    *value = 0;
    return 0;
  }
  return gen__log_internal("value is TRUE or FALSE", __FILE__, __LINE__, I2581_ERR_INTERNAL);
}

int i2581_read_attr_double(int handle, double *value, int *valid) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(valid), I2581_ERR_INTERNAL);
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  // Starts at 0 so that *value is defined even when the attribute is absent.
  double v = 0.0;
  *valid = text && gen__str_get_double_adv(text, &v, nullptr) == 0;
  *value = v;
  return 0;
}

// A negative number clears *valid but stays in *value: -0.5 comes back as -0.5 with *valid 0.
int i2581_read_attr_nonneg_double(int handle, double *value, int *valid) {
  GEN_TRY(i2581_read_attr_double(handle, value, valid));
  if (*valid && *value < 0) *valid = 0;
  return 0;
}

// Same contract as i2581_read_attr_double, but parsed with gen__str_get_double instead of the _adv
// variant.
int i2581_read_attr_decimal(int handle, double *value, int *valid) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(valid), I2581_ERR_INTERNAL);
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  double v = 0.0;
  *valid = text && gen__str_get_double(text, &v, nullptr) == 0;
  *value = v;
  return 0;
}

int i2581_read_attr_int(int handle, int *value, int *valid) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(valid), I2581_ERR_INTERNAL);
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  *valid = 0;
  // An absent attribute is not an error here: status 0 with *valid 0, and *value untouched.
  if (!text) return 0;
  return gen__str_get_int(text, value, valid);
}

int i2581_read_attr_positive_int(int handle, int *value, int *valid) {
  // The upper limit is the largest int, so only the lower one can reject a number: 0 is refused, 1
  // is accepted.
  return read_int_limited(handle, value, valid, 1, 2147483647);
}

int i2581_read_attr_nonneg_int(int handle, int *value, int *valid) {
  return read_int_limited(handle, value, valid, 0, 2147483647);
}

int i2581_read_attr_ubyte(int handle, int *value, int *valid) {
  // A text of 255 is accepted, one of 256 ends with *valid 0.
  return read_int_limited(handle, value, valid, 0, 255);
}

// ============================================================================================
// Typed attribute reader
// ============================================================================================

int i2581_attr_init(i2581_typed_attr_struc *attr, int type, const char *name, int handle) {
  GEN_CHECK(GEN_PTR_OK(attr), I2581_ERR_INTERNAL);
  // The struct is often the shared global_state.attr, so the value of the attribute read before it
  // is wiped first.
  std::memset(attr, 0, sizeof *attr);
  // Only the pointer is kept, so the name has to outlive the struct; a string literal does.
  attr->name = name;
  attr->val_ref = handle;
  attr->type = type;
  attr->is_valid = 0;
  return 0;
}

// Logs the name and the value type, then returns I2581_ERR_INPUT so that a reader can end with
// this call. It uses only name and type, which is why i2581_to_db and i2581_read_coord can pass a
// struct with just those two set.
int i2581_report_invalid_attr(const i2581_typed_attr_struc *attr) {
  GEN_CHECK(GEN_PTR_OK(attr), I2581_ERR_INTERNAL);
  // The range test keeps a type outside the name table from indexing past it; the message then
  // carries no type name.
  const char *type = attr->type >= 1 && attr->type <= 12 ? val_type_names[attr->type] : "";
  gen__log_write_severity(4, "%s with invalid %s value was found\n", attr->name ? attr->name : "",
                          type);
  return I2581_ERR_INPUT;
}

// Reads the attribute set up by i2581_attr_init into the member of value that fits its type. A bad
// value is logged and gives I2581_ERR_INPUT, with is_valid left 0.
int i2581_attr_read_typed(i2581_typed_attr_struc *attr) {
  GEN_CHECK(GEN_PTR_OK(attr), I2581_ERR_INTERNAL);
  // An absent attribute is the caller's case to handle: reaching this point without a handle
  // counts as an internal error, not as bad input.
  GEN_CHECK(attr->val_ref > 0, I2581_ERR_INTERNAL);
  GEN_CHECK(attr->type >= I2581_VAL_OPTION && attr->type <= I2581_VAL_DECIMAL, I2581_ERR_INTERNAL);
  int valid = 0;
  switch (attr->type) {
  case I2581_VAL_OPTION: {
    char *text = nullptr;
    GEN_TRY(i2581_get_attr_str(attr->val_ref, &text));
    int value = 0, found = 0;
    // Turns the option word into its number through the tree that i2581_init filled from
    // i2581_keyword_table. The number may belong to an option of some other attribute, so callers
    // still have to check that it suits theirs, as i2581_attr_units does.
    if (text) GEN_TRY(gen__sort_tfind(global_state.keywords, text, &value, &found));
    if (found) attr->value.i = value;
    valid = found;
    break;
  }
  case I2581_VAL_DOUBLE:
    GEN_TRY(i2581_read_attr_double(attr->val_ref, &attr->value.d, &valid));
    break;
  case I2581_VAL_NONNEG_DOUBLE:
    GEN_TRY(i2581_read_attr_nonneg_double(attr->val_ref, &attr->value.d, &valid));
    break;
  case I2581_VAL_QNAME:
  case I2581_VAL_STRING:
    // value.s receives the text pointer from the XML reader; no copy is made here.
    GEN_TRY(i2581_read_attr_str(attr->val_ref, &attr->value.s, &valid));
    break;
  case I2581_VAL_ANY_SIMPLE:
  case I2581_VAL_DATE_TIME:
    valid = 0;
    break;
  case I2581_VAL_POSITIVE_INT:
    GEN_TRY(i2581_read_attr_positive_int(attr->val_ref, &attr->value.i, &valid));
    break;
  case I2581_VAL_NONNEG_INT:
    GEN_TRY(i2581_read_attr_nonneg_int(attr->val_ref, &attr->value.i, &valid));
    break;
  case I2581_VAL_UBYTE:
    GEN_TRY(i2581_read_attr_ubyte(attr->val_ref, &attr->value.i, &valid));
    break;
  case I2581_VAL_BOOL: {
    // The boolean reader writes one byte, so it goes through a local and is widened into value.i.
    unsigned char b = 0;
    GEN_TRY(i2581_read_attr_bool(attr->val_ref, &b, &valid));
    if (valid) attr->value.i = b;
    break;
  }
  case I2581_VAL_DECIMAL:
    GEN_TRY(i2581_read_attr_decimal(attr->val_ref, &attr->value.d, &valid));
    break;
  }
  if (!valid) return i2581_report_invalid_attr(attr);
  attr->is_valid = 1;
  return 0;
}

// Mode 0 marks the value as unset; any other mode tells in *is_unset whether it still carries that
// mark.
int i2581_magic_int(int *value, int mode, int *is_unset) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  if (mode == 0) {
    *value = I2581_UNSET;
    return 0;
  }
  // Checked only after mode 0 has returned, because setting the mark needs no is_unset and
  // i2581_init passes null for it.
  GEN_CHECK(GEN_PTR_OK(is_unset), I2581_ERR_INTERNAL);
  *is_unset = *value == I2581_UNSET;
  return 0;
}

// ============================================================================================
// Attribute handlers
// ============================================================================================

int i2581_attr_ignore(int) { return 0; }
// These handlers only note the attribute's handle; the text is fetched later by whoever handles
// the element. A handle of 0 means not given. Each handler needs its row in slot_table, or
// i2581_clear_slots cannot reset its slot.
int i2581_attr_name(int h) { global_state.attr_buf.name = h; return 0; }
int i2581_attr_x(int h) { global_state.attr_buf.x = h; return 0; }
int i2581_attr_end_x(int h) { global_state.attr_buf.end_x = h; return 0; }
int i2581_attr_center_x(int h) { global_state.attr_buf.center_x = h; return 0; }
int i2581_attr_y(int h) { global_state.attr_buf.y = h; return 0; }
int i2581_attr_end_y(int h) { global_state.attr_buf.end_y = h; return 0; }
int i2581_attr_center_y(int h) { global_state.attr_buf.center_y = h; return 0; }
int i2581_attr_clockwise(int h) { global_state.attr_buf.clockwise = h; return 0; }
// The numbered slots mean whatever the element's attribute table maps to them: for the root
// element, i2581_start_root takes the revision from slot1.
int i2581_attr_slot1(int h) { global_state.attr_buf.slot1 = h; return 0; }
int i2581_attr_slot2(int h) { global_state.attr_buf.slot2 = h; return 0; }
int i2581_attr_slot3(int h) { global_state.attr_buf.slot3 = h; return 0; }
int i2581_attr_slot4(int h) { global_state.attr_buf.slot4 = h; return 0; }
int i2581_attr_slot5(int h) { global_state.attr_buf.slot5 = h; return 0; }
int i2581_attr_slot6(int h) { global_state.attr_buf.slot6 = h; return 0; }
int i2581_attr_slot7(int h) { global_state.attr_buf.slot7 = h; return 0; }
int i2581_attr_slot8(int h) { global_state.attr_buf.slot8 = h; return 0; }
int i2581_attr_slot9(int h) { global_state.attr_buf.slot9 = h; return 0; }
int i2581_attr_slot10(int h) { global_state.attr_buf.slot10 = h; return 0; }

// Units of CadHeader and of the dictionaries; the latest one read is in force.
int i2581_attr_units(int handle) {
  i2581_typed_attr_struc *attr = &global_state.attr;
  GEN_TRY(i2581_attr_init(attr, I2581_VAL_OPTION, "units", handle));
  GEN_TRY(i2581_attr_read_typed(attr));
  switch (attr->value.i) {
  case I2581_KW_MILLIMETER:
    // i2581_to_db multiplies by this factor, so a length of 2 read under MILLIMETER becomes 2 *
    // TAV_DB_PER_MM.
    global_state.units_factor = TAV_DB_PER_MM;
    global_state.cad.cadheader.units = 0;
    break;
  case I2581_KW_INCH:
    global_state.units_factor = TAV_DB_PER_INCH;
    global_state.cad.cadheader.units = 1;
    break;
  case I2581_KW_MICRON:
    global_state.units_factor = TAV_DB_PER_MICRON;
    // Micron shares 0 with millimetre: units separates metric from inch only, and the scale is
    // carried by units_factor.
    global_state.cad.cadheader.units = 0;
    break;
  default:
    // Reached by a word that is a known keyword but not a unit; the typed reader accepts it, so it
    // has to be refused here.
    return i2581_report_invalid_attr(attr);
  }
  return 0;
}

// Keeps a trimmed copy of the element's text in attr_buf.text, which the state owns. Absent or
// blank text leaves that pointer null.
int i2581_attr_text(int handle) {
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  if (text) gen__str_trim(text);
  gen__mem_free(global_state.attr_buf.text, 1, __FILE__, __LINE__);
  // Cleared at once so that a failed copy or blank text does not leave a freed pointer for the
  // later frees of this buffer.
  global_state.attr_buf.text = nullptr;
  if (text && *text) {
    global_state.attr_buf.text = gen__str_dup_fn(text, __FILE__, __LINE__);
    GEN_CHECK(((uintptr_t)(global_state.attr_buf.text) > 1000), I2581_ERR_ALLOC);
  }
  return 0;
}

int i2581_attr_geometry(int handle) {
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  // An absent attribute stores an empty string, so the geometry of an earlier element does not
  // carry over.
  gen__str_ncpy(global_state.geometry, text ? text : "", I2581_GEOMETRY_LEN);
  return 0;
}

int i2581_attr_net(int handle) {
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  // The name is resolved to a net right away instead of being kept as a handle; set_net is -1
  // until the first such attribute.
  return i2581_get_net(text, &global_state.set_net);
}

int i2581_attr_pad_pin(int handle) {
  char *name = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &name));
  // A name longer than the buffer is logged but not refused; the translation goes on with what the
  // bounded copy below keeps.
  if (((name) ? (int)std::strlen(name) : 0) > (int)(sizeof(global_state.padpin) - 1))
    gen__log_internal("((name)?(int)strlen(name):0) <= (sizeof(global_state.padpin)-1)", __FILE__,
                      __LINE__, I2581_ERR_INTERNAL);
  gen__str_ncpy(global_state.padpin, name ? name : "", I2581_PADPIN_LEN);
  // Naming a pad's pin also sets the usage to 0, the value of TOE and TERMINATION in
  // pad_usage_table.
  global_state.set_pad_usage = 0;
  return 0;
}

int i2581_attr_pad_usage(int handle) {
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  if (text) gen__str_trim(text);
  // A blank attribute means no usage and is accepted, unlike an unknown word, which ends in
  // I2581_ERR_INPUT.
  if (!text || !*text) {
    global_state.set_pad_usage = -1;
    return 0;
  }
  char word[I2581_NAME_LEN + 1];
  int status = gen__str_get_string(text, word, sizeof word, nullptr);
  if (status) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 2377, "Error: USE - Cannot extract pad usage"));
    return status;
  }
  for (const auto &row : pad_usage_table) {
    if (gen__str_cmp_nc(word, row.word) == 0) {
      global_state.set_pad_usage = row.usage;
      return 0;
    }
  }
  // gen__str_upr works on the local copy in word, so the document's own text keeps its case.
  gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 2384, "Error: USE - Unrecognized usage field: %s "),
                          gen__str_upr(word));
  return I2581_ERR_INPUT;
}

// ============================================================================================
// Root element and entity names
// ============================================================================================

int i2581_start_root(void) {
  // Reset before the revision is read, so a root without one counts as not B. tav__i2581_translate
  // takes its result from this flag.
  global_state.rev_b = 0;
  i2581_forget_translation_steps();
  char *revision = nullptr;
  GEN_TRY(i2581_get_attr_str(global_state.attr_buf.slot1, &revision));
  // An exact comparison: "b" or "B1" does not set rev_b. Revision B only warns, and the walk goes
  // on.
  if (revision && std::strcmp(revision, "B") == 0) {
    gen__log_write_severity("WARNING", GEN_MSG("tav_i2581", 2537, "IPC2581 B is not fully supported"));
    global_state.rev_b = 1;
  }
  return 0;
}

// Checks a name before it is used for an entity. The buffer must be writable, since it is handed
// over as both source and target of the validation; the tests that follow look at the resulting
// text.
int i2581_check_entity_name(char *name) {
  if (!name || dml__data_get_valid_name2(name, '_', name, 0) != 0) {
    gen__log_write_severity(5, GEN_MSG("tav_i2581", 5240, "Illegal name: %s"), name ? name : "<null>");
    return I2581_ERR_INPUT;
  }
  for (const char *reserved : reserved_names) {
    // Matches the whole name in any case, so "CON" is refused while "con1" passes.
    if (gen__str_cmp_nc(name, reserved) == 0) {
      gen__log_write_severity(5, GEN_MSG("tav_i2581", 5255, "Illegal name: %s"), name);
      return I2581_ERR_INPUT;
    }
  }
  for (const char *reserved : reserved_names) {
    // Refuses a reserved word followed by a dot: "nul.top" fails, "null" passes because its fourth
    // character is not a dot. Three matching characters guarantee that name[3] exists, at least as
    // the terminator, so the order of the two tests matters.
    if (gen__str_strncasecmp(name, reserved, 3) == 0 && name[3] == '.') {
      gen__log_write_severity(5, GEN_MSG("tav_i2581", 5264, "Illegal name: %s (prefix illegal)"), name);
      return I2581_ERR_INPUT;
    }
  }
  size_t n = std::strlen(name);
  // The length test keeps an empty name from being indexed at -1.
  if (n > 0 && name[n - 1] == '.') {
    gen__log_write_severity(5, GEN_MSG("tav_i2581", 5269, "Illegal name: %s (cannot end with .)"), name);
    return I2581_ERR_INPUT;
  }
  return 0;
}

// ============================================================================================
// Walker callbacks, initialisation and clean-up
// ============================================================================================

namespace {
// The slot each slot handler fills; an element's ENTER clears the slots its table maps.
struct slot_row {
  // Compared by address with the handlers in an element's attribute table.
  int (*handler)(int);
  int i2581_attr_buf_struc::*slot;
};
// Has to stay in step with the handlers above. A slot handler without a row here would leave the
// handle of an earlier element in its slot, and that would pass for an attribute of the current
// one.
const slot_row slot_table[] = {
    {i2581_attr_name, &i2581_attr_buf_struc::name},
    {i2581_attr_x, &i2581_attr_buf_struc::x},
    {i2581_attr_end_x, &i2581_attr_buf_struc::end_x},
    {i2581_attr_center_x, &i2581_attr_buf_struc::center_x},
    {i2581_attr_y, &i2581_attr_buf_struc::y},
    {i2581_attr_end_y, &i2581_attr_buf_struc::end_y},
    {i2581_attr_center_y, &i2581_attr_buf_struc::center_y},
    {i2581_attr_clockwise, &i2581_attr_buf_struc::clockwise},
    {i2581_attr_slot1, &i2581_attr_buf_struc::slot1},
    {i2581_attr_slot2, &i2581_attr_buf_struc::slot2},
    {i2581_attr_slot3, &i2581_attr_buf_struc::slot3},
    {i2581_attr_slot4, &i2581_attr_buf_struc::slot4},
    {i2581_attr_slot5, &i2581_attr_buf_struc::slot5},
    {i2581_attr_slot6, &i2581_attr_buf_struc::slot6},
    {i2581_attr_slot7, &i2581_attr_buf_struc::slot7},
    {i2581_attr_slot8, &i2581_attr_buf_struc::slot8},
    {i2581_attr_slot9, &i2581_attr_buf_struc::slot9},
    {i2581_attr_slot10, &i2581_attr_buf_struc::slot10},
};
} // namespace

// Clears just the slots that this element's own table maps. Without it an omitted attribute would
// show the previous element's value. Slots the table does not map are kept: if a child maps only
// x, the name read for its parent is still there afterwards.
int i2581_clear_slots(const xml_attr_entry *attributes) {
  if (!attributes) return 0;
  i2581_attr_buf_struc *b = &global_state.attr_buf;
  // The table ends at the entry whose name is null.
  for (const xml_attr_entry *a = attributes; a->name; a++) {
    // The text is an owned string and not a handle, so it is freed instead of set to 0 and has no
    // row in slot_table.
    if (a->handler == i2581_attr_text) {
      gen__mem_free(b->text, 1, __FILE__, __LINE__);
      b->text = nullptr;
      continue;
    }
    for (const auto &row : slot_table)
      if (row.handler == a->handler) b->*row.slot = 0;
  }
  return 0;
}

namespace {
// Progress of the walk by bytes read: one step per chunk, and the stop flag.
constexpr long long kProgressChunk = 256 * 1024;
struct walk_progress {
  // Set only while tav__i2581_translate walks the document; otherwise the callback reports no
  // progress.
  bool on = false;
  // Byte offset at which the next step is due.
  long long next = 0;
  // Written through the pointer given to the progress calls; nonzero once a stop was asked for.
  int stop = 0;
} progress;
// Ends the walk when the user asked to stop; never leaves the reader.
constexpr int kWalkStopped = -1;

int progress_at(void) {
  long long at = tav__xml_byte_index();
  // Leaves early for the many elements that start inside a chunk already reported.
  if (at < progress.next) return 0;
  while (progress.next <= at) progress.next += kProgressChunk;
  // One step is shown even when a large element spans several chunks. With next at 262144 and the
  // reader at 600000, next moves past 524288 to 786432 and a single step is opened. Opening it
  // also updates the stop flag.
  gen__com_progress_step_open("Reading IPC-2581 document", 1, 0, __FILE__, __LINE__, &progress.stop);
  gen__com_progress_step_close();
  return progress.stop ? kWalkStopped : 0;
}
} // namespace

int i2581_xml_event_cb(int code) {
  // Progress comes first, so a stop ends the walk before the element's slots are touched.
  if (code == TAV_XML_EVENT_ENTER && progress.on) {
    int s = progress_at();
    if (s) return s;
  }
  if (code == TAV_XML_EVENT_WALK) {
    // The text has to be freed before the memset, which would otherwise lose the only pointer to
    // it.
    gen__mem_free(global_state.attr_buf.text, 1, __FILE__, __LINE__);
    std::memset(&global_state.attr_buf, 0, sizeof global_state.attr_buf);
  } else if (code == TAV_XML_EVENT_ENTER) {
    const xml_tag_entry *row = tav__xml_current_row();
    // Runs on entry, so that the slots are empty before the handlers fill them with this element's
    // attributes.
    if (row) return i2581_clear_slots(row->attributes);
  } else if (code == TAV_XML_EVENT_LEAVE) {
    // Drops the typed attribute, so its value and handle do not outlast the element that was read.
    std::memset(&global_state.attr, 0, sizeof global_state.attr);
  }
  return 0;
}

// ============================================================================================
// Lengths and required attributes
// ============================================================================================

int i2581_missing_attrs(const char *element) {
  gen__log_write_severity(5, "Tag '%s' does not have all required attributes", element);
  return I2581_ERR_INPUT;
}

// Converts a length in the document's units to database units with the factor last set by
// i2581_attr_units, which therefore has to be read first. On failure *db is not written.
int i2581_to_db(double value, const char *name, int *db) {
  GEN_CHECK(GEN_PTR_OK(db), I2581_ERR_INTERNAL);
  int r = 0;
  // A result that does not fit an int is reported as an invalid value. INT_MIN is refused too; it
  // is the one int whose negation overflows.
  if (gen__round_int(value * global_state.units_factor, &r) != 0 || r == INT_MIN) {
    i2581_typed_attr_struc attr{};
    attr.name = name;
    attr.type = I2581_VAL_DOUBLE;
    return i2581_report_invalid_attr(&attr);
  }
  *db = r;
  return 0;
}

// Reads an optional coordinate. When it is absent the result is 0 with status 0, and only *given
// tells this from a written 0; given may be null if the caller does not care. Malformed text is an
// input error, not an absent value.
int i2581_read_coord(int handle, const char *name, double *value, int *given) {
  GEN_CHECK(GEN_PTR_OK(value), I2581_ERR_INTERNAL);
  *value = 0;
  if (given) *given = 0;
  if (handle <= 0) return 0;
  char *text = nullptr;
  GEN_TRY(i2581_get_attr_str(handle, &text));
  int valid = 0;
  double v = 0;
  GEN_TRY(gen__str_get_double(text, &v, &valid));
  // A number parsed as infinity or NaN is refused as well, since it could not be scaled and
  // rounded later.
  if (!valid || !std::isfinite(v)) {
    i2581_typed_attr_struc attr{};
    attr.name = name;
    attr.type = I2581_VAL_DOUBLE;
    return i2581_report_invalid_attr(&attr);
  }
  *value = v;
  if (given) *given = 1;
  return 0;
}

// Returning 0 lets the walk go on.
int i2581_xml_skip_cb(int) { return 0; }

// Prepares the state for one translation. It returns at the first failure with the state partly
// built, so the caller has to run i2581_cleanup in that case too.
int i2581_init(int jobid) {
  // Forgets every pointer without freeing it, so the previous translation must have been cleaned
  // up before.
  std::memset(&global_state, 0, sizeof global_state);
  global_state.local_state = static_cast<i2581_local_state_struc *>(
      gen__mem_calloc(1, sizeof(i2581_local_state_struc), 1, __FILE__, __LINE__));
  GEN_CHECK((global_state.local_state) != ((void *)0), I2581_ERR_ALLOC);
  // -1 marks "none" here and below, as the zero left by the allocation could be taken for a real
  // id.
  global_state.local_state->lyrid = -1;
  global_state.local_state->netid = -1;
  global_state.jobid = jobid;
  global_state.set_net = -1;
  global_state.set_pad_usage = -1;
  global_state.drill_type = -1;

  // Each row pairs a property name with the place its value goes to; the count passed below must
  // match the rows.
  dml_prop_struc job_props[] = {{"name", global_state.job_name},
                                {"job_atrid", &global_state.job_atrid}};
  GEN_TRY(dml__data_getv(jobid, job_props, 2));
  dml_prop_struc lst_prop[] = {{"job_lstid", &global_state.job_lstid}};
  GEN_TRY(dml__data_getv(jobid, lst_prop, 1));

  for (const auto &a : feature_attrs) GEN_TRY(dml__atr_num(jobid, a.name, 0x40000000, a.number));
  i2581_reset_attr_cache();

  GEN_TRY(gen__sort_tcreate(&global_state.keywords, "keywords", 512, 0));
  // i2581_attr_read_typed looks option words up in this tree, so it has to be filled before the
  // walk starts.
  for (const auto &k : i2581_keyword_table)
    GEN_TRY(gen__sort_tadd(global_state.keywords, k.keyword, k.value));

  global_state.eda_origin = 20;
  std::memset(&global_state.cad.cadheader, 0, sizeof global_state.cad.cadheader);
  // Needs an explicit mark because 0 already means metric.
  GEN_TRY(i2581_magic_int(&global_state.cad.cadheader.units, 0, nullptr));

  GEN_TRY(gen__sort_tcreate(&global_state.dictstan.tree, "dictstan", 512, 0));
  GEN_TRY(gen__sort_tcreate(&global_state.dictuser.tree, "dictuser", 512, 0));
  GEN_TRY(gen__sort_tcreate(&global_state.dictline.tree, "dictline", 512, 0));
  return 0;
}

namespace {
void free_dict(i2581_dict_struc *d) {
  // The tree is null when i2581_init failed before creating it.
  if (d->tree) gen__sort_tdestroy2(d->tree);
  gen__mem_free(d->entries, 1, __FILE__, __LINE__);
  // Leaves the dictionary empty, so a repeated call finds no tree to destroy.
  std::memset(d, 0, sizeof *d);
}
} // namespace

// Frees the layer list, the keyword tree and the three dictionaries, and resets each pointer and
// count so that none refers to freed memory.
int i2581_free_tables(void) {
  gen__mem_free(global_state.cad.layers, 1, __FILE__, __LINE__);
  global_state.cad.layers = nullptr;
  global_state.cad.num_layers = global_state.cad.max_layers = 0;
  if (global_state.keywords) gen__sort_tdestroy2(global_state.keywords);
  global_state.keywords = nullptr;
  free_dict(&global_state.dictstan);
  free_dict(&global_state.dictuser);
  free_dict(&global_state.dictline);
  return 0;
}

// Also runs after a failed i2581_init, so it copes with parts that were never built. It carries on
// after an error in order to free the rest.
int i2581_cleanup(void) {
  int status = 0;
  if (global_state.local_state) {
    // Must come before local_state itself is freed.
    status = i2581_free_step_state();
    gen__mem_free(global_state.local_state, 1, __FILE__, __LINE__);
    global_state.local_state = nullptr;
  }
  gen__mem_free(global_state.attr_buf.text, 1, __FILE__, __LINE__);
  global_state.attr_buf.text = nullptr;
  i2581_free_poly();
  i2581_free_bom_state();
  i2581_attr_list_free(&global_state.set_attrs, 1);
  int s = i2581_free_tables();
  // The earlier error wins; that of the tables is returned only when the step state was freed
  // without one.
  return status ? status : s;
}

// ============================================================================================
// Exported entries
// ============================================================================================

extern "C" {

// Judges a file by its first 200 bytes. A file that does not qualify gives status 0 with *is_xml
// 0; an error status means that it could not be opened or read.
int tav__i2581_is_ipc2581_file(const char *path, unsigned char *is_xml) try {
  GEN_CHECK(GEN_PTR_OK(path), I2581_ERR_INTERNAL);
  GEN_CHECK(GEN_PTR_OK(is_xml), I2581_ERR_INTERNAL);
  *is_xml = 0;
  // A file shorter than the sample is turned down here, so a short read further on is a real
  // failure.
  if (gen__fs_file_type(path) != 1 || gen__fs_file_size(path) < 200) return 0;

  int fd = -1;
  if (gen__unix_open(path, O_RDONLY, 0, &fd) != 0 || fd < 0)
    return system_call_error("open", "fd >= 0", __LINE__);
  // One byte more than the sample, for the terminator that the string searches need.
  char head[201];
  int64_t actual = 0;
  // A single read may return fewer bytes than asked for, so it is repeated until the sample is
  // full or the read ends or fails.
  while (actual < 200) {
    int64_t got = 0;
    if (gen__unix_read(fd, head + actual, static_cast<size_t>(200 - actual), &got) != 0 || got <= 0)
      break;
    actual += got;
  }
  // Closed before the count is checked, so the descriptor is released on both outcomes.
  gen__unix_close(fd);
  if (actual != 200) return system_call_error("read", "actual == 200", __LINE__);
  head[200] = '\0';

  int i = 0;
  while (i < 200 && (static_cast<unsigned char>(head[i]) & 0x80)) i++;
  // Leading bytes with the high bit set are skipped, which covers a UTF-8 byte order mark: its
  // three bytes put i at 3 and leave 197 to check.
  if (i < 200 && !printable_text(reinterpret_cast<const unsigned char *>(head) + i, 200 - i))
    return 0;
  // All four texts have to occur within the sample, in any order; one that first appears after
  // byte 200 does not count.
  for (const char *needle : {"<", ">", "xml", "IPC-2581"})
    if (!gen__str_strstr(head, needle)) return 0;
  *is_xml = 1;
  return 0;
} GEN_CATCH(I2581_ERR_ALLOC, I2581_ERR_INTERNAL)

int tav__i2581_translate(const char *path, int jobid) try {
  GEN_CHECK(GEN_PTR_OK(path), I2581_ERR_INTERNAL);
  unsigned char is_xml = 0;
  GEN_TRY(tav__i2581_is_ipc2581_file(path, &is_xml));
  // The walk never starts on a file that fails the test; the caller gets I2581_ERR_NOT_IPC.
  if (!is_xml) return gen__log_internal("is_xml", __FILE__, __LINE__, I2581_ERR_NOT_IPC);

  dml__atr_set_attr_flags(0);
  int status = i2581_init(jobid);
  if (status) {
    // Releases whatever i2581_init had built before it failed.
    i2581_cleanup();
    return gen__log_status_check(status, __FILE__, __LINE__);
  }
  global_state.jobid = jobid;
  i2581_debug = gen__cfg_getenv("I2581_DEBUG") ? 1 : 0;   // set or cleared per translation

  // A stop asked for through the progress display ends the walk at its next step; the
  // translation then returns 0 and the caller's own progress step tells it of the stop.
  long long size = gen__fs_file_size(path);
  // The struct is static, so the offset and stop flag of an earlier translation have to be reset.
  progress = walk_progress{};
  progress.on = true;
  progress.next = kProgressChunk;
  // The number of steps is rounded up: 600000 bytes give 600000 / 262144 = 2, plus 1, so 3.
  gen__com_progress_frame_open("Reading IPC-2581 document", static_cast<int>(size / kProgressChunk) + 1, __FILE__,
                               __LINE__, &progress.stop);
  // The stop flag may already be set when the frame opens; the document is then not walked at all.
  status = progress.stop ? kWalkStopped
                         : tav__xml_translate(path, i2581_root_table, i2581_xml_event_cb, i2581_xml_skip_cb);
  progress.on = false;
  gen__com_progress_frame_close();
  int rev_b = global_state.rev_b;
  // Runs for every outcome of the walk, before the status is looked at, so no return below can
  // leave the state allocated.
  i2581_cleanup();
  if (status == kWalkStopped) return 0;
  // Only refused input is tied to a place in the document; other errors skip this message.
  if (status == I2581_ERR_INPUT && tav__xml_failed_line() > 0)   // where the document is wrong
    gen__log_write_severity("ERROR", GEN_MSG("tav_i2581", 9449, "Error: the document was refused at line %lld"),
                            tav__xml_failed_line());
  if (status) return gen__log_status_check(status, __FILE__, __LINE__);
  // A nonzero result here is not a failure: I2581_REV_B tells the caller that the document was
  // read to its end and is of revision B.
  return rev_b ? I2581_REV_B : 0;
} GEN_CATCH(I2581_ERR_ALLOC, I2581_ERR_INTERNAL)

} // extern "C"
