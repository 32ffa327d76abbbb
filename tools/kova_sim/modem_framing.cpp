/*
 * Decodes and encodes the byte stuffing of a framed TCP line, where FF escapes either a doubled
 * data FF or the sender's modem-line byte.
 */
#include "modem_framing.h"

framing_event framing_feed(framing_decoder* d, unsigned char in, unsigned char* out)
{
    if (!d->after_escape) {
        if (in == FRAMING_ESCAPE) {
            d->after_escape = true;
            return FRAMING_NOTHING;
        }
        *out = in;
        return FRAMING_DATA;
    }
    d->after_escape = false;
    *out = in;
    // After an escape, FF means a literal data FF and any other byte is the peer's modem lines.
    return in == FRAMING_ESCAPE ? FRAMING_DATA : FRAMING_MODEM_LINES;
}

std::string framing_encode(const std::string& data)
{
    std::string wire;
    wire.reserve(data.size());
    for (char c : data) {
        wire += c;
        if (static_cast<unsigned char>(c) == FRAMING_ESCAPE)
            wire += c;
    }
    return wire;
}
