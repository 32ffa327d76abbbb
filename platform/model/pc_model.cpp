/*
 * Models two 8250 UARTs, the master 8259 and the vector table as file-level state, all guarded by
 * the recursive CPU lock. model_port_in and model_port_out use port_at to route an access to
 * uart_read, uart_write or pic_write, while model_receive and model_bios_init change registers
 * directly. Every path that changes an interrupt input, the mask, the in-service register or the
 * interrupt flag ends in update_interrupts, which latches rising edges and runs handlers on the
 * caller's own thread. model_reset sets each port's base and IRQ bit, which port_at and
 * update_interrupts depend on.
 */
#include "pc_model.h"

#include "machine.h"
#include "pc/pc_hardware.h"

namespace {

struct uart {
    uint16_t base;
    uint8_t irq_bit;  // its input at the 8259
    uint8_t rbr, ier, lcr, mcr, msr, scr, dll, dlm;
    bool data_ready;
    bool irq_line;  // the UART's interrupt output, as gated by OUT2
    // The parameters last handed to device_configure; reconfigure_device compares against them so
    // the device hears only changes.
    uart_params configured;
};

// Bit n of each register is IRQ n, and update_interrupts treats a lower bit as a higher priority.
struct pic {
    uint8_t imr, irr, isr;
};

uart uarts[MODEL_PORTS];
pic master;
far_address vectors[256];
bool interrupt_flag;
// Stands for IF being cleared on handler entry: a nested update_interrupts, reached from the
// handler's own port accesses, latches edges but dispatches nothing.
bool in_handler;
bool io_logging;
std::vector<io_record> io_log;
std::vector<bios_init_call> bios_calls;

// LCR's word length field counts from five bits.
constexpr int16_t SHORTEST_CHARACTER = 5;

// The masked field plus five, so a field of 0 gives 5 bits and a field of 3 gives 8.
int16_t data_bits_of(const uart& u)
{
    return static_cast<int16_t>(SHORTEST_CHARACTER + (u.lcr & UART_LCR_WLEN_MASK));
}

// A divisor of zero gives rate 0 rather than a division by zero; parity is N when the parity bit
// is clear, otherwise EPAR picks E or O.
uart_params params_of(const uart& u)
{
    uint16_t divisor = static_cast<uint16_t>(u.dll | (u.dlm << 8));
    uart_params p{};
    p.rate = divisor == 0 ? 0 : static_cast<int32_t>(UART_BAUD_BASE / divisor);
    p.data_bits = data_bits_of(u);
    p.parity = (u.lcr & UART_LCR_PARITY) == 0 ? 'N' : (u.lcr & UART_LCR_EPAR) != 0 ? 'E' : 'O';
    p.stop_bits = (u.lcr & UART_LCR_STOP) != 0 ? 2 : 1;
    return p;
}

// Setting the divisor one byte at a time can report an intermediate rate to the device after the
// first byte.
void reconfigure_device(int port)
{
    uart& u = uarts[port];
    uart_params p = params_of(u);
    const uart_params& old = u.configured;
    if (p.rate == old.rate && p.data_bits == old.data_bits && p.parity == old.parity && p.stop_bits == old.stop_bits)
        return;
    u.configured = p;
    device_configure(port, p);
}

// COM port (0 = COM1) whose registers include io_address, or -1.
int port_at(uint16_t io_address)
{
    for (int port = 0; port < MODEL_PORTS; ++port)
        if (io_address >= uarts[port].base && io_address < uarts[port].base + UART_REGISTER_COUNT)
            return port;
    return -1;
}

// Only the entry returned by interrupt_entry() reaches rx_interrupt; any other vector value is
// treated as the default handler and only clears this IRQ's in-service bit.
void run_vector(uint8_t vector, uint8_t irq_bit)
{
    if (vectors[vector] == interrupt_entry())
        rx_interrupt();
    else
        master.isr &= static_cast<uint8_t>(~irq_bit);  // the BIOS's spare handler: acknowledge, return
}

// The one place that decides the interrupt lines and takes interrupts.
void update_interrupts()
{
    // Example: if the level stays high across two calls, only the first call sets IRR; the line
    // has to fall and rise again to request a second time.
    for (uart& u : uarts) {
        bool level = (u.ier & UART_IER_RDI) != 0 && u.data_ready && (u.mcr & UART_MCR_OUT2) != 0;
        if (level && !u.irq_line)
            master.irr |= u.irq_bit;  // edge-triggered: only a rising edge requests
        u.irq_line = level;
    }
    // Loops so that when one handler returns, another pending request is taken in the same call.
    while (interrupt_flag && !in_handler) {
        uint8_t pending = static_cast<uint8_t>(master.irr & ~master.imr);
        int irq = 0;
        // The lowest set bit wins, so COM2's IRQ3 is dispatched before COM1's IRQ4.
        while (irq < 8 && (pending & (1u << irq)) == 0)
            ++irq;
        if (irq == 8)
            return;
        uint8_t bit = static_cast<uint8_t>(1u << irq);
        // bit|(bit-1) covers this IRQ and every lower one; for IRQ4 that is 0x10|0x0F = 0x1F, so
        // IRQ4 waits while IRQ3 is in service.
        if ((master.isr & (bit | (bit - 1))) != 0)
            return;  // one of equal or higher priority is in service
        master.irr &= static_cast<uint8_t>(~bit);
        master.isr |= bit;
        in_handler = true;  // the CPU clears IF on entry; IRET restores it
        run_vector(static_cast<uint8_t>(PIC_VECTOR_BASE + irq), bit);
        in_handler = false;
    }
}

uint8_t uart_read(int port, uint16_t offset)
{
    uart& u = uarts[port];
    bool dlab = (u.lcr & UART_LCR_DLAB) != 0;
    switch (offset) {
    case UART_RX:
        if (dlab)
            return u.dll;
        // DR is cleared and the line recomputed before the device is told, so the next byte it
        // offers produces a fresh rising edge.
        if (u.data_ready) {
            uint8_t value = u.rbr;
            u.data_ready = false;
            update_interrupts();
            device_rbr_read(port);
            return value;
        }
        // Reading an empty RBR returns the previous byte and has no side effects.
        return u.rbr;
    case UART_IER: return dlab ? u.dlm : u.ier;
    // Only the received-data interrupt is ever reported.
    case UART_IIR: return ((u.ier & UART_IER_RDI) != 0 && u.data_ready) ? UART_IIR_RDI : UART_IIR_NO_INT;
    case UART_LCR: return u.lcr;
    case UART_MCR: return u.mcr;
    case UART_LSR:
        return static_cast<uint8_t>((u.data_ready ? UART_LSR_DR : 0) |
                                    (device_thre_on_lsr_read(port) ? UART_LSR_THRE | UART_LSR_TEMT : 0));
    case UART_MSR: return u.msr;
    // Any offset not listed above reads SCR.
    default: return u.scr;
    }
}

void uart_write(int port, uint16_t offset, uint8_t value)
{
    uart& u = uarts[port];
    bool dlab = (u.lcr & UART_LCR_DLAB) != 0;
    switch (offset) {
    case UART_TX:
        if (dlab) {
            u.dll = value;
            reconfigure_device(port);
        } else {
            device_send(port, value);
        }
        break;
    case UART_IER:
        if (dlab) {
            u.dlm = value;
            reconfigure_device(port);
        } else {
            // Only the four defined enable bits are kept.
            u.ier = value & (UART_IER_RDI | UART_IER_THRI | UART_IER_RLSI | UART_IER_MSI);
        }
        break;
    case UART_LCR:
        u.lcr = value;
        reconfigure_device(port);
        break;
    case UART_MCR: {
        uint8_t old = u.mcr;
        u.mcr = value & (UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT1 | UART_MCR_OUT2 | UART_MCR_LOOP);
        // The device is told only when DTR or RTS changes; OUT1, OUT2 and LOOP stay inside the
        // model.
        if ((old ^ u.mcr) & (UART_MCR_DTR | UART_MCR_RTS))
            device_modem_control(port, (u.mcr & UART_MCR_DTR) != 0, (u.mcr & UART_MCR_RTS) != 0);
        break;
    }
    case UART_SCR: u.scr = value; break;
    default: break;  // IIR, LSR, MSR are read-only
    }
    // If DR is already set, enabling RDI or OUT2 raises the line, so the handler can run before
    // this write returns.
    update_interrupts();
}

void pic_write(uint16_t io_address, uint8_t value)
{
    // Only the mask port and the EOI value have an effect; any other value written to the command
    // port changes nothing.
    if (io_address == PIC_MASK) {
        master.imr = value;
    } else if (value == PIC_EOI) {
        // Non-specific EOI ends the highest-priority interrupt in service.
        for (int irq = 0; irq < 8; ++irq) {
            if ((master.isr & (1u << irq)) != 0) {
                master.isr &= static_cast<uint8_t>(~(1u << irq));
                break;
            }
        }
    }
    // An EOI or an unmask can let a request already latched run now.
    update_interrupts();
}

}  // namespace

