#include "modem_framing.h"

line_state_event line_state_feed(line_state_decoder* d, unsigned char in, unsigned char* out) {
    if (!d->after_escape) {
        if (in == LINE_STATE_ESCAPE) {
            d->after_escape = true;
            return LINE_STATE_NOTHING;
        }
        *out = in;
        return LINE_STATE_DATA;
    }
    d->after_escape = false;
    *out = in;
    return in == LINE_STATE_ESCAPE ? LINE_STATE_DATA : LINE_STATE_LINES;
}

std::string line_state_encode(const std::string& data) {
    std::string wire;
    wire.reserve(data.size());
    for (char c : data) {
        wire += c;
        if (static_cast<unsigned char>(c) == LINE_STATE_ESCAPE) wire += c;
    }
    return wire;
}
