// The DPF parser: the parser state and its stack, the D-code table, the
// command loop and its {command, handler} rows, the outline states and the
// nesting depth. Features, outlines and symbols are made through idpf_hooks;
// the text readers are in tav_idpf_text.cpp, the entries in tav_idpf_entry.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/gen.h"
#include "photoplot/tav_idpf.h"
#include "readers/rd_frame.h"
#include "tav_inp_api.h"

// The current state is the top of a stack linked through enclosing, one entry for each body being
// parsed, and null when none is. The handlers and shape functions reach it through this global
// instead of a parameter. idpf_push_state adds an entry and release_state removes it, so a nested
// idpf_parse leaves the pointer as it found it.
idpf_state_struc *idpf_state = nullptr;
const char *idpf_buf = nullptr;
const char *idpf_buf_end = nullptr;
int idpf_target_layer = -1;
// Depth of nested bodies, raised and lowered around the idpf_parse calls for COMPLEX, BLOCK and V.
// Both steps must stay paired, on failures too, or later bodies are refused as too deep.
int count_rec = 0;
// Raised before a symbol name is built from it. Aperture symbols and V texts share the one count.
int idpf_sym_counter = 0;
int idpf_text_replaced = 0;
const char *idpf_path = nullptr;
rd::progress *idpf_progress = nullptr;
// Filled by position, so the order must follow idpf_hooks_struc. The command handlers test an
// entry before calling it and answer a null one with idpf_not_available.
idpf_hooks_struc idpf_hooks = {idpf_flash,          idpf_draw,
                               idpf_arc,            idpf_begin_contour,
                               idpf_close_contour,  idpf_end_contour_aperture,
                               idpf_make_contour_surface, idpf_vtext_symbol,
                               idpf_place_vtext};

