// A fresh model of the PC on virtual time for every test, with helpers to
// run the whole program or drive the driver directly.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "pc/control_characters.h"
#include "pc/pc.h"
#include "pc/pc_hardware.h"
#include "platform/model/pc_model.h"
#include "platform/script/script_machine.h"
#include "serial/com.h"
#include "serial/rx_ring.h"

// The driver's register values, by what they mean.
constexpr uint8_t COM1_VECTOR = PIC_VECTOR_BASE + COM1_IRQ;
constexpr uint8_t COM2_VECTOR = PIC_VECTOR_BASE + COM2_IRQ;
constexpr uint8_t MCR_OPEN = UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2;
constexpr uint8_t MCR_RTS_HELD = UART_MCR_DTR | UART_MCR_OUT2;

class machine_test : public ::testing::Test {
protected:
    void SetUp() override { fresh_machine(); }

    // Power-on state, for a case of a table as for a test.
    void fresh_machine()
    {
        script::reset();
        com_close();  // a test that stopped with the port open leaves it so
        script::reset();
        at_timing = 1;
    }

    // A download file with exactly these bytes.
    std::string file_with(const std::string& content)
    {
        std::string path = ::testing::TempDir() + "q_vanto_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(files_made++) + ".hex";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The program with these arguments after its name; the exit code.
    int run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "q_vanto");
        return script::run(arguments);
    }

    // Lets virtual time pass, with the interrupts it brings.
    void let_time_pass(uint16_t microseconds) { timed_wait(0, microseconds); }

    void open_com1()
    {
        com_status status = -1;
        com_open(0, 9600, 1, 1, 7, &status);
        ASSERT_EQ(status, COM_OK);
    }

    // A process end inside fn, as the code it exits with.
    template <typename F>
    int exit_code_of(F fn)
    {
        int code = script::exit_code_of(fn);
        if (code < 0)
            ADD_FAILURE() << "the process did not end";
        return code;
    }

    static std::vector<io_record> writes_to(uint16_t io_address)
    {
        std::vector<io_record> found;
        for (const io_record& r : model_io_log())
            if (r.write && r.port == io_address)
                found.push_back(r);
        return found;
    }

    int files_made = 0;
};
