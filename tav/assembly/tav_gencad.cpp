// GenCAD writer, driver: the export, the recursion over the child steps of a
// panel, the board and panel files with their order of sections, the section
// frame and the $HEADER section. Helpers are in tav_gencad_util.cpp, the
// sections in tav_gencad_*.cpp.
#include "assembly/tav_gencad.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "halvern/halvern.h"
#include "assembly/tav_gencad_int.h"
#include "tav_out.h"
#include "tav_writer.h"
#include "vek/vek.h"

namespace gencad {

// Drives one export: copies the caller's options into params_state, refuses a step that contains
// itself, then writes one file per distinct step, a parent before its children. Two globals
// connect the section writers: params_state holds the options and outlives a call, while state
// describes the file in progress and is wiped by gencad_cleanup. Text gathers in state.pending and
// reaches the file in blocks. Order matters, since the units line of the header sets
// state.units_per, by which later coordinates are divided. Failures travel up as a status to
// tav__gencad_write, which cleans up.
params_state_struc params_state = {
    "1.4",                 // version
    GENCAD_UNITS_THOU,     // units_system until a choice sets it
    0,                     // user_units
    TAV_DB_PER_MIL / 10,   // padstack_tolerance: 0.0001 inch
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// Valid for one step's file. gencad_cleanup replaces it with a fresh state_struc, so what must
// outlive a file has to be held elsewhere, as the local sr list in gencad_write_step is.
state_struc state;

// gencad_cleanup leaves params_state alone, so values set by one export are still there at the
// next; this puts three of them back to their starting values.
void gencad_reset_kept_params_for_tests() {
  params_state.units_system = GENCAD_UNITS_THOU;
  params_state.user_units = 0;
  params_state.ign_comp_pad = 0;
}
// Passed to every tav_writer_ call here, so opening, closing, progress and the final status refer
// to the same record.
static tav_writer_struc gencad_frame = {"tav_gencad", GENCAD_ERR_INTERNAL, GENCAD_ERR_STOP, nullptr, 0, 0, {}};

// The text a system without a design-system source name gives as SOURCE.
static const char *const gencad_maker = "Tamix";


// ---- progress -----------------------------------------------------------------------
int gencad_progress_frame(const char *title, int steps) { return tav_writer_frame(gencad_frame, title, steps); }

int gencad_progress_step(const char *title, int size) { return tav_writer_step(gencad_frame, title, size); }

// ---- section frame ---------------------------------------------------------------------
int gencad_section_frame(const char *name) {
  // A name opens a section and nullptr closes the one held in state.section. Only one name is
  // kept, so sections can't be nested, and each opening call needs its closing call before the
  // next section starts.
  if (name) {
    gencad_printf("$%s\n", name);
    state.section = name;
    // Attribute bookkeeping starts afresh here, so names noted in one section don't carry over
    // into the next.
    state.attr_mode = 0;
    state.attr_names.clear();
    GEN_TRY(gencad_progress_step(state.title.c_str(), 2));
    char title[256];
    std::snprintf(title, sizeof title, gen__nls_nlst(GEN_MSG("tav_gencad", 4706, "producing %s section...")), name);
    GEN_TRY(gencad_progress_frame(title, 1));
    GEN_TRY(gencad_progress_step(title, 1));
    return 0;
  }
  // Closes in the reverse order of opening: the inner step, the section's frame, then the outer
  // step that took 2 units of the file's frame.
  gencad_printf("$END%s\n\n", state.section.c_str());
  gen__com_progress_step_close();
  gen__com_progress_frame_close();
  gen__com_progress_step_close();
  return 0;
}

// While a file of the writer is open the records gather in state.pending and
// go to it when the block is full; otherwise (a record written alone) each
// goes at once.
static const size_t gencad_block = 1 << 16;

// Without an open file the gathered bytes are dropped and the count still returns to 0. The
// unlocked write takes no lock on the stream, so a single thread must own the file.
void gencad_flush() {
  if (state.pending_used > 0 && state.fp) fwrite_unlocked(state.pending.data(), 1, state.pending_used, state.fp);
  state.pending_used = 0;
}

// Room for n more bytes at the end of the pending lines.
static char *gencad_room(size_t n) {
  // Flushing first empties the buffer, so growth has to cover just the n new bytes. With 65536
  // bytes of buffer, 65500 used and n = 40, the old lines go out and the new one starts at offset
  // 0. The returned pointer holds until the next call, which may move or reuse the buffer.
  if (state.pending_used + n > state.pending.size()) {
    gencad_flush();
    if (n > state.pending.size()) state.pending.resize(std::max(n, gencad_block));
  }
  return state.pending.data() + state.pending_used;
}

// The bytes of one more line are at the end of the pending ones.
static void gencad_line_done(size_t n) {
  state.pending_used += n;
  // Outside a file's block mode the record is written at once, so nothing waits in the buffer for
  // a later flush.
  if (!state.in_blocks) gencad_flush();
}

// Joins the fields with single blanks and ends the line, without parsing a format, so a percent
// sign in a field is plain text.
void gencad_put(std::initializer_list<const char *> fields) {
  // The line's room first (the fields, a blank between two, the line end),
  // then its bytes in place; a blank follows only what was written before.
  size_t lens[16], length = fields.size() > 0 ? fields.size() : 1, i = 0;
  for (const char *f : fields) {
    const size_t k = std::strlen(f);
    // The first 16 lengths are remembered; later fields still count towards the room and are
    // measured a second time when copied.
    if (i < 16) lens[i] = k;
    i++;
    length += k;
  }
  // The number of fields covers the blanks plus the line end: "A" and "BC" give 2 + 1 + 2 = 5
  // bytes for "A BC" and its newline. An empty first field gets no blank after it, so the length
  // is then an upper bound.
  char *const line = gencad_room(length), *p = line;
  i = 0;
  for (const char *f : fields) {
    if (p != line) *p++ = ' ';
    const size_t k = i < 16 ? lens[i] : std::strlen(f);
    i++;
    std::memcpy(p, f, k);
    p += k;
  }
  *p++ = '\n';
  gencad_line_done((size_t)(p - line));
}

// The text must contain its own line end, since none is added here, unlike in gencad_put.
void gencad_printf(const char *format, ...) {
  // Formed in the room left; a longer line is formed again with room for it.
  va_list ap, again;
  va_start(ap, format);
  // The first vsnprintf uses up ap, so the second attempt needs its own copy of the arguments.
  va_copy(again, ap);
  size_t room = state.pending.size() - state.pending_used;
  int n = std::vsnprintf(gencad_room(0), room, format, ap);
  va_end(ap);
  // vsnprintf returns the length without the closing zero, so a result equal to the room was
  // already cut: 100 characters need 101 bytes. gencad_room may flush or grow the buffer before
  // the line is formed again.
  if (n > 0 && (size_t)n >= room) n = std::vsnprintf(gencad_room((size_t)n + 1), (size_t)n + 1, format, again);
  va_end(again);
  // The closing zero isn't counted, so the next line overwrites it. A formatting error, with n
  // below 0, adds nothing.
  if (n > 0) gencad_line_done((size_t)n);
}

// Keeps a section present in the file although it has no records, by writing its opening and
// closing lines with nothing between.
int gencad_write_empty_section(const char *name) {
  GEN_TRY(gencad_section_frame(name));
  gencad_check_count(0, 0, 0, "#%s", name);
  return gencad_section_frame(nullptr);
}

// ---- header ------------------------------------------------------------------------------
// First line of the job's "misc/last_save", at most 99 characters, trimmed.
static std::string gencad_last_save() {
  char dir[DML_PATH_LEN + 1];
  // A folder that can't be resolved, like a file that can't be opened, gives an empty text and not
  // an error; the REVISION line then starts with the " -- generated at" part.
  if (tav__halvern_id2path(state.jobid, dir) != 0) return "";
  std::string path = std::string(dir) + "/misc/last_save";
  FILE *fp = gen__fs_fopen(path.c_str(), "r", __FILE__, __LINE__);
  if (!fp) return "";
  char *line = nullptr;
  size_t cap = 0;
  int got = 0;
  std::string text;
  if (gen__fs_read_line(fp, &line, &cap, &got) == 0 && got && line) {
    // Cuts before trimming, so blanks at the start of the line count towards the 99 characters.
    line[strnlen(line, 99)] = '\0';
    text = gen__str_trim(line);
  }
  // text already has its own copy, so the line buffer can go. This point is also reached when
  // reading failed.
  gen__mem_free(line, 1, __FILE__, __LINE__);
  gen__fs_fclose(fp, __FILE__, __LINE__);
  return text;
}

// One row ties a units system to its header line and its metric flag; the size of the unit is
// worked out in gencad_write_units_line, so a new system needs a row here and a case there.
struct gencad_units_row {
  int system;
  const char *line;       // with %d for the user units
  int metric;
};
static const gencad_units_row gencad_units_rows[] = {
    {GENCAD_UNITS_INCH, "UNITS INCH\n", 0},       {GENCAD_UNITS_THOU, "UNITS THOU\n", 0},
    {GENCAD_UNITS_MM, "UNITS MM\n", 1},           {GENCAD_UNITS_USER, "UNITS USER %d\n", 0},
    {GENCAD_UNITS_USERM, "UNITS USERM %d\n", 1},  {GENCAD_UNITS_USERMM, "UNITS USERMM %d\n", 1},
};

// Besides writing the line, this sets state.units_per, the database units in one output unit, and
// state.metric. It has to run before anything that divides by units_per.
static int gencad_write_units_line() {
  const gencad_units_row *row = nullptr;
  for (const auto &r : gencad_units_rows)
    if (r.system == params_state.units_system) row = &r;
  if (!row) return gen__log_internal("params_state.units_system & 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  int n = params_state.user_units;
  // Relies on the numbering of the constants: the systems with a user count stand at
  // GENCAD_UNITS_USER and above. The check also keeps n = 0 out of the divisions below.
  if (row->system >= GENCAD_UNITS_USER && n <= 0)
    return gen__log_internal("params_state.user_units > 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  switch (row->system) {
  case GENCAD_UNITS_INCH: state.units_per = TAV_DB_PER_INCH; break;
  case GENCAD_UNITS_THOU: state.units_per = TAV_DB_PER_MIL; break;
  case GENCAD_UNITS_MM: state.units_per = TAV_DB_PER_MM; break;
  // n counts units per inch, so n = 1000 gives a unit of one mil.
  case GENCAD_UNITS_USER: state.units_per = TAV_DB_PER_INCH / n; break;
  // n counts units per 10 mm here and per 1 mm in the next case: n = 100 gives a unit of 0.1 mm
  // here and 0.01 mm there.
  case GENCAD_UNITS_USERM: state.units_per = (TAV_DB_PER_MM / n) * 10; break;
  case GENCAD_UNITS_USERMM: state.units_per = TAV_DB_PER_MM / n; break;
  }
  // Stops a zero divisor before the first coordinate is formatted.
  if (state.units_per <= 0)
    return gen__log_internal("state.units_per > 0", __FILE__, __LINE__, GENCAD_ERR_INTERNAL);
  state.metric = row->metric;
  // For the fixed systems the text has no %d and the extra argument is ignored.
  gencad_printf(row->line, n);
  return 0;
}

// Walks the attributes of a job or step with a cursor, writing each under its defined name with
// its value as text. num returns to -1 before each fetch, and staying negative is what ends the
// loop.
static int gencad_write_entity_attributes(int entity, const char *kind) {
  int cursor = 0;
  for (;;) {
    int num = -1;
    GEN_TRY(dml__etr_next(entity, &cursor, &num));
    if (num < 0) return 0;
    const atr_elem *def = nullptr;
    GEN_TRY(dml__atr_num2attr(entity, num, &def));
    char text[DML_ATR_STR_LEN + 1];
    GEN_TRY(dml__etr_get_val_str(entity, num, text));
    GEN_TRY(gencad_write_user_attribute(kind, def->name, text));
  }
}

// The $HEADER section: GenCAD 1.4 opens board and panel files with it.
int gencad_write_header(const char *kind) {
  GEN_TRY(gencad_section_frame("HEADER"));
  gencad_printf("GEN%s %s\n", kind, params_state.version);
  char org[256] = "";
  int found = 0;
  gen__cfg_get("organization", org, sizeof org, &found);
  // Without the setting, the USER text starts directly with " on", whatever the lookup left in the
  // buffer.
  if (!found) org[0] = '\0';
  std::string user = std::string(org) + " on Tamix " + vek__ver_get_win_title(vek__ver_get_title(2));
  gencad_printf("USER %s\n", gencad_quote(user.c_str()));
  std::string drawing = gencad_job_step_name(state.step_name);
  gencad_printf("DRAWING %s\n", gencad_quote(drawing.c_str()));
  std::string revision = gencad_last_save() + " -- generated at " + gen__str_cur_date(1);
  gencad_printf("REVISION %s\n", gencad_quote(revision.c_str()));
  // Has to come before ORIGIN, which divides by the units_per set in this call.
  GEN_TRY(gencad_write_units_line());
  gencad_printf("ORIGIN %s %s\n", gencad_num(state.origin[0] / state.units_per),
               gencad_num(state.origin[1] / state.units_per));
  gencad_printf("INTERTRACK 0\n");
  char source[2000] = "";
  // A source of 0 takes the fixed text. The stand-by record for a step without EDA data carries
  // -1, so it goes through the conversion instead.
  if (state.eda->source == 0)
    gen__str_ncpy(source, gencad_maker, sizeof source - 1);
  else
    GEN_TRY(dml__eda_source_to_text(state.eda->source, source, sizeof source));
  GEN_TRY(gencad_write_user_attribute("SOURCE", "INPUT", source));
  GEN_TRY(gencad_write_entity_attributes(state.jobid, "job"));
  GEN_TRY(gencad_write_entity_attributes(state.stpid, "stp"));
  return gencad_section_frame(nullptr);
}

// ---- files ----------------------------------------------------------------------------
// The EDA record of a step without EDA data: all zero, source -1.
static dml_eda_struc gencad_no_eda;

// Goes through the pool of zero-terminated EDA names and logs characters outside 32 to 126. It
// reports and returns 0, so such names don't stop the export.
static int gencad_check_names() {
  const dml_eda_struc *eda = state.eda;
  if (!eda->names || eda->names_size <= 0) return 0;
  int start = 0;
  for (int i = 0; i < eda->names_size; i++) {
    // Read as signed, a byte above 127 turns negative and fails the lower bound: 0xE9 is reported
    // as -23.
    signed char c = (signed char)eda->names[i];
    if (c == 0) {
      start = i + 1;
      continue;
    }
    if (c < 32 || c > 126) {
      // The length is bounded by the end of the pool, in case the last name has no closing zero.
      // The logged position counts from 0 within the name, so a tab after "AB" is at 2.
      std::string name(eda->names + start, strnlen(eda->names + start, (size_t)(eda->names_size - start)));
      gen__log_write_severity("ERROR", GEN_MSG("tav_gencad", 371, "EDA NAME %s contains illegal GenCAD character #%d at %d"),
                              name.c_str(), (int)c, i - start);
    }
  }
  return 0;
}

// Appends one layer and keeps top_lyr and bot_lyr, which are indexes into the table, up to date.
// Growth may move the table, so references to its entries don't survive this call.
static int gencad_add_layer(int lyrid, const lst_elem &elem) {
  if (state.num_lyrs == state.cap_lyrs) {
    // Grows by twice the present capacity, at least 10 and at most 1000000 entries: 0 becomes 10,
    // then 30, then 90.
    int grow = std::max(10, std::min(2 * state.cap_lyrs, 1000000));
    void *_new_buf = gen__mem_realloc(state.lyrs, (size_t)(state.cap_lyrs + grow) * sizeof(gencad_lyr_struc), 1,
                                      __FILE__, __LINE__);
    if (!((uintptr_t)(_new_buf) > 1000))
      return gen__log_internal("((ullong)(_new_buf) > 1000)", __FILE__, __LINE__, GENCAD_ERR_GROW);
    // Assigned after the check, so on failure state.lyrs still holds the old table for
    // gencad_cleanup to free.
    state.lyrs = static_cast<gencad_lyr_struc *>(_new_buf);
    state.cap_lyrs += grow;
  }
  gencad_lyr_struc &l = state.lyrs[state.num_lyrs];
  // Leaves the layer name empty until gencad_write_layers fills it in.
  std::memset(&l, 0, sizeof l);
  l.lyrid = lyrid;
  l.data = elem;
  // Must come before the copper test: a miscellaneous layer becomes a document layer and so can't
  // shift the top or bottom copper index.
  if (l.data.u.lyr.context == DML_CTX_MISC) l.data.u.lyr.type = DML_LYR_DOCUMENT;
  l.copper = (unsigned char)(l.data.u.lyr.type & DML_LYR_COPPER);
  if (l.copper) {
    if (state.top_lyr < 0) state.top_lyr = state.num_lyrs;
    state.bot_lyr = state.num_lyrs;   // the last copper layer; a single one is both
  }
  state.num_lyrs++;
  return 0;
}

static int gencad_build_layer_table() {
  int cursor = 0;
  // Loading layers takes about half of the file's 100 progress units: 9 EDA layers give steps of
  // 5. The added 1 avoids dividing by zero for a step without EDA layers.
  int step_size = 50 / (state.eda->num_lyrs + 1);
  for (;;) {
    lst_elem elem;
    int lyrid = -1;
    // Miscellaneous layers join the table only when params_state.misc_layers is set; otherwise the
    // search is limited to the board context.
    GEN_TRY(dml__lst_lyr_next_id(state.stpid, nullptr, -1, params_state.misc_layers ? -1 : DML_CTX_BOARD, -1,
                                 &cursor, &elem, &lyrid));
    if (lyrid < 0) return 0;
    GEN_TRY(gencad_add_layer(lyrid, elem));
    GEN_TRY(gencad_progress_step(state.title.c_str(), step_size));
    GEN_TRY(dml__f_read(lyrid, 1));
    gen__com_progress_step_close();
  }
}

// The layer table comes first because padstacks, names and artwork build on it.
// gencad_write_layers then assigns the names that the later sections print, so it can't be moved
// behind them.
static int gencad_write_board_file() {
  GEN_TRY(gencad_progress_frame(state.title.c_str(), 100));
  GEN_TRY(gencad_check_names());
  GEN_TRY(gencad_build_layer_table());
  GEN_TRY(gencad_progress_step(state.title.c_str(), 16));
  if (state.edaid >= 0) {
    dml_padstack_params_struc prm{};
    prm.tolerance = params_state.padstack_tolerance;
    prm.outer_only = params_state.inner_layers == 0;
    prm.by_symbol = 1;
    prm.lyr_types = 255;
    prm.by_rotation = 0;
    GEN_TRY(dml__padstack_create(state.edaid, &prm));
    // Set once the padstacks exist, so that a failure in a later section lets gencad_cleanup
    // destroy them.
    state.padstacks = true;
  }
  gen__com_progress_step_close();
  GEN_TRY(gencad_write_header("CAD"));
  GEN_TRY(gencad_write_layers(0));
  GEN_TRY(gencad_write_board("BOARD"));
  int num_pads = 0;
  GEN_TRY(gencad_write_pads(&num_pads));
  GEN_TRY(gencad_write_padstacks());
  GEN_TRY(gencad_write_artworks());
  GEN_TRY(gencad_write_shapes());
  GEN_TRY(gencad_write_devices());
  GEN_TRY(gencad_write_components());
  int num_nets = 0;
  GEN_TRY(gencad_write_signals(&num_nets));
  GEN_TRY(gencad_write_tracks());
  // A board without nets gets no routes section, not even an empty one.
  if (state.eda->num_nets > 0) GEN_TRY(gencad_write_routes());
  GEN_TRY(gencad_write_mech("CAD"));
  GEN_TRY(gencad_write_testpins());
  GEN_TRY(gencad_write_powerpins());
  GEN_TRY(gencad_no_section());
  if (state.padstacks) {
    // Cleared before the call, so a failing destroy isn't repeated by gencad_cleanup.
    state.padstacks = false;
    GEN_TRY(dml__padstack_destroy(state.edaid));
  }
  gen__com_progress_frame_close();
  return 0;
}

// Builds neither the layer table nor padstacks; the child steps are placed by gencad_write_boards
// and their contents go to files of their own.
static int gencad_write_panel_file(const dml_sr_list *sr) {
  GEN_TRY(gencad_progress_frame(state.title.c_str(), 12));
  GEN_TRY(gencad_write_header("PANEL"));
  GEN_TRY(gencad_write_board("PANEL"));
  GEN_TRY(gencad_write_artworks());
  GEN_TRY(gencad_write_mech("PANEL"));
  GEN_TRY(gencad_write_boards(sr));
  GEN_TRY(gencad_no_section());
  gen__com_progress_frame_close();
  return 0;
}

// Closes the file when complete (the frame removes it otherwise), frees the
// layer table and clears the state; the children hash stays unless final.
static int gencad_cleanup(bool final, bool complete) {
  int status = 0;
  // Needs state.edaid, so it has to run before state is reset below.
  if (state.padstacks) dml__padstack_destroy(state.edaid);
  if (state.fp && complete) {
    gencad_flush();
    status = tav_writer_close(gencad_frame, &state.fp, true);
  }
  gen__mem_free(state.lyrs, 1, __FILE__, __LINE__);
  // The hash of steps already written must last across the files of one export, so it is taken out
  // before the reset and put back unless this is the last cleanup.
  gen_hash_struc *children = state.children;
  state = state_struc{};
  if (final) {
    if (children) gen__sort_hdestroy(children);
  } else {
    state.children = children;
  }
  return status;
}

static int gencad_write_step(int stpid, const tav_out_params_struc *out);

static int gencad_write_children(const dml_sr_list &sr, const tav_out_params_struc *out) {
  for (int i = 0; i < sr.num; i++) {
    int child = sr.rows[i].stpid;
    int found = 0;
    // A child placed by several rows, or under several parents, is written once. The starting step
    // isn't entered in the hash; the cycle check has already ruled out that it returns as a child.
    GEN_TRY(gen__sort_hadd(state.children, child, 1, 1, &found));
    if (!found) GEN_TRY(gencad_write_step(child, out));
  }
  return 0;
}

static int gencad_write_step_file(int stpid, const tav_out_params_struc *out, dml_sr_list &sr) {
  state.stpid = stpid;
  char name[DML_NAME_LEN + 1];
  // The values land in the caller's list, the local name and state directly. The rows of sr stay
  // with gencad_write_step, which frees them.
  dml_prop_struc props[] = {{"sr", &sr}, {"name", name}, {"job_lstid", &state.job_lstid}, {"jobid", &state.jobid}};
  GEN_TRY(dml__data_getv(stpid, props, 4));
  gen__str_ncpy(state.step_name, name, DML_NAME_LEN);
  mat_point_struc origin{};
  GEN_TRY(dml__stp_get_origin_by_cfg(stpid, &origin, 0));
  state.origin[0] = origin.x;
  state.origin[1] = origin.y;
  GEN_TRY(dml__data_id2name(state.jobid, state.job_name));
  GEN_TRY(dml__eda_get_edaid(stpid, &state.edaid));
  if (state.edaid >= 0) {
    GEN_TRY(dml__eda_get(state.edaid, &state.eda));
    // Missing layers in the EDA data give a warning and the export goes on.
    if (state.eda->num_lyrs == 0)
      gen__log_write_severity("WARNING", GEN_MSG("tav_gencad", 265, "EDA information is not complete - output is degenerate"));
  } else {
    std::memset(&gencad_no_eda, 0, sizeof gencad_no_eda);
    gencad_no_eda.source = -1;
    gencad_no_eda.id = -1;
    gencad_no_eda.stpid = stpid;
    state.eda = &gencad_no_eda;
  }
  state.out = out;
  std::string file = gencad_job_step_name(state.step_name);
  GEN_TRY(tav_writer_open(gencad_frame, out, file.c_str(), "cad", &state.fp));
  // Set after the file is open; from here lines wait in the buffer until it fills or
  // gencad_cleanup flushes it.
  state.in_blocks = true;
  char title[256];
  std::snprintf(title, sizeof title, gen__nls_nlst(GEN_MSG("tav_gencad", 277, "creating %s file")), file.c_str());
  state.title = title;
  // The child rows alone choose the kind of file: one row is enough for a panel.
  if (sr.num > 0)
    GEN_TRY(gencad_write_panel_file(&sr));
  else
    GEN_TRY(gencad_write_board_file());
  return 0;
}

// Statuses are gathered rather than returned early, so sr.rows is freed on every path. After a
// failure state isn't cleaned here, which keeps state.edaid available to gencad_run.
static int gencad_write_step(int stpid, const tav_out_params_struc *out) {
  dml_sr_list sr{};
  int status = gencad_write_step_file(stpid, out, sr);
  if (status == 0) status = gencad_cleanup(false, true);   // closed before any child file opens
  if (status == 0) status = gencad_write_children(sr, out);
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  return status;
}

// A step that contains itself through its child steps is refused before any
// file is written (the board limits of such a step have no end). Depth
// first, each step once: 1 on the path being walked, 2 done.
static int gencad_check_cycles(int stpid, std::unordered_map<int, int> &seen) {
  // If A contains B and C, and both contain D, the second visit finds D at 2 and returns. If B
  // contains A instead, A is still at 1 and the loop is found.
  int &mark = seen[stpid];
  if (mark == 2) return 0;
  if (mark == 1) {
    gen__log_write_severity("ERROR", GEN_MSG("tav_gencad", 5610, "step %d contains itself through its child steps"), stpid);
    return gen__log_internal("child step not on the path of steps being written", __FILE__, __LINE__,
                             GENCAD_ERR_INTERNAL);
  }
  mark = 1;
  dml_sr_list sr{};
  dml_prop_struc props[] = {{"sr", &sr}};
  int status = dml__data_getv(stpid, props, 1);
  for (int i = 0; status == 0 && i < sr.num; i++) status = gencad_check_cycles(sr.rows[i].stpid, seen);
  gen__mem_free(sr.rows, 1, __FILE__, __LINE__);
  seen[stpid] = 2;
  return status;
}

// Puts the options in place before the walk, as the file writers read params_state and not out.
// The cycle check comes before the first file is opened, so a refused panel leaves no output.
static int gencad_run(const tav_out_params_struc *out) {
  gen__com_progress_display_enable(1);
  const char *title = gen__nls_nlst(GEN_MSG("tav_gencad", 160, "GenCAD output"));
  gen__com_progress_title(title);
  GEN_TRY(gencad_progress_frame(title, 100));
  GEN_TRY(gencad_progress_step(title, 100));
  GEN_TRY(gen__sort_hcreate(10, 10, &state.children));
  params_state.comp_mode = out->comp_mode;
  params_state.comp_origin_mode = out->comp_origin_mode;
  params_state.surface_holes = out->surface_holes;
  params_state.inner_layers = out->inner_layers;
  params_state.skip_none_net = out->skip_none_net;
  params_state.board_artwork = out->board_artwork;
  params_state.user_attributes = out->user_attributes;
  params_state.mech_mode = out->mech_mode;
  params_state.bottom_rot_reverse = out->bottom_rot_reverse;
  params_state.bottom_mirror_invert = out->bottom_mirror_invert;
  char value[64] = "0";
  int found = 0;
  gen__cfg_get("tav_gencad_ign_comp_pad", value, sizeof value, &found);
  params_state.ign_comp_pad = std::atoi(value);
  // Takes one bit of the same option: board_artwork 3 gives 2 and turns the miscellaneous layers
  // on, 1 gives 0.
  params_state.misc_layers = params_state.board_artwork & 2;
  state.stpid = out->stpid;
  GEN_TRY(gencad_units_system(out->units));
  std::unordered_map<int, int> seen;
  GEN_TRY(gencad_check_cycles(out->stpid, seen));
  int status = gencad_write_step(out->stpid, out);
  // These two statuses get an additional message about the EDA data, named by the edaid of the
  // step that failed.
  if (status == GENCAD_ERR_EDA || status == DML_ERR_EDA_NOT_VALID) dml__eda_invalid_eda_message(state.edaid, status);
  return status;
}

} // namespace gencad

extern "C" int tav__gencad_write(const tav_out_params_struc *out) try {
  using namespace gencad;
  int status = tav_writer_begin(gencad_frame, out, false);
  if (status) return status;
  // Clears what an earlier call may have left in state, including its hash, before the new run
  // builds its own.
  gencad_cleanup(true, true);
  status = gencad_run(out);
  int cleanup = gencad_cleanup(true, status == 0);
  // The first failure wins; a failing close counts when the run itself succeeded.
  if (status == 0) status = cleanup;
  status = tav_writer_end(gencad_frame, status);   // closes the progress frames this call left open
  return status ? gen__log_status_check(status, __FILE__, __LINE__) : 0;
} GEN_CATCH(gencad::GENCAD_ERR_GROW, gencad::GENCAD_ERR_INTERNAL)