namespace {

int internal(const char *expr, int line, int status = IDPF_ERR_INTERNAL) {
  return gen__log_internal(expr, __FILE__, line, status);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// *on: the key is found and set ("1", "yes", "on" or "true").
int cfg_on(const char *key, int *on) {
  char value[64] = "";
  int found = 0;
  GEN_TRY(gen__cfg_get(key, value, sizeof value, &found));
  *on = found && (std::strcmp(value, "1") == 0 || gen__str_cmp_nc(value, "yes") == 0 ||
                  gen__str_cmp_nc(value, "on") == 0 || gen__str_cmp_nc(value, "true") == 0);
  return 0;
}

// Slots may be null, since a table has gaps for undefined D-codes. The table is left empty, so the
// state can be filled or freed again.
void free_dcodes(idpf_state_struc *st) {
  for (int i = 0; i < st->num_dcodes; i++) GEN_FREE(st->dcodes[i]);
  GEN_FREE(st->dcodes);
  st->dcodes = nullptr;
  st->num_dcodes = 0;
}

// The enclosing body's records, each copied, into st.
int copy_dcodes(idpf_state_struc *st, const idpf_state_struc *from) {
  // The outermost state has no enclosing one and starts with an empty table.
  if (!from || from->num_dcodes == 0) return 0;
  st->dcodes = static_cast<idpf_dcode_struc **>(GEN_CALLOC(static_cast<size_t>(from->num_dcodes), sizeof(void *)));
  if (!st->dcodes) return internal("(dcodes) != ((void *)0)", __LINE__, IDPF_ERR_MEMORY);
  // The count is set before the slots are filled. The array is zeroed, so free_dcodes can clean up
  // after a failure halfway through.
  st->num_dcodes = from->num_dcodes;
  for (int i = 0; i < from->num_dcodes; i++) {
    if (!from->dcodes[i]) continue;
    // Each record gets its own memory, so a body may redefine a D-code without changing it for the
    // text around the body.
    st->dcodes[i] = static_cast<idpf_dcode_struc *>(GEN_MALLOC(sizeof(idpf_dcode_struc)));
    if (!st->dcodes[i]) {
      free_dcodes(st);
      return internal("(app) != ((void *)0)", __LINE__, IDPF_ERR_MEMORY);
    }
    *st->dcodes[i] = *from->dcodes[i];
  }
  return 0;
}

// The current state freed and its enclosing one made current, without
// finishing an open outline (the body failed).
void release_state(idpf_state_struc *enclosing) {
  idpf_state_struc *st = idpf_state;
  if (!st) return;
  free_dcodes(st);
  idpf_free_contour_shapes(st);
  idpf_free_contour_polys(st);
  // The two calls above free the shapes and polygons but keep the arrays for reuse, so the arrays
  // themselves go here.
  std::free(st->shapes);   // both grown by idpf_grow
  std::free(st->polys);
  GEN_FREE(st);
  idpf_state = enclosing;
}

// ---- outline states -----------------------------------------------------------------

bool outlining(const idpf_state_struc *st) { return st->in_contour || st->contour_aper; }

// Starts an outline with the aperture's polarity. The default hook drops the pending shapes, so an
// open outline has to be closed first, as cmd_move does.
int begin_outline(idpf_state_struc *st) {
  if (!idpf_hooks.begin_contour) return idpf_not_available("outlines");
  GEN_TRY(idpf_hooks.begin_contour(st->contour_reverse));
  st->contour_open = 1;
  return 0;
}

int close_outline(idpf_state_struc *st) {
  // Cleared before the hook runs, so an outline that fails to close isn't closed a second time
  // later.
  st->contour_open = 0;
  if (!idpf_hooks.close_contour) return idpf_not_available("outlines");
  return idpf_hooks.close_contour();
}

// ---- command handlers ----------------------------------------------------------------

bool dcode_defined(const idpf_state_struc *st, int d) {
  // d may be -1, the value for no aperture selected, and a slot inside the table may still be
  // null.
  return d >= 0 && d < st->num_dcodes && st->dcodes[d] != nullptr;
}

int cmd_flash(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  // Starts as the current point, so a coordinate that idpf_read_xy doesn't set keeps its last
  // value. The move, draw and arc handlers do the same.
  double pt[2] = {st->cur_x, st->cur_y};
  *next = ptr;
  GEN_TRY(idpf_read_xy(next, end, pt, nullptr));
  idpf_set_current_point(pt[0], pt[1]);
  if (!st->in_contour && !dcode_defined(st, st->dcode)) {
    gen__err_ext(IDPF_ERR_TEXT, GEN_MSG("tav_idpf", 4453, "Dcode not defined - D%02d"), st->dcode);
    return IDPF_ERR_TEXT;
  }
  if (!idpf_hooks.flash) return idpf_not_available("flashes");
  return idpf_hooks.flash(pt, st->dcode);
}

int cmd_move(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  double pt[2] = {st->cur_x, st->cur_y};
  *next = ptr;
  GEN_TRY(idpf_read_xy(next, end, pt, nullptr));
  idpf_set_current_point(pt[0], pt[1]);
  // Outside outline mode a move only sets the point. Inside it, each move ends the open outline
  // and starts the next, so one aperture can hold several outlines, such as an island and its
  // hole.
  if (!outlining(st)) return 0;
  if (st->contour_open) GEN_TRY(close_outline(st));
  return begin_outline(st);
}

// D and C outside contour mode need a defined aperture.
int check_drawing_dcode(const idpf_state_struc *st) {
  if (st->in_contour || dcode_defined(st, st->dcode)) return 0;
  gen__err_ext(IDPF_ERR_TEXT, GEN_MSG("tav_idpf", 4481, "Dcode not defined - D%02d"), st->dcode);
  return IDPF_ERR_TEXT;
}

int cmd_draw(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  // The start is saved here because idpf_set_current_point overwrites the current point before the
  // line is made.
  double start[2] = {st->cur_x, st->cur_y}, pt[2] = {st->cur_x, st->cur_y};
  *next = ptr;
  // A draw without a move before it opens the outline itself, starting at the current point.
  if (outlining(st) && !st->contour_open) GEN_TRY(begin_outline(st));
  GEN_TRY(idpf_read_xy(next, end, pt, nullptr));
  idpf_set_current_point(pt[0], pt[1]);
  GEN_TRY(check_drawing_dcode(st));
  if (!idpf_hooks.draw) return idpf_not_available("lines");
  return idpf_hooks.draw(start, pt, st->dcode);
}

int cmd_arc(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  double start[2] = {st->cur_x, st->cur_y}, pe[2] = {st->cur_x, st->cur_y};
  *next = ptr;
  if (outlining(st) && !st->contour_open) GEN_TRY(begin_outline(st));
  GEN_TRY(idpf_read_xy(next, end, pe, nullptr));
  // The centre is read after the end point and starts out equal to it, so a centre coordinate left
  // unset takes the end point's value.
  double pc[2] = {pe[0], pe[1]};
  int comma = 0;
  GEN_TRY(idpf_read_xy(next, end, pc, &comma));
  int clockwise = 0;
  const char *p = *next;
  // The direction word counts only after a comma and in capitals. Without one, clockwise stays 0,
  // the same as for CCW.
  if (comma && end - p >= 3 && std::memcmp(p, "CCW", 3) == 0) {
    *next = p + 3;
  } else if (comma && end - p >= 2 && std::memcmp(p, "CW", 2) == 0) {
    clockwise = 1;
    *next = p + 2;
  }
  idpf_set_current_point(pe[0], pe[1]);
  GEN_TRY(check_drawing_dcode(st));
  if (!idpf_hooks.arc) return idpf_not_available("arcs");
  // In contour mode the arc is only an edge of an outline, so no aperture record is passed.
  return idpf_hooks.arc(start, pe, pc, clockwise, st->in_contour ? nullptr : idpf_get_dcode(st->dcode), st->dcode);
}

// The D-code of A<n>: an optional sign and the leading digits.
int dcode_value(const char *token, int *dcode) {
  const char *p = token;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // Tested after each digit, so v never exceeds INT32_MAX before the next multiplication and
    // can't overflow, however long the number is.
    if (v > INT32_MAX) return IDPF_ERR_TEXT;   // a D-code no table holds
  }
  *dcode = static_cast<int>(negative ? -v : v);
  return 0;
}

// Finishes the aperture selected so far, then selects the new one. The finishing comes here
// because a CONTOUR aperture has no end mark of its own: its last outline stays open until the
// next A or the end of the text.
int cmd_aperture(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  char token[IDPF_TOKEN];
  size_t n = 0;
  GEN_TRY(idpf_next_token(ptr, end, token, sizeof token, idpf_delims, next, nullptr, &n));
  int d = 0;
  if (n == 0 || dcode_value(token, &d) != 0) return IDPF_ERR_TEXT;
  // The new D-code enters the state first, so p must be passed on to whatever still concerns the
  // old aperture.
  int p = st->dcode;
  st->dcode = d;
  if (p != -1) {
    idpf_dcode_struc *app = idpf_get_dcode(p);
    // The aperture being left must have been defined by now. Selecting D5 without defining it and
    // then D6 fails here.
    if (!app) return internal("((ullong)(app) > 1000)", __LINE__);
    if (st->contour_aper) {
      int s = st->contour_open ? close_outline(st) : 0;
      if (s == 0) {
        if (!idpf_hooks.end_contour_aperture) return idpf_not_available("outlines");
        s = idpf_hooks.end_contour_aperture(p);
      }
      if (s) return s;
    }
    // Looked up again, because finishing an empty contour marks its record as ignored.
    app = idpf_get_dcode(p);
    if (app && app->ignored) {
      gen__log_write_severity("WARNING", GEN_MSG("tav_idpf", 1845, "Aperture %d not in use"), p);
      st->contour_open = 0;
    }
  }
  // Tells the next define command what it defines: 1 the units, 2 a point, 3 this aperture. 0
  // means that nothing is waiting.
  st->eq_mode = 3;
  idpf_dcode_struc *rec = idpf_get_dcode(d);
  // An aperture that already holds a CONTOUR goes straight back to outline mode; a new one gets
  // there through idpf_shape_contour.
  st->contour_aper = rec && !st->in_contour && rec->sym_type == IDPF_SYM_CONTOUR;
  return 0;
}

int cmd_units(const char *ptr, const char *, const char **next) {
  idpf_state->eq_mode = 1;
  *next = ptr;
  return 0;
}

int cmd_p(const char *ptr, const char *end, const char **next) {
  char token[IDPF_TOKEN];
  GEN_TRY(idpf_next_token(ptr, end, token, sizeof token, idpf_delims, next, nullptr));
  idpf_state->eq_mode = 2;
  return 0;
}

int cmd_limits(const char *ptr, const char *end, const char **next) {
  *next = ptr;
  // Both numbers must be readable, but their values aren't used.
  for (int i = 0; i < 2; i++) {
    char token[IDPF_TOKEN];
    size_t n = 0;
    GEN_TRY(idpf_next_token(*next, end, token, sizeof token, idpf_delims, next, nullptr, &n));
    double v = 0.0;
    int s = idpf_parse_number(token, n, &v, nullptr);
    if (s) return s;
  }
  return 0;
}

int cmd_n(const char *ptr, const char *end, const char **next) {
  char token[IDPF_TOKEN];
  return idpf_next_token(ptr, end, token, sizeof token, idpf_delims, next, nullptr);
}

int cmd_comment(const char *ptr, const char *end, const char **next) {
  const char *p = ptr;
  while (p < end && *p != '\r' && *p != '\n') p++;
  *next = p;
  // A comment must end in a line break; one that runs to the end of the text is an error. Of a CR
  // LF pair only the CR is consumed, and the LF goes back to the command loop.
  if (p == end) return internal("ptr < end", __LINE__);
  *next = p + 1;
  return 0;
}

// COMPLEX is no COMPLEX when a digit or '-' follows "COM", directly or after a ','.
bool complex_refused(const char *p, const char *end) {
  auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '-'; };
  if (p >= end) return false;
  if (numeric(*p)) return true;
  // "COM,5" and "COM,-3" are refused, "COM,A5" is not.
  return *p == ',' && p + 1 < end && numeric(p[1]);
}

