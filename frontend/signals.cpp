#include "frontend/signals.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

#include "zelmusic/files.h"

namespace zel {

#ifdef _WIN32

// Windows has no such signals: Ctrl-C, Ctrl-Break, the console window closed, the user logging
// off and the system shutting down come to a console control handler instead, on a thread that
// the system starts for it. It removes the temporary files in flight (opened with delete
// sharing, so that they can go while a worker still writes them) and ends the process with the
// status that the system's own handler gives (STATUS_CONTROL_C_EXIT), at once, as a signal ends a
// POSIX process: nothing more is written. (Wine's own handler would end it with status 0, as
// though the run had been done.)
namespace {

BOOL WINAPI end_by_console_event(DWORD) {
    zelmusic::remove_temporary_files();
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void set_up_program_signals() { ::SetConsoleCtrlHandler(end_by_console_event, TRUE); }

#else

namespace {

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void end_by_signal(int number) {
    zelmusic::remove_temporary_files();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
    // Blocked while the handler runs; delivered, with its default action, once it returns.
    ::raise(number);
}

}  // namespace

void set_up_program_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    for (const int number : ending_signals) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = end_by_signal;
        // No other signal interrupts the removal.
        ::sigfillset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
}

#endif

}  // namespace zel
