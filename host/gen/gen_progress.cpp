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
std::vector<frame> &frames() { static std::vector<frame> f; return f; }
std::string g_title;
int g_enabled = 1;
volatile std::sig_atomic_t g_stop_requested = 0;
int g_stop_at = 0;     // hook: 0 off
int g_opened = 0;      // steps opened since the hook was set
bool g_drawn = false;

bool can_draw() { return g_enabled && !gen__log_is_quiet() && isatty(STDERR_FILENO); }

void draw() {
  if (!can_draw() || frames().empty()) return;
  const frame &f = frames().front();
  int total = f.num_steps > 0 ? f.num_steps : 1;
  int done = f.done > total ? total : f.done;
  const int width = 30;
  int fill = done * width / total;
  std::string bar(static_cast<size_t>(fill), '#');
  bar.append(static_cast<size_t>(width - fill), '.');
  const char *title = g_title.empty() ? f.title.c_str() : g_title.c_str();
  std::fprintf(stderr, "\r[%s] %3d%% %.40s\033[K", bar.c_str(), done * 100 / total,
               gen__nls_nlst(title));
  std::fflush(stderr);
  g_drawn = true;
}

void erase() {
  if (g_drawn && isatty(STDERR_FILENO)) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  g_drawn = false;
}

void hand_out(int *stop) {
  if (stop && g_stop_requested) *stop = 1;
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
  g_opened++;
  if (g_stop_at > 0 && g_opened == g_stop_at) g_stop_requested = 1;
  hand_out(stop);
  return 0;
}

int gen__com_progress_step_close(void) {
  if (!frames().empty()) {
    frames().back().done++;
    if (frames().size() == 1) draw();
  }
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
