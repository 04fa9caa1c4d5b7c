#!/bin/sh
# Checks the dynamic symbols libtav.so defines: the tav__* functions, the host
# API prefixes and the data records of the public headers, nothing else (no
# module internals, no generic globals such as "state").
lib="$1"
[ -f "$lib" ] || { echo "no library $lib"; exit 1; }
command -v nm >/dev/null || { echo "nm not found"; exit 1; }
bad=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt |
  grep -vE '^(tav__|dml__|gen__|mat__|vek__|csl__|scr__|line__)' |
  grep -vxE 'cxf_write|atf_write|bsl_write|atr_types|tav_format_names|tav_inp_(axy_|whl_)?fmt_acts|tav_inp_fmt_tables|tav_out_(param|lyr)_fields|tav_out_(num_)?unit_words' |
  grep -vxE '(num_)?dml_table|dml_(context|lyr_type|polarity|side)_names|dml_id_ok\(int, int\)|dml_last_error\(\)|dml_last_status\(\)|dml_ent_job\(int\)')
count=$(nm -D --defined-only "$lib" | wc -l)
if [ -n "$bad" ]; then
  echo "symbols outside the public API in $lib:"
  echo "$bad"
  exit 1
fi
[ "$count" -gt 100 ] || { echo "only $count symbols exported by $lib"; exit 1; }
echo "$count public symbols"