// Finds the shape by its abbreviation, works out which text holds its parameters and lets the
// shape's handler store the record. A shape without parameters gets an empty range, so its handler
// can't read into the commands that follow.
int define_aperture(const char *ptr, const char *end, const char **next) {
  const char *p = idpf_skip_blanks(ptr, end);
  *next = p;
  const idpf_shape_struc *shape = nullptr;
  // The first matching row wins, so the table order decides where one abbreviation begins like
  // another. Only the text is put in capitals; the table has to hold capitals already.
  for (const idpf_shape_struc &row : idpf_shapes) {
    if (end - p < row.abbr_len) continue;
    bool same = true;
    for (int i = 0; i < row.abbr_len && same; i++) same = upper(p[i]) == row.abbr[i];
    if (!same) continue;
    if (row.id == DPF_SHAPE_COMPLEX && complex_refused(p + row.abbr_len, end)) continue;
    shape = &row;
    break;
  }
  if (!shape) {   // no shape: nothing defined, the text is read on as commands
    idpf_state->eq_mode = 0;
    return 0;
  }
  const char *from = nullptr, *to = nullptr, *after = nullptr;
  bool movable = false;
  if (shape->id == DPF_SHAPE_CONTOUR) {
    const char *q = p;
    // Steps over as much of the full name as is written, in either case. CONTOUR needs this
    // because its outline commands may follow the name directly, and a search for the next comma
    // could run into them.
    for (const char *c = shape->name; *c && q < end && upper(*q) == *c; c++) q++;
    q = idpf_skip_blanks(q, end);
    if (q < end && *q == ',') {
      from = q + 1;
      to = end;
      movable = true;
    } else {
      // No comma, so no modifiers: the range is empty and reading goes on right behind the name.
      from = to = q;
    }
    after = q;
  } else {
    static const idpf_delim_set comma_only = idpf_make_delims(",");
    char token[IDPF_TOKEN];
    int comma = 0;
    // For the other shapes the rest of the name is skipped up to the comma, so both the
    // abbreviation and the full name are accepted.
    GEN_TRY(idpf_next_token(p + shape->abbr_len, end, token, sizeof token, comma_only, &after, &comma));
    from = after;
    to = comma ? end : after;
    movable = comma != 0;
  }
  *next = after;
  if (!shape->handler) {
    char what[48];
    std::snprintf(what, sizeof what, "aperture shape %s", shape->name);
    return idpf_not_available(what);
  }
  const char *moved = from;
  // The handler gets a null next when there are no parameters, so each handler has to accept one.
  int s = shape->handler(from, to, movable ? &moved : nullptr);
  if (movable) *next = moved;
  // These two codes pass unchanged because run_commands treats them apart; other failures are
  // turned into an internal error.
  if (s == INP_ERR_NOT_AVAILABLE || s == INP_ERR_STOPPED) return s;
  if (s) return gen__log_status_check(IDPF_ERR_INTERNAL, __FILE__, __LINE__);
  idpf_state->eq_mode = 0;
  return 0;
}

