// kova_sim: a stand-in for the KOVA device. It reads the download tool's lines
// over a pty, TCP or a serial device and answers each as a scenario says.
//
// It shares no code with the tool on purpose, not even the control
// characters or the register names: a mistake in the tool's code must not
// reappear in the device that checks it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "line_open.h"
#include "options.h"
#include "simulation.h"

namespace {

constexpr int EXIT_USAGE = 2;

// A signal only writes here; the poll loops read it and end cleanly.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int)
{
    const char c = 0;
    ssize_t ignored = write(stop_pipe[1], &c, 1);
    (void)ignored;
}

bool install_stop_signals()
{
    if (pipe(stop_pipe) != 0 || fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK) != 0)
        return false;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    struct sigaction ignore = sa;
    ignore.sa_handler = SIG_IGN;  // a vanished TCP peer shows as a write error instead
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0 &&
           sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool open_output(const std::string& path, const char* mode, FILE** out)
{
    *out = nullptr;
    if (path.empty())
        return true;
    *out = fopen(path.c_str(), mode);
    if (*out == nullptr)
        fprintf(stderr, "kova_sim: %s: %s\n", path.c_str(), strerror(errno));
    return *out != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    sim_options o;
    std::string error;
    if (!parse_options(argc, argv, &o, &error)) {
        fprintf(stderr, "kova_sim: %s\n%s", error.c_str(), usage_text);
        return EXIT_USAGE;
    }
    if (o.help) {
        fputs(usage_text, stdout);
        return 0;
    }
    if (o.version) {
        printf("kova_sim %s\n", Q_VANTO_VERSION);
        return 0;
    }
    if (!install_stop_signals()) {
        fprintf(stderr, "kova_sim: signals: %s\n", strerror(errno));
        return EXIT_USAGE;
    }
    FILE* transcript = nullptr;
    FILE* capture = nullptr;
    FILE* turnaround = nullptr;
    if (!open_output(o.transcript_path, "w", &transcript) || !open_output(o.capture_path, "wb", &capture) ||
        !open_output(o.turnaround_path, "w", &turnaround)) {
        return EXIT_USAGE;
    }

    sim_line line;
    open_result opened = open_line(o, stop_pipe[0], &line, &error);
    if (opened == OPEN_FAILED) {
        fprintf(stderr, "kova_sim: %s\n", error.c_str());
        close_line(&line);
        return EXIT_USAGE;
    }
    sim_totals totals;
    if (opened == OPEN_OK)
        totals = run_simulation(o, line, stop_pipe[0], transcript, capture, turnaround);
    close_line(&line);
    if (transcript != nullptr)
        fclose(transcript);
    if (capture != nullptr)
        fclose(capture);
    if (turnaround != nullptr)
        fclose(turnaround);

    double span = 0;
    if (totals.first_byte >= 0 && totals.last_answer >= totals.first_byte) {
        span = totals.last_answer - totals.first_byte;
    }
    printf("kova_sim: %ld lines, %ld bytes, %.3f s\n", totals.lines, totals.bytes, span);
    return 0;
}
