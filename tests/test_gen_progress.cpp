// Progress display: frames and steps, the stop flag handed to steps, and the
// test hook that raises it at step N.
#include <gtest/gtest.h>

#include "gen/gen.h"

namespace {
// A long operation as the library writes them: stops at the step whose
// flag is raised, sets the caller's break flag and returns success.
int long_operation(int items, int *processed, int *break_p) {
  int stop = 0;
  *processed = 0;
  gen__com_progress_frame_open("Translate ...", items, __FILE__, __LINE__, &stop);
  for (int i = 0; i < items; i++) {
    gen__com_progress_step_open("Translate ...", 1, 0, __FILE__, __LINE__, &stop);
    if (stop) {
      *break_p = 1;
      gen__com_progress_step_close();
      gen__com_progress_frame_close();
      return 0;
    }
    (*processed)++;
    gen__com_progress_step_close();
  }
  gen__com_progress_frame_close();
  return 0;
}
} // namespace

TEST(GenProgress, StopHookRaisesTheFlagAtStepN) {
  int processed = 0, brk = 0;
  gen__com_progress_stop_at(3);
  EXPECT_EQ(long_operation(10, &processed, &brk), 0);
  EXPECT_EQ(brk, 1);
  EXPECT_EQ(processed, 2);
  EXPECT_EQ(gen__com_progress_depth(), 0);
  // The stop ended with its operation: the next one runs through.
  brk = 0;
  EXPECT_EQ(long_operation(10, &processed, &brk), 0);
  EXPECT_EQ(brk, 0);
  EXPECT_EQ(processed, 10);
  gen__com_progress_stop_at(0);
}

TEST(GenProgress, StepsWithoutFlagPassTheStopOn) {
  gen__com_progress_stop_at(1);
  int stop = 0;
  gen__com_progress_frame_open("outer", 2, __FILE__, __LINE__, &stop);
  gen__com_progress_step_open("no flag", 1, 0, __FILE__, __LINE__, nullptr);
  gen__com_progress_step_close();
  EXPECT_EQ(stop, 0);
  gen__com_progress_frame_open("inner", 1, __FILE__, __LINE__, nullptr);
  gen__com_progress_step_open("with flag", 1, 0, __FILE__, __LINE__, &stop);
  EXPECT_EQ(stop, 1);
  gen__com_progress_step_close();
  gen__com_progress_frame_close();
  EXPECT_EQ(gen__com_progress_depth(), 1);
  gen__com_progress_frame_close();
  EXPECT_EQ(gen__com_progress_steps_opened(), 2);
  gen__com_progress_stop_at(0);
}

// A step opened and closed in one call counts as any step: the hook
// raises the flag at it and the steps opened include it.
TEST(GenProgress, OneCallStepsCountAsSteps) {
  gen__com_progress_stop_at(3);
  int stop = 0, before_stop = 0;
  gen__com_progress_frame_open("Items ...", 5, __FILE__, __LINE__, &stop);
  for (int i = 0; i < 5 && !stop; i++) {
    gen__com_progress_step("Items ...", 1, &stop);
    if (!stop) before_stop++;
  }
  gen__com_progress_frame_close();
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(before_stop, 2);
  EXPECT_EQ(gen__com_progress_steps_opened(), 3);
  EXPECT_EQ(gen__com_progress_depth(), 0);
  gen__com_progress_stop_at(0);
}

TEST(GenProgress, UserStopRequest) {
  int processed = 0, brk = 0;
  gen__com_progress_request_stop();
  EXPECT_EQ(long_operation(5, &processed, &brk), 0);
  EXPECT_EQ(brk, 1);
  EXPECT_EQ(processed, 0);
  // Unbalanced closes do nothing.
  EXPECT_EQ(gen__com_progress_frame_close(), 0);
  EXPECT_EQ(gen__com_progress_step_close(), 0);
}
