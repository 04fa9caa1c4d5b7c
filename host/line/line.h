// Line commands: a registry of named host commands ("create_entity",
// "open_job", "import_job", ...) that the host program and the library run by
// number with a block of named parameters. The commands themselves are
// registered by whoever implements them; this file holds only the registry.
#pragma once
#include <cstdint>

extern "C" {

// One parameter of a command call (24 bytes): name, and the value as a text
// or, for numeric parameters, an int.
struct gen_line_val_struc {
  const char *name;
  union {
    const char *text;
    int num;
  } val;
  int64_t reserved;
};

// Parameter of a command's definition: name and kind (0 text, 1 number).
struct gen_line_param_struc {
  const char *name;
  int kind;
};

// What a command runs: its values as set by gen__line_set_vals (texts are
// copies owned by the registry until the next set).
typedef int (*gen_line_fn)(const struct gen_line_val_struc *vals, int count, void *user);

// Registers (or replaces) a command; names are compared ignoring case.
int gen__line_register(const char *name, const struct gen_line_param_struc *params, int num_params,
                       gen_line_fn fn, void *user);
int gen__line_unregister(const char *name);
// Number of a command (flag is the caller's -1); GEN_ERR_NOT_FOUND when no
// such command is registered.
int gen__line_name2cnum(const char *name, int flag, int *cnum);
// Sets the values of the next run of command cnum. A value name the command
// does not define is GEN_ERR_INTERNAL. flag: -1 or 0 (the caller's mode).
int gen__line_set_vals(int cnum, const struct gen_line_val_struc *vals, int count, int flag);
// Runs command cnum synchronously with the values set; returns its status.
int gen__line_exec_comm(int cnum, int a2, int a3, int a4);
// Value of parameter name among vals (nullptr / 0 when absent).
const char *gen__line_get_text(const struct gen_line_val_struc *vals, int count, const char *name);
int gen__line_get_num(const struct gen_line_val_struc *vals, int count, const char *name, int *num);

}