int cmd_define(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  *next = ptr;
  switch (st->eq_mode) {
    case 1:
      // An unknown keyword changes nothing, and *next stays in front of it, so it is read on as
      // commands.
      for (const idpf_unit_struc &u : idpf_unit_table) {
        size_t n = std::strlen(u.keyword);
        if (static_cast<size_t>(end - ptr) >= n && std::memcmp(ptr, u.keyword, n) == 0) {
          // The units are global and not part of the state, so a change made inside a body stays
          // in force after it.
          idpf_units = u.code;
          *next = ptr + n;
          break;
        }
      }
      break;
    case 2: {
      // The point is read only to get past it; the current point doesn't move.
      double pt[2] = {st->cur_x, st->cur_y};
      GEN_TRY(idpf_read_xy(next, end, pt, nullptr));
      break;
    }
    case 3:
      return define_aperture(ptr, end, next);
    default:
      return internal("eq_mode != 0", __LINE__);
  }
  st->eq_mode = 0;
  return 0;
}

// The command handlers by command; blank and Ctrl-Z have none.
struct command_row {
  int id;   // dpf_command_id
  idpf_handler_fn handler;
};
// A command without a row, or with a null handler, is skipped by run_commands as a single
// character.
const command_row k_handlers[] = {
    {DPF_CMD_FLASH, cmd_flash},     {DPF_CMD_MOVE, cmd_move},      {DPF_CMD_DRAW, cmd_draw},
    {DPF_CMD_APERTURE, cmd_aperture}, {DPF_CMD_UNITS, cmd_units},  {DPF_CMD_X, cmd_limits},
    {DPF_CMD_Y, cmd_limits},        {DPF_CMD_COMMENT, cmd_comment}, {DPF_CMD_P, cmd_p},
    {DPF_CMD_ARC, cmd_arc},         {DPF_CMD_N, cmd_n},            {DPF_CMD_VTEXT, idpf_cmd_vtext},
    {DPF_CMD_DEFINE, cmd_define},   {DPF_CMD_BLANK, nullptr},      {DPF_CMD_CTRL_Z, nullptr}};

