// The progress display: nested frames with a title and a step count, steps
// that hand out the stop flag, a one-line bar on stderr when it is a
// terminal (silent otherwise), and the test hook that raises the stop flag
// at the n-th step. It draws nothing into the log.
#include "gen/gen.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct frame {
  std::string title;
  int num_steps;
  int done;
};
std::vector<frame> g_frames;
inline std::vector<frame> &frames() { return g_frames; }
std::string g_title;
int g_enabled = 1;
volatile std::sig_atomic_t g_stop_requested = 0;
int g_stop_at = 0;     // hook: 0 off
int g_opened = 0;      // steps opened since the hook was set
bool g_drawn = false;

// Whether stderr is a terminal, asked once: steps close millions of times.
int g_tty = -1;
inline bool stderr_is_tty() {
  if (g_tty < 0) g_tty = isatty(STDERR_FILENO) == 1 ? 1 : 0;
  return g_tty == 1;
}

// The terminal first: a step closing with nothing to draw asks no more.
inline bool can_draw() { return stderr_is_tty() && g_enabled && !gen__log_is_quiet(); }

// Share of the work done: the outermost frame's steps, with the open inner frames
// counting as a part of the step they run in.
double done_share() {
  double share = 0;
  for (auto it = frames().rbegin(); it != frames().rend(); ++it) {
    int total = it->num_steps > 0 ? it->num_steps : 1;
    int done = it->done > total ? total : it->done;
    share = (done + share) / total;
    if (share > 1) share = 1;
  }
  return share;
}

int g_drawn_fill = -1, g_drawn_percent = -1;

void draw() {
  if (!can_draw() || frames().empty()) return;
  const frame &f = frames().front();
  const int width = 30;
  double share = done_share();
  int fill = static_cast<int>(share * width);
  int percent = static_cast<int>(share * 100);
  const char *title = g_title.empty() ? f.title.c_str() : g_title.c_str();
  std::string bar(static_cast<size_t>(fill), '#');
  bar.append(static_cast<size_t>(width - fill), '.');
  std::fprintf(stderr, "\r[%s] %3d%% %.40s\033[K", bar.c_str(), percent, gen__nls_nlst(title));
  std::fflush(stderr);
  g_drawn = true;
  g_drawn_fill = fill;
  g_drawn_percent = percent;
}

// Draws again only when the bar or the percentage would change.
void redraw_if_moved() {
  if (!can_draw() || frames().empty()) return;
  double share = done_share();
  if (g_drawn && static_cast<int>(share * 30) == g_drawn_fill && static_cast<int>(share * 100) == g_drawn_percent)
    return;
  draw();
}

void erase() {
  if (g_drawn && stderr_is_tty()) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  g_drawn = false;
}

void hand_out(int *stop) {
  if (stop && g_stop_requested) *stop = 1;
}

inline void step_open(int *stop) {
  g_opened++;
  if (g_stop_at > 0 && g_opened == g_stop_at) g_stop_requested = 1;
  hand_out(stop);
}

inline void step_close() {
  if (!frames().empty()) {
    frames().back().done++;
    redraw_if_moved();
  }
}
} // namespace

extern "C" {

int gen__com_progress_display_enable(int on) {
  g_enabled = on ? 1 : 0;
  if (!g_enabled) erase();
  return 0;
}

int gen__com_progress_title(const char *title) {
  g_title = title ? title : "";
  draw();
  return 0;
}

int gen__com_progress_frame_open(const char *title, int num_steps, const char *, int, int *stop) {
  frames().push_back(frame{title ? title : "", num_steps, 0});
  if (frames().size() == 1) g_title.clear();
  hand_out(stop);
  draw();
  return 0;
}

int gen__com_progress_frame_close(void) {
  if (frames().empty()) return 0;
  frames().pop_back();
  if (frames().empty()) {
    erase();
    g_title.clear();
    g_stop_requested = 0;  // a stop ends with the operation it stopped
  } else {
    draw();
  }
  return 0;
}

int gen__com_progress_step_open(const char *, int, int, const char *, int, int *stop) {
  step_open(stop);
  return 0;
}

int gen__com_progress_step_close(void) {
  step_close();
  return 0;
}

int gen__com_progress_step(const char *, int, int *stop) {
  step_open(stop);
  step_close();
  return 0;
}

int gen__com_progress_force_show(void) {
  draw();
  return 0;
}

void gen__com_progress_request_stop(void) { g_stop_requested = 1; }

void gen__com_progress_stop_at(int n) {
  g_stop_at = n > 0 ? n : 0;
  g_opened = 0;
  g_stop_requested = 0;
}

int gen__com_progress_steps_opened(void) { return g_opened; }
int gen__com_progress_depth(void) { return static_cast<int>(frames().size()); }

} // extern "C"
