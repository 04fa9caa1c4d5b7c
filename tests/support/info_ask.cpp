// Requests to the info entry from tests: text answers through a memory
// stream, XML answers through a document turned into text.
#include "info_ask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "dml/dml.h"
#include "gen/gen.h"
#include "info/tav_info.h"
#include "qtxmlif/qtxmlif.h"

namespace tavtest {

// Sends requests to the text and XML info entries and returns the answers as strings. ask does the
// text work; ask_ok adds the expectation of status 0, and answer_or_status puts a failing status
// in place of the text. Both entries get open_job_cb, which passes on the status of the open and
// drops the id.
int open_job_cb(const char *name) {
  int id = 0;
  return dml__data_open(DML_ENT_TYPE_JOB, name, -1, 0, &id);
}

std::string ask(const std::string &args, int *status, int units) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  *status = tav__info(args.c_str(), units, fp, open_job_cb, nullptr);
  // buf and len are valid only after the close has flushed the stream; the buffer then has to be
  // freed here.
  std::fclose(fp);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

std::string ask_ok(const std::string &args, int units) {
  int status = -1;
  std::string out = ask(args, &status, units);
  EXPECT_EQ(status, 0) << args;
  return out;
}

std::string answer_or_status(const std::string &args, int units) {
  int status = -1;
  std::string out = ask(args, &status, units);
  return status ? "status " + std::to_string(status) : out;
}

std::vector<std::string> quoted_values(const std::string &answer) {
  std::vector<std::string> out;
  // i is left on the closing quote, so the next search starts behind it: a='1' b='2' gives 1 and
  // 2. An unpaired last quote is dropped.
  for (size_t i = answer.find('\''); i != std::string::npos; i = answer.find('\'', i + 1)) {
    size_t end = answer.find('\'', i + 1);
    if (end == std::string::npos) break;
    out.push_back(answer.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

std::string ask_xml(const std::string &args, int *status) {
  int doc = -1;
  EXPECT_EQ(gen__qtxmlif_create("info", &doc), 0);
  int count = 0;
  *status = tav__info_xml(args.c_str(), 0, doc, 3, &count, open_job_cb);
  char *text = nullptr;
  gen__qtxmlif_to_text(doc, &text);
  std::string out = text ? text : "";
  GEN_FREE(text);
  gen__qtxmlif_destroy(doc);
  return out;
}

} // namespace tavtest
