// Opening, closing and sending: the exact register traffic.
#include "machine_fixture.h"

namespace {

// The arguments to com_open, whether exactly one BIOS init call is expected, and that call's
// parameter byte.
struct open_case {
    const char* name;
    line_settings settings;
    bool bios_called;
    uint8_t parameter;
};

// Settings the BIOS table cannot express get no BIOS call, yet these rows still expect the port to
// open. Parity 3 yields the same byte as parity 1.
const open_case open_cases[] = {
    {"defaults", {0, 9600, 1, 1, 7}, true, 0xFA},
    {"com2_1200_odd_2stop_8bits", {1, 1200, 2, 2, 8}, true, 0x8F},
    {"rate_110", {0, 110, 0, 1, 8}, true, 0x03},
    {"rate_150", {0, 150, 0, 1, 8}, true, 0x23},
    {"parity_3_stands_as_even", {0, 9600, 3, 1, 7}, true, 0xFA},
    {"rate_outside_table", {0, 19200, 1, 1, 7}, false, 0},
    {"five_data_bits", {0, 9600, 1, 1, 5}, false, 0},
    {"three_stop_bits", {0, 9600, 1, 3, 7}, false, 0},
    {"parity_code_outside", {0, 9600, 4, 1, 7}, false, 0},
};

// ctest shows the case's name instead of a byte dump of the case.
void PrintTo(const open_case& c, std::ostream* out)
{
    *out << c.name;
}

class open_settings : public machine_test, public ::testing::WithParamInterface<open_case> {};

// In every row the open reports COM_OK and arms vector, IER, MCR and PIC mask the same way,
// whether or not the BIOS was called.
TEST_P(open_settings, CallBiosOnlyForValidSettingsAndOpenAnyway)
{
    const open_case& c = GetParam();
    com_status status = -1;
    com_open(c.settings.port_index, c.settings.rate, c.settings.parity, c.settings.stop_bits, c.settings.data_bits,
             &status);
    EXPECT_EQ(status, COM_OK);
    EXPECT_EQ(port_open.load(), 1);
    const std::vector<bios_init_call>& calls = model_bios_calls();
    if (c.bios_called) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].port_number, c.settings.port_index);
        EXPECT_EQ(calls[0].parameter, c.parameter);
    } else {
        EXPECT_TRUE(calls.empty());
    }
    uint8_t vector = c.settings.port_index == 0 ? COM1_VECTOR : COM2_VECTOR;
    EXPECT_EQ(get_vector(vector), interrupt_entry());
    uint16_t base = c.settings.port_index == 0 ? COM1_BASE : COM2_BASE;
    EXPECT_EQ(model_register(c.settings.port_index, UART_IER), UART_IER_RDI);
    EXPECT_EQ(model_register(c.settings.port_index, UART_MCR), MCR_OPEN);
    // Only the opened port's IRQ bit is cleared in the mask; the other port's bit must stay set.
    uint8_t irq = c.settings.port_index == 0 ? PIC_IRQ4 : PIC_IRQ3;
    EXPECT_EQ(model_pic_mask() & irq, 0);
    EXPECT_EQ(model_pic_mask() & (PIC_IRQ3 | PIC_IRQ4) & ~irq, (PIC_IRQ3 | PIC_IRQ4) & ~irq)
        << "the other port's line stays masked";
    // rx_modem_control_port must name the MCR of the port just opened, COM1 or COM2.
    EXPECT_EQ(rx_modem_control_port, base + UART_MCR);
}

// Cases are named after their name field, which uses only letters, digits and underscores as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(, open_settings, ::testing::ValuesIn(open_cases),
                         [](const ::testing::TestParamInfo<open_case>& test) { return test.param.name; });

using port_control = machine_test;

// The log must hold exactly these nine accesses, so any extra, missing or reordered register
// access fails the test.
TEST_F(port_control, OpenProgramsTheHardwareInOrderWithInterruptsOff)
{
    open_com1();
    struct access {
        bool write;
        uint16_t port;
        int value;  // -1: any
    };
    // LCR and the PIC mask are each read before being written; -1 marks reads, whose values are
    // not checked. The LCR value is 7 bits with even parity, the settings open_com1 asks for.
    const access expected[] = {
        {false, COM1_BASE + UART_LCR, -1},
        {true, COM1_BASE + UART_LCR, UART_LCR_WLEN7 | UART_LCR_PARITY | UART_LCR_EPAR},
        {false, COM1_BASE + UART_LSR, -1},
        {false, COM1_BASE + UART_RX, -1},
        {false, PIC_MASK, -1},
        {true, PIC_MASK, POWER_ON_PIC_MASK & ~PIC_IRQ4},
        {true, COM1_BASE + UART_IER, UART_IER_RDI},
        {false, COM1_BASE + UART_MCR, -1},
        {true, COM1_BASE + UART_MCR, MCR_OPEN},
    };
    const std::vector<io_record>& log = model_io_log();
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].write, expected[i].write) << i;
        EXPECT_EQ(log[i].port, expected[i].port) << i;
        if (expected[i].value >= 0) {
            EXPECT_EQ(log[i].value, expected[i].value) << i;
        }
    }
}

// The open clears only DLAB in LCR and leaves the frame bits as found. With no BIOS call at 19200
// the frame stays 8 bits, not the 7 asked. MCR keeps OUT1 and gains DTR, RTS and OUT2.
TEST_F(port_control, OpenKeepsOtherModemControlBitsAndClearsDlab)
{
    port_out(COM1_BASE + UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8);
    port_out(COM1_BASE + UART_MCR, UART_MCR_OUT1);
    com_status status;
    com_open(0, 19200, 1, 1, 7, &status);  // no BIOS call: the DLAB stays set until the open clears it
    EXPECT_EQ(model_register(0, UART_LCR), UART_LCR_WLEN8);
    EXPECT_EQ(model_register(0, UART_MCR), UART_MCR_OUT1 | MCR_OPEN);
}

