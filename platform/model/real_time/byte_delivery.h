// How a real-time machine's reader thread gives a UART the bytes its device
// received: one receive interrupt per byte, each after RBR has been read, as
// the 8250 takes them off the wire. The reader tries the CPU lock, never
// blocking on it (a release holds it while it joins the reader), and offers
// the byte; while RBR still holds the last one, it waits until the program
// reads RBR and offers the byte again. The system's input queue stands in
// for the wire meanwhile. Threads and locks: machine.h.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// One per port.
struct byte_delivery {
    std::mutex handover;  // guards rbr_read, reader_waiting and the setting of stopping
    std::condition_variable read_or_stopped;
    bool rbr_read = false;
    bool reader_waiting = false;  // for RBR to be read
    std::atomic<bool> stopping{false};
};

// The reader thread: the byte into the UART, with its receive interrupt;
// false once the delivery is stopped.
bool deliver_byte(byte_delivery& delivery, int port, uint8_t byte);

// With the CPU lock held: the UART takes the byte into an empty RBR, with
// its receive interrupt; false while RBR holds the last one. The transcript
// records it as the UART holds it (on a line of 7 data bits, bit 7 clear).
bool offer_byte(int port, uint8_t byte);

// device_rbr_read(): the reader may offer again.
void delivery_rbr_read(byte_delivery& delivery);

// Before a reader starts; and to end it, before it is joined: a stopped
// delivery gives up its wait for the CPU lock and for RBR.
void delivery_start(byte_delivery& delivery);
void delivery_stop(byte_delivery& delivery);
bool delivery_stopped(const byte_delivery& delivery);
