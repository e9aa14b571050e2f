#include "frontend/signals.h"

#include <signal.h>

#include "zelmusic/files.h"

namespace zel {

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

}  // namespace zel
