// The fuzz targets' side of the trust guarantee: a scratch directory holding
// the hostile files the seeds name (read and image bombs, a FIFO, links to
// devices and kernel files), standard error captured there, and the check
// after each part of an input, which reports a breach with the input and
// ends the run as a finding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/guarantee.h"

// Makes the scratch directory /tmp/orvex-fuzz-<name>-XXXXXX, changes into it,
// unsets ORVEXPATH and PATH, captures standard error and limits messages as
// the running terminal does.  Returns the directory.
const char* trust_init(const char* name);

// Before each input: an empty log, a fresh message burst, no captured lines,
// the work counted from here.
void trust_begin(const uint8_t* data, size_t size);

// Work the target itself causes (a window resize, the target's own reads) is
// left out of the bound: call around it.
void trust_exclude_begin();
void trust_exclude_end();

// The size the work bound allows for: the largest screen of the input.
void trust_screen(int ncol, int nrow, int save_lines);

// Checks the log and the captured messages since trust_begin or the last
// check, in the given scope; on a breach prints it with the input and aborts.
void trust_check(const char* part, const GuaranteeScope& scope = {});

// Checks the work of the whole input against its length, and that no
// process runs; call last.
void trust_end(size_t length);
