// HTML report library: turns the tagged text of a web report ("<title>",
// "<tab_title>", "<tab_line>" lines and "<text>" ... "</text>" blocks) into a
// plain HTML page, every value escaped. It makes pages only; it reads no job data.
#pragma once
#include <cstddef>

// Status codes of the HTML report library (module 931).
enum {
  TAV_HTML_ERR_INTERNAL = 931001,   // bad argument or an unknown mode
  TAV_HTML_ERR_READ = 931002,       // the tagged text cannot be read
  TAV_HTML_ERR_WRITE = 931003,      // the page cannot be written
  TAV_HTML_ERR_NO_JOB = 931004      // the job's folder does not exist
};

extern "C" {

// Makes the page of the tagged text at text_path (mode 1, the only form).
// The page is "<job folder>/user/olk_report/<name>.html" of the job
// job_name; without a job name it is written beside the text file under a
// name of its own, "<name>_XXXXXX.html", made exclusively. The name
// ("web_report" when empty) is made a valid file name: every character other
// than a letter, digit, '_', '.', '+' or '-' becomes '_'. The page is written
// under a fresh temporary name (made exclusively, never through a link) and
// renamed, so a failed call leaves no half page.
int tav__html_create_report(const char *text_path, int mode, const char *report_name,
                            const char *job_name);
// Path of the page of the last successful tav__html_create_report ("" none).
const char *tav__html_last_report(void);
// The page of the tagged text at text_path written to html_path (title is
// used when the text has no "<title>" line).
int tav__html_write_page(const char *text_path, const char *html_path, const char *title);

} // extern "C"
