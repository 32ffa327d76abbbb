#include "simulation.h"

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "modem_framing.h"
#include "mono_clock.h"
#include "transcript.h"

namespace {

constexpr char DC3 = 0x13;
constexpr char CR = 0x0D;
constexpr double BITS_PER_CHAR = 10;

// How far ahead of the simulated wire we read. On a pty or a device a small
// window leaves the tool's writes queued in the kernel as on a slow line; a TCP
// peer paces itself, and reading ahead lets its modem-line changes act at once.
constexpr size_t SERIAL_RX_WINDOW = 4;
constexpr size_t TCP_RX_WINDOW = 4096;
constexpr size_t READ_CHUNK = 4096;

// With --honour-rts at most this many bytes are on their way to the tool, so
// that a dropped RTS stops the flow almost at once.
constexpr int RTS_IN_FLIGHT = 2;
constexpr double IN_FLIGHT_RETRY_S = 0.001;
constexpr double MODEM_POLL_S = 0.005;

// At exit, time the tool gets to read what was sent before the line closes.
constexpr double DRAIN_LIMIT_S = 0.5;
constexpr int DRAIN_PAUSE_MS = 5;

// A chatty device: text lines, each ended by CR, free of DC1, DC3 and "@".
// The tool takes each line for an answer and goes on sending, so the lines
// pile up in its ring as fast as the line brings them, never as a refusal.
const char FLOOD_PATTERN[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r";

enum step_kind { STEP_SEND, STEP_PAUSE, STEP_NOTE };

// One step of what the device sends: bytes, a pause, or a mark that is
// reached once everything queued before it has gone out.
struct out_step {
    step_kind kind = STEP_NOTE;
    std::string bytes;       // STEP_SEND
    double seconds = 0;      // STEP_PAUSE
    std::string note;        // STEP_NOTE: transcript line, if not empty
    bool ends_line = false;  // STEP_NOTE: the line's answer (or silence) is complete
    bool is_answer = false;  // STEP_NOTE: an answer has been sent
};

struct sim {
    sim(const sim_options& options, sim_line& open_line, FILE* transcript_file, FILE* capture_file)
        : o(options), line(open_line), transcript(transcript_file), capture(capture_file)
    {
    }

    const sim_options& o;
    sim_line& line;
    FILE* transcript;
    FILE* capture;
    FILE* turnaround = nullptr;
    double answered_at = -1;  // the last answer went to the kernel then; -1: a line has started since
    double char_time = 0;     // seconds per character on the simulated wire; 0: unpaced

    // Receiving.
    framing_decoder decoder;
    std::string rx_pending;  // data bytes read, not yet through the simulated wire
    size_t rx_window = SERIAL_RX_WINDOW;
    bool rx_more = false;  // the last read filled its buffer: the kernel may hold more
    bool rx_eof = false;
    double rx_clock = 0;  // when the wire finished the last byte taken
    std::string current_line;

    // Sending.
    std::deque<out_step> out;
    size_t out_pos = 0;   // bytes of out.front() already sent
    std::string tx_wire;  // bytes (framed if need be) the kernel has not taken yet
    double tx_clock = 0;  // when the wire may start the next byte
    bool tx_idle = true;  // nothing could be sent: the wire clock restarts with the next byte
    bool rts_on = true;
    bool peer_gone = false;

    long lines_done = 0;  // lines whose answer (or silence) is complete
    double last_activity = 0;
    bool hung_up = false;
    sim_totals totals;
};

void set_rts(sim& s, bool on)
{
    if (on == s.rts_on)
        return;
    s.rts_on = on;
    transcript_event(s.transcript, on ? "! rts on" : "! rts off");
}

// On a device the tool's RTS arrives as our CTS. A line without modem lines
// (a pty standing in for a device) leaves RTS on.
void poll_device_lines(sim& s)
{
    int bits = 0;
    if (ioctl(s.line.fd, TIOCMGET, &bits) == 0)
        set_rts(s, (bits & TIOCM_CTS) != 0);
}

void queue_send(sim& s, const std::string& bytes)
{
    out_step step;
    step.kind = STEP_SEND;
    step.bytes = bytes;
    s.out.push_back(step);
}

void queue_pause(sim& s, long ms)
{
    out_step step;
    step.kind = STEP_PAUSE;
    step.seconds = static_cast<double>(ms) / 1000.0;
    s.out.push_back(step);
}

void queue_note(sim& s, const std::string& note, bool ends_line, bool is_answer)
{
    out_step step;
    step.note = note;
    step.ends_line = ends_line;
    step.is_answer = is_answer;
    s.out.push_back(step);
}

std::string answer_for(const sim_options& o, long line_no)
{
    std::string answer(o.dc3_line == 0 || o.dc3_line == line_no ? static_cast<size_t>(o.dc3_count) : 0, DC3);
    for (const line_text& r : o.refusals) {
        if (r.line == line_no)
            return answer + "@" + r.text + CR;
    }
    return answer + o.answer;
}

void queue_reaction(sim& s, long line_no)
{
    const sim_options& o = s.o;
    if (o.flood_count > 0 && line_no == o.flood_line) {
        std::string flood;
        for (long i = 0; i < o.flood_count; ++i)
            flood += FLOOD_PATTERN[i % (sizeof FLOOD_PATTERN - 1)];
        queue_send(s, flood);
        queue_note(s, "~ flood " + std::to_string(o.flood_count) + " sent", false, false);
    }
    if (o.silent_at > 0 && line_no >= o.silent_at) {
        queue_note(s, "", true, false);
        return;
    }
    const std::string answer = answer_for(o, line_no);
    if (o.delay_ms > 0)
        queue_pause(s, o.delay_ms);
    if (o.trickle_ms > 0) {
        for (size_t i = 0; i < answer.size(); ++i) {
            if (i > 0)
                queue_pause(s, o.trickle_ms);
            queue_send(s, answer.substr(i, 1));
        }
    } else {
        queue_send(s, answer);
    }
    queue_note(s, "< " + escape_bytes(answer), true, true);
    for (const line_text& extra : o.extras) {
        if (extra.line == line_no) {
            queue_send(s, extra.text + CR);
            queue_note(s, "< " + escape_bytes(extra.text + CR), false, false);
        }
    }
}

void end_of_line(sim& s)
{
    long line_no = ++s.totals.lines;
    // The tool holds the pty now: once it lets go, the line hangs up and one
    // transfer is over.
    if (s.o.once)
        release_own_slave(&s.line);
    transcript_event(s.transcript, "> " + escape_bytes(s.current_line));
    if (s.o.echo)
        queue_send(s, s.current_line);
    s.current_line.clear();
    if (line_no == s.o.hangup_at) {
        s.hung_up = true;
        return;
    }
    queue_reaction(s, line_no);
}

// Takes the first n pending bytes off the simulated wire.
void take_bytes(sim& s, size_t n, double now)
{
    if (n == 0)
        return;
    if (s.totals.first_byte < 0)
        s.totals.first_byte = now;
    size_t taken = 0;
    while (taken < n && !s.hung_up) {
        char c = s.rx_pending[taken++];
        s.current_line += c;
        if (c == CR)
            end_of_line(s);
    }
    if (s.capture != nullptr) {
        fwrite(s.rx_pending.data(), 1, taken, s.capture);
        fflush(s.capture);
    }
    s.totals.bytes += static_cast<long>(taken);
    s.rx_pending.erase(0, taken);
    s.last_activity = now;
}

void read_input(sim& s, double now)
{
    unsigned char buf[READ_CHUNK];
    while (!s.rx_eof && s.rx_pending.size() < s.rx_window) {
        size_t want = std::min(READ_CHUNK, s.rx_window - s.rx_pending.size());
        ssize_t got = read(s.line.fd, buf, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            s.rx_more = false;
            return;
        }
        if (got <= 0) {
            s.rx_eof = true;
            return;
        }
        if (s.answered_at >= 0 && s.turnaround != nullptr)
            fprintf(s.turnaround, "%.6f\n", now - s.answered_at);
        s.answered_at = -1;
        // Bytes that find the wire idle start now; bytes that were already
        // waiting follow the previous ones without a gap.
        if (s.rx_pending.empty() && !s.rx_more)
            s.rx_clock = std::max(s.rx_clock, now);
        for (ssize_t i = 0; i < got; ++i) {
            unsigned char b = buf[i];
            if (!s.o.modem_framing) {
                s.rx_pending += static_cast<char>(b);
                continue;
            }
            switch (framing_feed(&s.decoder, buf[i], &b)) {
            case FRAMING_DATA: s.rx_pending += static_cast<char>(b); break;
            case FRAMING_MODEM_LINES: set_rts(s, (b & MODEM_LINE_RTS) != 0); break;
            case FRAMING_NOTHING: break;
            }
        }
        s.rx_more = static_cast<size_t>(got) == want;
        if (!s.rx_more)
            return;
    }
}

// Passes on the bytes whose time on the simulated wire is over.
void consume_input(sim& s, double now)
{
    size_t n = s.rx_pending.size();
    if (s.char_time > 0) {
        double due = floor((now - s.rx_clock) / s.char_time);
        n = due <= 0 ? 0 : std::min(n, static_cast<size_t>(due));
        s.rx_clock += static_cast<double>(n) * s.char_time;
    }
    take_bytes(s, n, now);
}

// Hands tx_wire to the kernel; false while some of it is still waiting.
bool write_wire(sim& s)
{
    while (!s.tx_wire.empty()) {
        ssize_t put = write(s.line.fd, s.tx_wire.data(), s.tx_wire.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            s.tx_idle = true;  // the tool is not reading: the wire stalls
            return false;
        }
        if (put < 0) {
            s.peer_gone = true;
            return false;
        }
        s.tx_wire.erase(0, static_cast<size_t>(put));
    }
    return true;
}

int bytes_in_flight(int fd)
{
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

// Moves queued output onto the wire as far as its timing allows. Returns the
// time at which it has more to do (INFINITY: only after the line or RTS changes).
double send_output(sim& s, double now)
{
    for (;;) {
        if (!write_wire(s) || s.out.empty()) {
            if (s.out.empty())
                s.tx_idle = true;
            return INFINITY;
        }
        out_step& step = s.out.front();
        if (step.kind == STEP_PAUSE) {
            s.tx_clock = (s.tx_idle ? std::max(s.tx_clock, now) : s.tx_clock) + step.seconds;
            s.tx_idle = false;
            s.out.pop_front();
            continue;
        }
        if (step.kind == STEP_NOTE) {
            if (!step.note.empty())
                transcript_event(s.transcript, step.note);
            if (step.ends_line)
                ++s.lines_done;
            if (step.is_answer)
                s.totals.last_answer = s.answered_at = now;
            s.out.pop_front();
            continue;
        }
        if (s.o.honour_rts && !s.rts_on) {
            s.tx_idle = true;
            return INFINITY;
        }
        if (s.o.honour_rts && bytes_in_flight(s.line.fd) >= RTS_IN_FLIGHT) {
            s.tx_idle = true;
            return now + IN_FLIGHT_RETRY_S;
        }
        if (s.tx_idle) {
            s.tx_clock = std::max(s.tx_clock, now);
            s.tx_idle = false;
        }
        if (now < s.tx_clock)
            return s.tx_clock;

        size_t n = step.bytes.size() - s.out_pos;
        if (s.char_time > 0)
            n = std::min(n, static_cast<size_t>((now - s.tx_clock) / s.char_time) + 1);
        if (s.o.honour_rts)
            n = std::min(n, static_cast<size_t>(RTS_IN_FLIGHT));
        const std::string chunk = step.bytes.substr(s.out_pos, n);
        s.tx_wire += s.o.modem_framing ? framing_encode(chunk) : chunk;
        s.tx_clock += static_cast<double>(n) * s.char_time;
        s.last_activity = now;
        s.out_pos += n;
        if (s.out_pos == step.bytes.size()) {
            s.out.pop_front();
            s.out_pos = 0;
        }
        if (s.o.honour_rts)
            return now;  // look at the modem lines before the next bytes
    }
}

bool scenario_done(const sim& s)
{
    return s.o.exit_after_lines > 0 && s.lines_done >= s.o.exit_after_lines && s.out.empty() && s.tx_wire.empty();
}

// The idle clock runs only once the device has nothing more it could send.
bool idle_counting(const sim& s)
{
    bool held = s.o.honour_rts && !s.rts_on;
    return s.o.idle_s > 0 && s.totals.first_byte >= 0 && s.rx_pending.empty() && s.tx_wire.empty() &&
           (s.out.empty() || held);
}

// Gives the tool a moment to read what was sent before the line goes away:
// closing a pty master discards whatever its slave has not read yet.
void let_tool_drain(const sim& s)
{
    if (s.line.slave_fd < 0)
        return;  // TCP and devices deliver what was written after a close
    // The first pause lets the kernel move the last write into the slave's queue.
    const double give_up = mono_now() + DRAIN_LIMIT_S;
    int unread = 0;
    do {
        poll(nullptr, 0, DRAIN_PAUSE_MS);
    } while (ioctl(s.line.slave_fd, FIONREAD, &unread) == 0 && unread > 0 && mono_now() < give_up);
}

// The time left until deadline, for ppoll, to the nanosecond: a timeout
// rounded up to whole milliseconds would slow the simulated wire. Null: none.
const timespec* time_left(double deadline, double now, timespec* left)
{
    if (deadline == INFINITY)
        return nullptr;
    double seconds = deadline <= now ? 0.0 : deadline - now;
    left->tv_sec = static_cast<time_t>(seconds);
    left->tv_nsec = static_cast<long>((seconds - static_cast<double>(left->tv_sec)) * 1e9);
    return left;
}

}  // namespace

sim_totals run_simulation(const sim_options& o, sim_line& line, int stop_fd, FILE* transcript, FILE* capture,
                          FILE* turnaround)
{
    sim s(o, line, transcript, capture);
    s.turnaround = turnaround;
    if (o.baud > 0)
        s.char_time = BITS_PER_CHAR / static_cast<double>(o.baud);
    if (line.is_tcp)
        s.rx_window = TCP_RX_WINDOW;
    if (o.modem_framing)
        s.tx_wire = {static_cast<char>(FRAMING_ESCAPE), static_cast<char>(OWN_MODEM_LINES)};
    if (!o.prompt.empty()) {
        // Waits in the tool's input until it opens the port, as a device's
        // greeting does when it comes before the tool is there.
        queue_send(s, o.prompt + CR);
        queue_note(s, "< " + escape_bytes(o.prompt + CR), false, false);
    }

    for (;;) {
        double now = mono_now();
        if (line.is_device)
            poll_device_lines(s);
        read_input(s, now);
        consume_input(s, now);
        if (s.hung_up)
            return s.totals;
        double deadline = send_output(s, now);
        if (s.peer_gone || (s.rx_eof && s.rx_pending.empty()))
            return s.totals;
        if (scenario_done(s))
            break;
        if (idle_counting(s)) {
            if (now >= s.last_activity + o.idle_s)
                break;
            deadline = std::min(deadline, s.last_activity + o.idle_s);
        }
        if (!s.rx_pending.empty() && s.char_time > 0)
            deadline = std::min(deadline, s.rx_clock + s.char_time);
        if (line.is_device)
            deadline = std::min(deadline, now + MODEM_POLL_S);

        pollfd fds[2] = {{line.fd, 0, 0}, {stop_fd, POLLIN, 0}};
        if (!s.rx_eof && s.rx_pending.size() < s.rx_window)
            fds[0].events |= POLLIN;
        if (!s.tx_wire.empty())
            fds[0].events |= POLLOUT;
        if (fds[0].events == 0)
            fds[0].fd = -1;  // a hangup would wake us for nothing
        timespec left;
        if (ppoll(fds, 2, time_left(deadline, now, &left), nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            return s.totals;
    }
    let_tool_drain(s);
    return s.totals;
}