// Close makes exactly four accesses: it reads the mask, writes it back with IRQ3 and IRQ4 both
// set, then zeroes IER and MCR. The vector returns to the BIOS handler.
TEST_F(port_control, CloseMasksBothLinesDisarmsAndPutsTheVectorBack)
{
    open_com1();
    size_t before = model_io_log().size();
    com_close();
    const std::vector<io_record>& log = model_io_log();
    ASSERT_EQ(log.size() - before, 4u);
    EXPECT_FALSE(log[before].write);
    EXPECT_EQ(log[before + 1].value & (PIC_IRQ3 | PIC_IRQ4), PIC_IRQ3 | PIC_IRQ4);
    EXPECT_EQ(log[before + 2].port, COM1_BASE + UART_IER);
    EXPECT_EQ(log[before + 2].value, 0);
    EXPECT_EQ(log[before + 3].port, COM1_BASE + UART_MCR);
    EXPECT_EQ(log[before + 3].value, 0);
    EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER);
    EXPECT_EQ(port_open.load(), 0);
}

TEST_F(port_control, CloseOnAClosedPortTouchesNothing)
{
    com_close();
    open_com1();
    com_close();
    size_t before = model_io_log().size();
    // The third close must neither touch the ports nor overwrite this vector, so a vector is
    // restored only once per open.
    set_vector(COM1_VECTOR, 0x12345678);
    com_close();
    EXPECT_EQ(model_io_log().size(), before);
    EXPECT_EQ(get_vector(COM1_VECTOR), 0x12345678u);
}

// If the second open saved the vector it found, which is the driver's own entry, close would put
// that entry back instead of the BIOS handler.
TEST_F(port_control, SecondOpenNeverSavesOurOwnHandler)
{
    open_com1();
    open_com1();
    com_close();
    EXPECT_EQ(get_vector(COM1_VECTOR), BIOS_DEFAULT_HANDLER);
}

// thre_poll is the LSR read on which the transmitter reports ready, and 0 means never. Ready on
// read 4999 still sends; at 5000, or never, all 5000 reads run out and the byte times out unsent.
TEST_F(port_control, TransmitterReadyOnPoll4999SendsOn5000TimesOut)
{
    struct {
        int32_t thre_poll;
        com_status status;
        const char* sent;
    } cases[] = {{1, COM_OK, "A"}, {4999, COM_OK, "A"}, {5000, COM_TIMEOUT, ""}, {0, COM_TIMEOUT, ""}};
    for (const auto& c : cases) {
        script::reset();
        open_com1();
        script::thre_on_poll(0, c.thre_poll);
        uint64_t start = script::now();
        size_t log_start = model_io_log().size();
        com_status status = -1;
        com_putc('A', &status);
        EXPECT_EQ(status, c.status) << c.thre_poll;
        EXPECT_EQ(script::sent(0), c.sent) << c.thre_poll;
        size_t lsr_reads = 0;
        for (size_t i = log_start; i < model_io_log().size(); ++i)
            lsr_reads += model_io_log()[i].port == COM1_BASE + UART_LSR;
        // With 0 the loop runs to its full limit of 5000 reads.
        int32_t polls = c.thre_poll == 0 ? 5000 : c.thre_poll;
        EXPECT_EQ(lsr_reads, static_cast<size_t>(polls)) << c.thre_poll;
        // At at_timing 1 a tick is 500 µs of virtual time, so 4999 polls take at least 4999 × 500
        // µs.
        EXPECT_GE(script::now() - start, static_cast<uint64_t>(polls) * 500) << "each poll waits one tick first";
    }
}

// A closed port returns COM_NOT_OPEN before any register read or tick wait, so virtual time stays
// at 0.
TEST_F(port_control, SendingOnAClosedPortWritesAndWaitsForNothing)
{
    com_status status = -1;
    com_puts("AB", &status);
    EXPECT_EQ(status, COM_NOT_OPEN);
    EXPECT_TRUE(model_io_log().empty());
    EXPECT_EQ(script::now(), 0u);
}

TEST_F(port_control, PutsEndsEveryLineWithCrAndReportsItsFirstFailure)
{
    open_com1();
    com_status status = -1;
    // An empty line still sends its CR, giving the leading "\r" of the expected output.
    com_puts("", &status);
    com_puts(":00", &status);
    EXPECT_EQ(status, COM_OK);
    EXPECT_EQ(script::sent(0), "\r:00\r");

    // The first character times out; the rest and the CR go out, and the
    // line still reports the loss.
    script::thre_on_poll(0, 5000);
    // The failed "x" is not sent but "y" and the CR are; status keeps the first failure rather
    // than the later successes.
    com_puts("xy", &status);
    EXPECT_EQ(status, COM_TIMEOUT);
    EXPECT_EQ(script::sent(0), "\r:00\ry\r");

    // A transmitter that is never ready times out on the first character too.
    script::thre_on_poll(0, 0);
    com_puts("z", &status);
    EXPECT_EQ(status, COM_TIMEOUT);
}

// At at_timing 1 one tick advances virtual time by 500 µs. At 0 the countdown loop leaves virtual
// time unchanged, for a large count and for a negative one alike.
TEST_F(port_control, WaitTicksUsesTheBiosWaitOrTheCountdownLoop)
{
    wait_ticks(1);
    EXPECT_EQ(script::now(), 500u);
    at_timing = 0;
    wait_ticks(1000);
    wait_ticks(-3);
    EXPECT_EQ(script::now(), 500u) << "the loop mode never calls the BIOS";
}

}  // namespace