// Row of idpf_commands by character (-1: no command), and handler by command.
struct command_index {
  signed char row[256];
  idpf_handler_fn handler[DPF_NUM_COMMANDS];
  command_index() {
    std::memset(row, -1, sizeof row);
    // Filled from the last row to the first, so the first row wins if a character appears twice.
    // The cast keeps characters above 127 from giving a negative index.
    for (int i = DPF_NUM_COMMANDS - 1; i >= 0; i--) row[static_cast<unsigned char>(idpf_commands[i].c)] = static_cast<signed char>(i);
    for (idpf_handler_fn &h : handler) h = nullptr;
    for (const command_row &r : k_handlers) handler[r.id] = r.handler;
  }
};
// Built during static initialisation, so no parse may be started from another static object's
// constructor.
const command_index k_index;

// A contour body may hold only moves, draws, arcs, blanks and the units and define commands. It
// can't select apertures, flash or carry comments.
bool contour_command(int id) {
  return id == DPF_CMD_MOVE || id == DPF_CMD_DRAW || id == DPF_CMD_ARC || id == DPF_CMD_BLANK ||
         id == DPF_CMD_UNITS || id == DPF_CMD_DEFINE;
}

// The commands of [p, end) in the current state.
int run_commands(const char *p, const char *end) {
  const idpf_state_struc *st = idpf_state;
  while (p < end) {
    // A nested body points into the same text as the commands around it, so the offset from
    // idpf_buf holds at every depth.
    if (idpf_progress && idpf_progress->at(static_cast<size_t>(p - idpf_buf), "DPF ...")) return INP_ERR_STOPPED;
    const char *after = p;
    int index = -1;
    GEN_TRY(idpf_next_command(p, end, &after, &index));
    if (index < 0) return IDPF_ERR_TEXT;
    int id = idpf_commands[index].id;
    if (st->in_contour && !contour_command(id)) {
      gen__err_ext(IDPF_ERR_TEXT, GEN_MSG("tav_idpf", 961, "Illegal contour, command - %c"), *p);
      return IDPF_ERR_TEXT;
    }
    idpf_handler_fn handler = k_index.handler[id];
    if (!handler) {
      p = after;
      continue;
    }
    const char *next = after;
    int s = handler(after, end, &next);
    // A position outside the remaining text is put back to just behind the command character. The
    // loop thus advances by at least one character each time and never runs past end.
    if (next < after || next > end) next = after;
    if (s) {
      // A stop or an unavailable feature is no error in the text, so no position is given. Each
      // nesting level runs its own loop, so a bad V body is reported inside the body and again at
      // the V command around it.
      if (s != INP_ERR_NOT_AVAILABLE && s != INP_ERR_STOPPED)
        idpf_report_position(after, next > after ? static_cast<size_t>(next - after) : 1);
      return s;
    }
    p = next;
  }
  return 0;
}

} // namespace

