// The SMD placement-optimiser writer: one top and one bottom file for every
// step of a job whose name matches a pattern. Its format rules are in
// tav_smdopt.cpp only.
#pragma once

// Statuses of the writer.
constexpr int SMDOPT_ERR_INTERNAL = 643001;   // failed check; a file cannot be opened
constexpr int SMDOPT_ERR_EXISTS = 643003;     // the job or a listed step does not exist
constexpr int SMDOPT_ERR_NO_TEXT = 643004;    // a direction attribute's value has no text

extern "C" {
// job: the job's name; step: a wildcard pattern (null or "" every step);
// path: the folder text put before each file name as it is (it ends in "/";
// "" writes "smdopt.top" and "smdopt.bottom" into each step's folder);
// comp_mode: the placed-component selection mode.
int tav__smdopt_write(const char *job, const char *step, const char *path, unsigned char comp_mode);
// The orientation in degrees that a direction text gives (case ignored):
// "Right2Left" 0, "Bottom2Top" 90, "Left2Right" 180, "Top2Bottom" 270; any
// other non-empty text warns and gives 0, "" gives 0; a null text is
// SMDOPT_ERR_NO_TEXT.
int tav__smdopt_orientation(const char *attr_name, const char *text, double *degrees);
}
