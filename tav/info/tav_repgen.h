// Report-generator requests: reads a request file (subject, columns, title
// and line formats, numbered conditions) into the report generator's record.
#pragma once

#include "dml/dml.h"

enum {
  REPGEN_ERR_INTERNAL = 619001,   // failed check; a subject name that matches no subject
  REPGEN_ERR_OPEN = 619002,       // the request file cannot be opened
  REPGEN_ERR_EOF = 619003,        // end of the file while looking for a line
  REPGEN_ERR_GROW = 619004,       // a list of the record cannot grow
  REPGEN_ERR_PATTERN = 619005,    // illegal pattern line
  REPGEN_ERR_ELEMENT = 619006,    // illegal column element
  REPGEN_ERR_NO_SUBJECT = 619007, // pattern before any subject
};

extern "C" {
// Initialises rep_req through the job database and fills it from the file.
// What was stored before an error stays (release it with
// dml__repgen_free_template either way).
int tav__repgen_read(const char *pathname, rep_req *rep_req);
}