// ---- V command -----------------------------------------------------------------------

int idpf_cmd_vtext(const char *ptr, const char *end, const char **next) {
  idpf_state_struc *st = idpf_state;
  double pt[2] = {st->cur_x, st->cur_y};
  *next = ptr;
  // The position is kept for placing the symbol at the end; the current point stays where it was.
  GEN_TRY(idpf_read_xy(next, end, pt, nullptr));
  const char *text_start = nullptr, *text_end = nullptr;
  GEN_TRY(idpf_parse_quoted_text(*next, end, next, &text_start, &text_end));
  static const idpf_delim_set comma_only = idpf_make_delims(",");
  char token[IDPF_VTOKEN];
  // Three tokens between the text and the body are read and dropped, the last one up to a comma.
  GEN_TRY(idpf_next_token(*next, end, token, sizeof token, idpf_delims, next, nullptr));
  GEN_TRY(idpf_next_token(*next, end, token, sizeof token, idpf_delims, next, nullptr));
  GEN_TRY(idpf_next_token(*next, end, token, sizeof token, comma_only, next, nullptr));
  const char *body = nullptr, *body_end = nullptr;
  int s = idpf_scan_paren_body(*next, end, &body, &body_end);
  if (s) {
    // Without a complete body nothing behind it can be told apart, so the reported stretch runs to
    // the end of the text.
    if (s == IDPF_ERR_TEXT) *next = end;
    return s;
  }
  const char *p = idpf_skip_blanks(body_end + 1, end);
  *next = p;
  idpf_trans_struc mods = idpf_default_trans;
  if (p < end && *p == ',') GEN_TRY(idpf_parse_modifiers(p + 1, end, next, &mods));
  if (count_rec + 1 >= IDPF_MAX_DEPTH) {
    gen__log_internal("count_rec < 30", __FILE__, __LINE__, IDPF_ERR_INTERNAL);
    gen__err_ext(IDPF_ERR_INTERNAL, GEN_MSG("tav_idpf", 1756, "Infinite recursion suspected !!!\n"));
    return IDPF_ERR_INTERNAL;
  }
  if (!idpf_hooks.open_symbol || !idpf_hooks.place_symbol) return idpf_not_available("vector texts");
  char name[64];
  std::snprintf(name, sizeof name, "dpf.vtext.%d", ++idpf_sym_counter);
  int sym = -1;
  GEN_TRY(idpf_hooks.open_symbol(name, &sym));
  idpf_trans_struc trans = idpf_default_trans;
  // Scale and mirror act while the body is parsed, and reverse only when the finished symbol is
  // placed.
  trans.scale = mods.scale;
  trans.mirror = mods.mirror;
  count_rec++;
  // The body starts with the aperture selected outside and can draw at once, since its state has a
  // copy of that record. COMPLEX and BLOCK bodies start with none.
  s = idpf_parse(body, static_cast<long>(body_end - body), sym, st->job, trans, 0, st->dcode, nullptr);
  count_rec--;
  if (s) return s;
  return idpf_hooks.place_symbol(pt, sym, mods.reverse);
}

