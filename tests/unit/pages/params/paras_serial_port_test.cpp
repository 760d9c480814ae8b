/*
 * Checks what the parameters page's serial port dropdown shows for the ports on the bus and what a
 * choice in it leaves in the store. The single test fills the bus with port names and details,
 * opens the page, makes a choice and then compares the box with the stored keys. The bus has to be
 * filled before open(), and a later change to it is looked for only after refresh().
 */
#include <QComboBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paras_fixture.h"

namespace rovanta::testing {
namespace {

using ParasSerialPortTest = ParasPageFixture;

SerialPortInfo adapter(const std::string& name, const std::string& description, int vendor,
                       int product, const std::string& serial) {
    return {name, description, SerialUsbIdentity{vendor, product, serial}};
}

TEST_F(ParasSerialPortTest, ListsPortsWithTheirAdaptersAndFollowsTheChosenOneAfterAReplug) {
    bus->ports = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    // Without a USB identity the entry is the bare short name, with no dash, description or
    // serial.
    bus->details["/dev/ttyS0"] = {"/dev/ttyS0", "ttyS0", std::nullopt};
    bus->details["/dev/ttyUSB0"] =
        adapter("/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller", 0x10c4, 0xea60, "0001");
    bus->details["/dev/ttyUSB1"] =
        adapter("/dev/ttyUSB1", "FT232R USB UART", 0x0403, 0x6001, "A50285BI");
    open();
    QComboBox* box = serialPortBox();
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "ttyS0");
    EXPECT_EQ(box->itemText(1),
              QString::fromUtf8("ttyUSB0 — CP2102 USB to UART Bridge Controller (0001)"));
    EXPECT_EQ(box->itemText(2), QString::fromUtf8("ttyUSB1 — FT232R USB UART (A50285BI)"));

    // The choice stores the port's name with its adapter.
    choose(box, 1);
    EXPECT_EQ(store->getString("selectedSerialDevice"), "/dev/ttyUSB0");
    // The two ids are stored as lowercase hex text without a prefix: 0x10c4 becomes "10c4".
    EXPECT_EQ(store->getStringList("selectedSerialAdapter"),
              (std::vector<std::string>{"/dev/ttyUSB0", "10c4", "ea60", "0001",
                                        "CP2102 USB to UART Bridge Controller"}));

    // Replugged, the adapter is ttyUSB2 and another took ttyUSB0: the dropdown shows the chosen
    // adapter where the link now finds it, and the stored choice stays.
    bus->ports = {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB2"};
    // Vendor, product and description equal those of the chosen adapter, so only the serial, 0002
    // against 0001, tells the two apart.
    bus->details["/dev/ttyUSB0"] =
        adapter("/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller", 0x10c4, 0xea60, "0002");
    bus->details["/dev/ttyUSB2"] =
        adapter("/dev/ttyUSB2", "CP2102 USB to UART Bridge Controller", 0x10c4, 0xea60, "0001");
    page->refresh();
    EXPECT_EQ(box->itemText(1),
              QString::fromUtf8("ttyUSB0 — CP2102 USB to UART Bridge Controller (0002)"));
    EXPECT_EQ(box->currentText(),
              QString::fromUtf8("ttyUSB2 — CP2102 USB to UART Bridge Controller (0001)"));
    EXPECT_EQ(store->getString("selectedSerialDevice"), "/dev/ttyUSB0");

    // A built-in port chosen leaves no adapter behind.
    choose(box, 0);
    EXPECT_EQ(store->getString("selectedSerialDevice"), "/dev/ttyS0");
    EXPECT_FALSE(store->contains("selectedSerialAdapter"));
}

}  // namespace
}  // namespace rovanta::testing
