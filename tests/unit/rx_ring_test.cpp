// The receive ring under the interrupt: storage, overflow, RTS, wrap-around.
#include "machine_fixture.h"

namespace {

// Each test starts with a fresh machine and COM1 open, so the ring is empty and the overflow and
// RTS flags are clear.
class rx_ring_test : public machine_test {
protected:
    void SetUp() override
    {
        fresh_machine();
        open_com1();
    }

    // n bytes 'a', 'b', ... arrive now, as fast as the handler takes them.
    static std::string pattern(size_t n, size_t first = 0)
    {
        std::string bytes;
        for (size_t i = first; i < first + n; ++i)
            bytes += static_cast<char>('!' + i % 90);
        return bytes;
    }

    void arrive(const std::string& bytes)
    {
        script::receive(0, bytes, script::now());
        // One time step is enough for every byte scheduled now to pass through the interrupt
        // handler into the ring.
        let_time_pass(1);
    }

    std::string take(size_t n, com_status expected)
    {
        std::string taken;
        for (size_t i = 0; i < n; ++i) {
            // Preset so that a take that writes nothing shows up as a NUL in the result.
            uint8_t c = 0;
            com_status status = -1;
            com_getc(&c, &status);
            EXPECT_EQ(status, expected) << "take " << i;
            taken += static_cast<char>(c);
        }
        return taken;
    }

    // Counts only writes of exactly this value to COM1's MCR, across the whole I/O log.
    static size_t mcr_writes(uint8_t value)
    {
        size_t n = 0;
        for (const io_record& r : writes_to(COM1_BASE + UART_MCR))
            n += r.value == value;
        return n;
    }
};

TEST_F(rx_ring_test, ThousandWithoutTakeAllStoredAndRtsDroppedFromThe901st)
{
    arrive(pattern(900));
    EXPECT_EQ(mcr_writes(MCR_RTS_HELD), 0u);
    arrive(pattern(100, 900));
    EXPECT_EQ(rx_count.load(), 1000);
    EXPECT_EQ(rx_overflow.load(), 0);
    EXPECT_EQ(rts_held.load(), 1);
    // RTS is held from the 901st character on, and the handler writes MCR again for each later
    // character, not just once.
    EXPECT_EQ(mcr_writes(MCR_RTS_HELD), 100u) << "one MCR write for each of characters 901 to 1000";
    EXPECT_EQ(model_register(0, UART_MCR), MCR_RTS_HELD);
    EXPECT_EQ(take(1000, COM_OK), pattern(1000));
}

TEST_F(rx_ring_test, The1001stReplacesTheOldestAndEveryTakeReportsOverflow)
{
    arrive(pattern(1001));
    EXPECT_EQ(rx_count.load(), 1000);
    EXPECT_EQ(rx_overflow.load(), 1);
    std::string taken = take(1000, COM_OVERFLOW);
    // Slot 0 held byte 0, and the 1001st byte overwrote it, so it is read first, then bytes 1 to
    // 999; byte 0 is lost.
    EXPECT_EQ(taken, pattern(1, 1000) + pattern(999, 1));
    uint8_t c = 'z';
    com_status status = -1;
    com_getc(&c, &status);
    EXPECT_EQ(status, COM_NO_DATA) << "an empty ring is no data, overflow or not";
    EXPECT_EQ(c, 'z');
    arrive("q");
    // The overflow flag is cleared only by the next open, not by emptying the ring.
    take(1, COM_OVERFLOW);  // the overflow stays until the next open
    open_com1();
    arrive("r");
    EXPECT_EQ(take(1, COM_OK), "r");
}

TEST_F(rx_ring_test, RtsOnAgainOnlyWhenATakeLeaves99)
{
    arrive(pattern(950));
    // 950 characters in and 850 out leave 100 in the ring: still held, and no MCR write yet.
    take(850, COM_OK);
    EXPECT_EQ(rx_count.load(), 100);
    EXPECT_EQ(mcr_writes(MCR_OPEN), 1u) << "only the open's write so far";
    // This take leaves 99, the level at which RTS is released with one MCR write back to the open
    // value.
    take(1, COM_OK);
    EXPECT_EQ(mcr_writes(MCR_OPEN), 2u);
    EXPECT_EQ(rts_held.load(), 0);
    take(99, COM_OK);
    EXPECT_EQ(mcr_writes(MCR_OPEN), 2u) << "with RTS not held no take writes MCR";
}

TEST_F(rx_ring_test, BothIndicesWrapAndSlot999ComesBeforeSlot0)
{
    arrive(pattern(999));
    // 999 characters in and out leave both indices at slot 999.
    take(999, COM_OK);
    // X goes into slot 999 and Y wraps to slot 0, leaving head at 1; the takes read slot 999
    // before slot 0 and leave tail at 1.
    arrive("XY");
    EXPECT_EQ(rx_head.load(), 1);
    EXPECT_EQ(take(2, COM_OK), "XY");
    EXPECT_EQ(rx_tail.load(), 1);
}

TEST_F(rx_ring_test, ClosedPortAnswersNotOpenAndKeepsTheRing)
{
    arrive("abc");
    com_close();
    uint8_t c = 'z';
    com_status status = -1;
    // A closed port leaves c untouched and does not consume or clear the three characters.
    com_getc(&c, &status);
    EXPECT_EQ(status, COM_NOT_OPEN);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(rx_count.load(), 3);
}

TEST_F(rx_ring_test, InterruptWhileClosedOnlySendsEndOfInterrupt)
{
    com_close();
    size_t before = model_io_log().size();
    rx_interrupt();
    const std::vector<io_record>& log = model_io_log();
    // Exactly one I/O access, the end-of-interrupt to the PIC, and no UART access.
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_TRUE(log.back().write);
    EXPECT_EQ(log.back().port, PIC_COMMAND);
    EXPECT_EQ(log.back().value, PIC_EOI);
    EXPECT_EQ(rx_count.load(), 0);
}

using open_window = machine_test;

TEST_F(open_window, AByteArrivingWhileTheOpenArmsTheUartIsKeptAndReceptionGoesOn)
{
    open_com1();
    // Time of the first open's IER write, the moment the UART's receive interrupt is armed.
    uint64_t armed_at = writes_to(COM1_BASE + UART_IER).at(0).time_us;

    // After the reset, a second open repeats the first one's timing, so "A" lands exactly as the
    // UART is armed.
    script::reset();
    script::receive(0, "A", armed_at);
    script::receive(0, "BC", armed_at + 5000);
    open_com1();
    EXPECT_EQ(rx_count.load(), 1) << "the port was open and the ring empty before the interrupt came";
    // 6000 µs covers "BC" at 5000 µs, showing reception continues after a byte taken during the
    // open.
    let_time_pass(6000);
    uint8_t c = 0;
    com_status status = -1;
    std::string taken;
    for (int i = 0; i < 3; ++i) {
        com_getc(&c, &status);
        ASSERT_EQ(status, COM_OK);
        taken += static_cast<char>(c);
    }
    EXPECT_EQ(taken, "ABC");
}

}  // namespace