// ---- state and D-codes -------------------------------------------------------------------

int idpf_push_state(int layer, int job, const idpf_trans_struc &trans, int contour) {
  // Zeroed memory gives the empty lists, the closed outline and the eq_mode of 0 that a new state
  // needs.
  idpf_state_struc *st = static_cast<idpf_state_struc *>(GEN_CALLOC(1, sizeof(idpf_state_struc)));
  if (!st) return internal("(state) != ((void *)0)", __LINE__, IDPF_ERR_MEMORY);
  st->job = job;
  st->layer = st->cur_layer = layer;
  st->line_no = 1;
  st->dcode = -1;
  st->trans = trans;
  st->in_contour = contour;
  int on = 0;
  char value[64] = "";
  int found = 0;
  int s = cfg_on("tav_gbr_brk_diag_sqrs", &on);
  if (s == 0) s = gen__cfg_get("tav_dpf_patt_border", value, sizeof value, &found);
  // idpf_state is still the enclosing state here, so this must run before the new one becomes
  // current.
  if (s == 0) s = copy_dcodes(st, idpf_state);
  if (s) {
    // copy_dcodes frees its own partial table when it fails, so only the state itself is left to
    // free.
    GEN_FREE(st);
    return gen__log_status_check(s, __FILE__, __LINE__);
  }
  st->brk_diag_sqrs = static_cast<unsigned char>(on);
  // A missing or non-numeric setting gives 0. The pattern fill acts on 2 and 3 only.
  st->patt_border = found ? std::atoi(value) : 0;
  st->enclosing = idpf_state;
  // Made current only when complete, so a failed push leaves the stack as it was.
  idpf_state = st;
  return 0;
}

int idpf_pop_state(idpf_state_struc *enclosing) {
  idpf_state_struc *st = idpf_state;
  if (!st) return 0;
  // A contour body always ends here, since it can't contain the aperture command that would finish
  // its outline.
  if (outlining(st) && st->contour_open) {   // a pending outline becomes the current D-code's surface
    st->contour_open = 0;
    if (idpf_hooks.close_contour && idpf_hooks.close_contour() == 0 && idpf_hooks.make_contour_surface)
      idpf_hooks.make_contour_surface(st->dcode);
  }
  // Comes last, because the hooks above work on the state that this frees.
  release_state(enclosing);
  return 0;
}