std::recursive_mutex& cpu_lock()
{
    // A function-local static exists before its first use from any thread.
    static std::recursive_mutex lock;
    return lock;
}

void model_reset(bool log_io)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    const uint16_t bases[MODEL_PORTS] = {COM1_BASE, COM2_BASE};
    // COM1 gets IRQ4 and COM2 gets IRQ3.
    const uint8_t irq_bits[MODEL_PORTS] = {PIC_IRQ4, PIC_IRQ3};
    for (int port = 0; port < MODEL_PORTS; ++port) {
        uart& u = uarts[port];
        u = uart{};
        u.base = bases[port];
        u.irq_bit = irq_bits[port];
        u.dll = static_cast<uint8_t>(UART_BAUD_BASE / 9600);  // as the BIOS leaves it after POST
        u.lcr = UART_LCR_WLEN8;
        // Because configured starts equal to the power-on parameters, the device hears nothing
        // until the program changes them.
        u.configured = params_of(u);
    }
    master = pic{POWER_ON_PIC_MASK, 0, 0};
    // Every vector gets BIOS_DEFAULT_HANDLER, not only the serial IRQs.
    for (far_address& v : vectors)
        v = BIOS_DEFAULT_HANDLER;
    interrupt_flag = true;
    in_handler = false;
    io_logging = log_io;
    io_log.clear();
    bios_calls.clear();
}

