/*
 * Runs a reader thread's handover of one byte to a UART. Each pass clears rbr_read, takes the CPU
 * lock by polling, and offers the byte; a refused byte makes the reader wait on read_or_stopped
 * until delivery_rbr_read reports an RBR read or delivery_stop ends the wait. The handover mutex
 * orders the flag changes against that wait.
 */
#include "byte_delivery.h"

#include <chrono>
#include <thread>

#include "pc/pc_hardware.h"
#include "platform/model/machine.h"
#include "platform/model/transcript.h"

namespace {

// How long a reader stays away while the program holds the CPU lock.
constexpr std::chrono::microseconds CPU_LOCK_RETRY{50};

// The CPU lock, unless the delivery is stopped while waiting for it.
bool take_cpu(const byte_delivery& delivery)
{
    // try_lock rather than lock, so a stop requested while the lock is held ends the wait.
    while (!cpu_lock().try_lock()) {
        if (delivery.stopping.load())
            return false;
        std::this_thread::sleep_for(CPU_LOCK_RETRY);
    }
    return true;
}

}  // namespace

bool deliver_byte(byte_delivery& delivery, int port, uint8_t byte)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(delivery.handover);
            // Cleared before the offer, so an RBR read that lands between a refusal and the wait
            // still satisfies the predicate.
            delivery.rbr_read = false;
        }
        if (!take_cpu(delivery))
            return false;
        bool accepted = offer_byte(port, byte);
        // Any receive handler has already run inside offer_byte, under this lock.
        cpu_lock().unlock();
        if (accepted) {
            pacing_note_arrival();
            return true;
        }
        std::unique_lock<std::mutex> hold(delivery.handover);
        delivery.reader_waiting = true;
        delivery.read_or_stopped.wait(hold, [&delivery] { return delivery.rbr_read || delivery.stopping.load(); });
        delivery.reader_waiting = false;
        if (delivery.stopping.load())
            return false;
    }
}

bool offer_byte(int port, uint8_t byte)
{
    if (!model_receive(port, byte))
        return false;
    // Reads RBR back, so the transcript records the masked value the UART holds.
    transcript_received(port, model_register(port, UART_RX));
    return true;
}

void delivery_rbr_read(byte_delivery& delivery)
{
    bool waiting;
    {
        std::lock_guard<std::mutex> hold(delivery.handover);
        delivery.rbr_read = true;
        waiting = delivery.reader_waiting;
    }
    if (waiting)
        delivery.read_or_stopped.notify_one();
}

void delivery_start(byte_delivery& delivery)
{
    delivery.stopping.store(false);
}

void delivery_stop(byte_delivery& delivery)
{
    {
        std::lock_guard<std::mutex> hold(delivery.handover);
        // Set under handover, so a reader cannot test the predicate and then sleep through the
        // notify.
        delivery.stopping.store(true);
    }
    delivery.read_or_stopped.notify_one();
}

bool delivery_stopped(const byte_delivery& delivery)
{
    return delivery.stopping.load();
}