int idpf_set_dcode(int dcode, const idpf_dcode_struc *rec) {
  if (!(dcode >= 0 && GEN_PTR_OK(rec))) return internal("dcode >= 0 && ((ullong)(app) > 1000)", __LINE__);
  idpf_state_struc *st = idpf_state;
  GEN_CHECK(GEN_PTR_OK(st), IDPF_ERR_INTERNAL);
  if (dcode >= st->num_dcodes) {
    // A D-code beyond the largest table is refused as a table that cannot be had.
    if (dcode > IDPF_MAX_DCODE) return internal("(dcodes) != ((void *)0)", __LINE__, IDPF_ERR_MEMORY);
    // Leaves 20 spare slots: D12 in an empty table makes 33 slots, 0 to 32. Defining D-codes in
    // rising order then doesn't reallocate each time.
    int n = dcode + 21;
    void *grown = GEN_REALLOC(st->dcodes, static_cast<size_t>(n) * sizeof(void *));
    if (!grown) return internal("(dcodes) != ((void *)0)", __LINE__, IDPF_ERR_MEMORY);
    st->dcodes = static_cast<idpf_dcode_struc **>(grown);
    // realloc doesn't clear the new slots, and dcode_defined relies on null for an undefined
    // D-code.
    for (int i = st->num_dcodes; i < n; i++) st->dcodes[i] = nullptr;
    st->num_dcodes = n;
  }
  idpf_dcode_struc *copy = static_cast<idpf_dcode_struc *>(GEN_MALLOC(sizeof(idpf_dcode_struc)));
  if (!copy) return internal("(app) != ((void *)0)", __LINE__, IDPF_ERR_MEMORY);
  *copy = *rec;
  // The old record is freed only after the copy is made, so rec may be the stored record itself.
  // Pointers to it from an earlier idpf_get_dcode are invalid from here on.
  GEN_FREE(st->dcodes[dcode]);
  st->dcodes[dcode] = copy;
  return 0;
}

// The record still belongs to the table. The pointer holds until the D-code is defined again or
// the state is released.
idpf_dcode_struc *idpf_get_dcode(int dcode) {
  const idpf_state_struc *st = idpf_state;
  return st && dcode_defined(st, dcode) ? st->dcodes[dcode] : nullptr;
}

void idpf_set_current_point(double x, double y) {
  idpf_state->cur_x = x;
  idpf_state->cur_y = y;
}

int idpf_next_command(const char *pos, const char *end, const char **next, int *index) {
  *next = pos;
  *index = -1;
  // The end of the text is no error: the result is 0 with *index at -1, which callers must test
  // before using it.
  if (pos >= end) return 0;
  int row = k_index.row[static_cast<unsigned char>(*pos)];
  if (row < 0) {
    gen__err_ext(IDPF_ERR_TEXT, GEN_MSG("tav_idpf", 1146, "Illegal DPF command - %c"), *pos);
    idpf_report_position(pos, 1);
    return IDPF_ERR_TEXT;
  }
  *next = pos + 1;
  *index = row;
  return 0;
}

// Parses one text or body in a state of its own that is gone on return; what stays is the features
// on the layer, the symbols and the units. The shape and V handlers call it again for nested
// bodies, and they watch the depth, not this function.
int idpf_parse(const char *text, long length, int layer, int job, idpf_trans_struc trans, int contour, int dcode,
               int *units_out) {
  if (!text || length < 0) return internal("((ullong)(text) > 1000) && length >= 0", __LINE__);
  GEN_TRY(idpf_push_state(layer, job, trans, contour));
  idpf_state_struc *st = idpf_state;
  st->dcode = dcode;
  int s = run_commands(text, text + length);
  // The units are handed out even when the parse failed.
  if (units_out) *units_out = idpf_units;
  // After a failure the pending outline is dropped, while idpf_pop_state would still turn it into
  // a surface.
  if (s) release_state(st->enclosing);
  else idpf_pop_state(st->enclosing);
  return s;
}
