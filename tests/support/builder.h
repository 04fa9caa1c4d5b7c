// Fixture builder for tests and benchmarks: jobs, steps and layers in a few lines.
#pragma once
#include <string>

#include "dml/dml.h"

namespace tavtest {
// Creates (or opens) a job; returns its id.
int make_job(const std::string &name);
int make_step(int job, const std::string &name);
int make_layer(int step, const std::string &name);
// Path of a file under the shared data folder.
std::string shared_data(const std::string &rel);
} // namespace tavtest
