// What both programs do with signals, set up first thing in main():
// - SIGXFSZ is ignored, so that a write past a file size limit (ulimit -f) fails with EFBIG and
//   is said like any other failed write, instead of killing the program;
// - SIGINT, SIGTERM, SIGHUP and SIGPIPE (the reader of standard output gone) remove every
//   temporary file in flight (zelmusic/files.h), then end the program by the same signal
//   with its default action, so that whoever started it sees it die of that signal (128 + n in
//   a shell). One that was ignored when the program started (nohup, a background job) stays
//   ignored.
#pragma once

namespace zel {

void set_up_program_signals();

}  // namespace zel
