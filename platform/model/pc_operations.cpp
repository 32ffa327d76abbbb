// The ten PC operations of a host build on the model: port I/O, vectors,
// the interrupt flag and the BIOS serial set-up go to the model; waits and
// keys to the machine. With them, as on the PC (platform/dos), the two
// library calls about the port: the break's cleanup and the port's device.
// The rest of the C-library subset is in host_library.cpp.
#include "machine.h"
#include "pc/pc.h"
#include "pc_model.h"
#include "transcript.h"

namespace {

// Any value that no real-mode handler has: the model recognises it as the
// entry that calls rx_interrupt().
constexpr far_address HOST_INTERRUPT_ENTRY = 0x0000C0DE;

void (*app_break_cleanup)();

void break_with_transcript()
{
    transcript_break();
    if (app_break_cleanup != nullptr)
        app_break_cleanup();
}

// A caller that holds the lock across interrupts_off..interrupts_on is the
// CPU with IF clear: no reader thread can run the handler meanwhile.
bool cpu_lock_held;

}  // namespace

uint8_t port_in(uint16_t port)
{
    return model_port_in(port);
}

void port_out(uint16_t port, uint8_t value)
{
    model_port_out(port, value);
}

far_address get_vector(uint8_t vector)
{
    return model_get_vector(vector);
}

void set_vector(uint8_t vector, far_address handler)
{
    model_set_vector(vector, handler);
}

void interrupts_off()
{
    cpu_lock().lock();
    cpu_lock_held = true;
    model_interrupt_flag(false);
}

void interrupts_on()
{
    if (!cpu_lock_held)
        return;
    cpu_lock_held = false;
    model_interrupt_flag(true);
    cpu_lock().unlock();
}

void init_serial_port(uint16_t port_number, uint8_t parameter)
{
    if (port_number >= MODEL_PORTS)
        return;
    model_bios_init(port_number, parameter);
    transcript_port_set(port_number, model_uart_params(port_number));
}

void timed_wait(uint16_t high_word, uint16_t low_word)
{
    machine_sleep((static_cast<uint32_t>(high_word) << 16) | low_word);
}

int16_t key_ready()
{
    int16_t ready = machine_key_ready();
    transcript_key_test(ready != 0);
    return ready;
}

uint8_t read_key()
{
    transcript_key_taken();
    return machine_read_key();
}

far_address interrupt_entry()
{
    return HOST_INTERRUPT_ENTRY;
}

void on_break(void (*cleanup)())
{
    app_break_cleanup = cleanup;
    machine_on_break(break_with_transcript);
}

const char* port_unavailable(uint16_t port_number)
{
    return port_number < MODEL_PORTS ? device_failure(port_number) : nullptr;
}

const char* port_device_name(uint16_t port_number)
{
    return port_number < MODEL_PORTS ? device_of_port(port_number) : nullptr;
}
