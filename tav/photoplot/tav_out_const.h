// Reader of the site's output definition file "hooks/out_const": the
// polarity-level lines of the photoplot writers, one reader driven by a row
// of rules per writer ("EXCIMG" and "RPD"). It sorts no layer itself.
#pragma once

// Status code of the RPD writer's module that the reader gives (its failed
// internal check); the "Excellon .Img" row uses EXCI_ERR_INTERNAL.
enum { RPD_ERR_INTERNAL = 306001 };

// Numbers of the file's polarity-level line: -1 where no line gave one.
struct tav_out_const_struc {
  int level = -1;    // polarity level of the polarity sort
  int middle = -1;   // read, not used by the writers
  int start = -1;    // start of the polarity sort
};

// One writer's rules for the file.
struct tav_out_const_rule_struc {
  const char *writer;       // row name: "EXCIMG", "RPD"
  const char *module;       // catalogue module of its messages
  int err_internal;         // status of a refused file
  int path_max;             // characters of the path kept
  int line_max;             // characters of a line read (the rest of a longer line is dropped)
  bool last_per_number;     // every matching line counts, number by number; else the first one only
  bool takes_middle;        // the middle number is kept
  long size_max;            // bytes a file may hold (0: any size)
  const char *msg_type;     // "Illegal file type - %s"
  const char *msg_open;     // "unable to open file - %s"
  const char *msg_large;    // "Output definition file is too large - %s" (with size_max)
  const char *msg_size;     // "file size - %d, limit is - %d"
};

// The row of a writer by name (nullptr for none).
const tav_out_const_rule_struc *tav_out_const_rule(const char *writer);

// Reads the file by a row of rules for the output format `format` (its
// display name is the first word a line must carry). An absent file is
// success with every number -1; a path that is no regular file, cannot be
// opened or (by the row) is too large is the row's err_internal after an
// "ERROR" message; a failure to form the path is returned unchanged.
int tav_out_const_read(const tav_out_const_rule_struc &rule, int format, tav_out_const_struc *values);

// "Excellon .Img" writer: the last value above 0 of each number.
int exci_read_out_const(tav_out_const_struc *values);
// The polarity sort the "Excellon .Img" writer takes from the numbers: the
// level when above 0, else 20; the start when from 1 to the level, else the
// level.
void exci_out_const_pol_sort(const tav_out_const_struc &values, int *level, int *start);

// RPD writer: the first matching line for the output format (0 to 61, else
// RPD_ERR_INTERNAL); both results -1 when not given.
int rpd_read_out_const(int format, int *lyr_pol_level, int *start_pol_sort);
