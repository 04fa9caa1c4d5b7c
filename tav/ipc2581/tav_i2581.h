// Exported entries of the IPC-2581 reader: the file test that the host and the
// automatic import use, and the translation of a document into an open job.
#pragma once

// A document read completely whose revision is "B" (module 656): callers
// treat it as success.
enum { I2581_REV_B = 656509 };

extern "C" {
// Clears *is_xml, then sets it when path is a regular file of at least 200 bytes
// whose first 200 bytes look like an IPC-2581 XML document. Returns 0 when the
// test ran, 656501 for a bad argument or a file that cannot be read.
int tav__i2581_is_ipc2581_file(const char *path, unsigned char *is_xml);
// Reads the IPC-2581 document at path into the open job jobid. Returns 0, 656509
// when the document was read completely and its revision is "B" (callers treat it
// as success), 656508 when the file is no IPC-2581 document, or the first failure.
int tav__i2581_translate(const char *path, int jobid);
}
