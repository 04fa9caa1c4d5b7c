// Sections of "tav job show": other parts of the database (features, EDA
// data, nets ...) register a printer of their own here, in their own
// cmd_*.cpp file, so that cmd_job.cpp need not change for them.
#pragma once
#include <ostream>
#include <string>

namespace tavtool {

// Prints one section of the job (job is an open job id). Sections print in
// the order of `order`, then of registration; the core sections use 10 to 50.
using job_show_fn = void (*)(std::ostream &out, int job);
struct job_show_section {
  // With a flag (such as "--eda") the section prints only when the flag is
  // given; help is the flag's help text.
  job_show_section(const char *title, int order, job_show_fn fn, const char *flag = nullptr,
                   const char *help = nullptr);
};
// The value of "tav job show --step STEP" ("" when not given).
const std::string &job_show_step();

// Opens the job NAME of the database root of the command line; a missing
// job or a bad name throws a failure with a one-line message.
int open_job_or_fail(const std::string &name);
// The step NAME of the open job, created when it is missing; a name that is
// not a valid step name as given throws a failure.
int open_or_create_step(int job, const std::string &name);

// For the printers: the name of an entity, and a length in database units
// as the database writes it.
std::string name_of(int id);
std::string len(int v);
// A job name as "job create" makes it (lower case, the database's rule);
// a name that rule refuses is given back as it is, for the caller's error.
std::string fold_job_name(const std::string &name);

} // namespace tavtool
