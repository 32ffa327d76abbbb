// The break signals: SIGINT, SIGTERM, SIGHUP and SIGQUIT are the host's
// console break. They are blocked in every thread and taken by one thread
// of their own with sigwait(), since the cleanup (the driver's port close)
// takes the model's CPU lock, which no asynchronous handler may do. As the
// PC takes a break only between lines, a line under way is let out first
// (its CR sent, at most the time of a 256-character line). After the
// cleanup the devices and the terminal get their settings back
// (tty_exit.cpp) and the process ends by the same signal. A signal that the
// process was started with ignored (nohup, a background job) stays ignored.
//
// SIGPIPE is ignored: a screen piped into a program that has stopped
// reading (| head) is lost, and the run goes on without it.
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/model/machine.h"
#include "tty_machine.h"
#include "tty_ports.h"

namespace {

constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::chrono::milliseconds LINE_END_POLL{1};

std::atomic<void (*)()> break_cleanup{nullptr};

sigset_t watched_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : BREAK_SIGNALS) {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&set, sig);
    }
    return set;
}

// Returns holding the model's CPU lock once no line is under way on any
// port, or once the longest line would have gone out at the port's rate:
// from then on no line can start, and none is cut.
void take_cpu_between_lines()
{
    std::chrono::steady_clock::time_point until{};
    for (bool first = true;; first = false) {
        cpu_lock().lock();
        uint64_t longest_us;
        bool under_way = line_under_way(&longest_us);
        if (first)
            until = std::chrono::steady_clock::now() + std::chrono::microseconds(longest_us);
        if (!under_way || std::chrono::steady_clock::now() >= until)
            return;
        cpu_lock().unlock();
        std::this_thread::sleep_for(LINE_END_POLL);
    }
}

[[noreturn]] void take_break_signals(sigset_t set)
{
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    tty_take_way_out();
    take_cpu_between_lines();  // kept: the process ends here
    void (*cleanup)() = break_cleanup.load();
    if (cleanup != nullptr)
        cleanup();
    tty_leave_as_found();
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    abort();  // not reached: the default action of every watched signal ends the process
}

}  // namespace

void tty_watch_break_signals()
{
    signal(SIGPIPE, SIG_IGN);
    sigset_t set = watched_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(take_break_signals, set).detach();
}

void machine_on_break(void (*cleanup)())
{
    break_cleanup.store(cleanup);
}