bool model_receive(int port, uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    uart& u = uarts[port];
    // A refused byte leaves RBR and the interrupt state untouched.
    if (u.data_ready)
        return false;
    // A shorter character leaves RBR's upper bits zero, whatever the line
    // side carried: a pty or a port set to 8 bits delivers all eight.
    u.rbr = static_cast<uint8_t>(byte & (0xFF >> (8 - data_bits_of(u))));
    u.data_ready = true;
    // This may run the receive handler on the calling thread before the function returns.
    update_interrupts();
    return true;
}

void model_bios_init(int port, uint8_t parameter)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    if (io_logging)
        bios_calls.push_back({static_cast<uint16_t>(port), parameter});
    uart& u = uarts[port];
    // The rate comes from BIOS_RATES, indexed by the parameter's high bits; the quotient is
    // truncated to 16 bits and then split into DLL and DLM.
    uint16_t divisor =
        static_cast<uint16_t>(UART_BAUD_BASE / static_cast<uint32_t>(BIOS_RATES[parameter >> BIOS_RATE_SHIFT]));
    u.dll = static_cast<uint8_t>(divisor);
    u.dlm = static_cast<uint8_t>(divisor >> 8);
    uint8_t parity = (parameter >> BIOS_PARITY_SHIFT) & 3;
    // Word length and stop bits are copied bit for bit from the parameter, and the parity field is
    // mapped onto LCR's parity and even-parity bits.
    u.lcr = static_cast<uint8_t>((parameter & (BIOS_WORD_LENGTH_MASK | UART_LCR_STOP)) |
                                 (parity == BIOS_PARITY_EVEN  ? UART_LCR_PARITY | UART_LCR_EPAR
                                  : parity == BIOS_PARITY_ODD ? UART_LCR_PARITY
                                                              : 0));
    u.ier = 0;  // the BIOS service leaves interrupts off
    reconfigure_device(port);
    // With IER cleared, this drops any raised line.
    update_interrupts();
}

uint8_t model_port_in(uint16_t io_address)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    machine_io_cycle();
    int port = port_at(io_address);
    // The PIC command port also reads back as 0xFF here.
    uint8_t value = 0xFF;  // an empty ISA address reads all ones
    if (port >= 0)
        value = uart_read(port, static_cast<uint16_t>(io_address - uarts[port].base));
    else if (io_address == PIC_MASK)
        value = master.imr;
    // The value is logged after the read, so any port accesses a handler makes during the read
    // appear before this record.
    if (io_logging)
        io_log.push_back({machine_now_us(), false, io_address, value});
    return value;
}

void model_port_out(uint16_t io_address, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    machine_io_cycle();
    // The write is logged before it takes effect, so any handler's accesses during the write
    // follow this record.
    if (io_logging)
        io_log.push_back({machine_now_us(), true, io_address, value});
    int port = port_at(io_address);
    if (port >= 0)
        uart_write(port, static_cast<uint16_t>(io_address - uarts[port].base), value);
    else if (io_address == PIC_COMMAND || io_address == PIC_MASK)
        pic_write(io_address, value);
}

far_address model_get_vector(uint8_t vector)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    return vectors[vector];
}

void model_set_vector(uint8_t vector, far_address handler)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    vectors[vector] = handler;
}

void model_interrupt_flag(bool enabled)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    interrupt_flag = enabled;
    // Turning IF on runs any requests latched while it was off.
    update_interrupts();
}

const std::vector<io_record>& model_io_log()
{
    return io_log;
}

const std::vector<bios_init_call>& model_bios_calls()
{
    return bios_calls;
}

uint8_t model_register(int port, uint16_t offset)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    const uart& u = uarts[port];
    switch (offset) {
    case UART_IER: return u.ier;
    case UART_LCR: return u.lcr;
    case UART_MCR: return u.mcr;
    case UART_SCR: return u.scr;
    case UART_LSR: return u.data_ready ? UART_LSR_DR : 0;  // the receiver's half: THRE is the line's
    // RBR is returned for the RX offset and for any other offset not listed.
    default: return u.rbr;
    }
}

uart_params model_uart_params(int port)
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    return params_of(uarts[port]);
}

uint8_t model_pic_mask()
{
    std::lock_guard<std::recursive_mutex> hold(cpu_lock());
    return master.imr;
}
