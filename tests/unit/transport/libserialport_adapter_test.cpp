#include <gtest/gtest.h>

#include "base/virtual_event_loop.h"
#include "link/serial_port_libserialport.h"

using namespace rovanta;

// The real adapter can only be checked against what every machine has: a port list (often empty)
// and a name that is no port at all. Opening, reading and writing are covered through the fake.
TEST(LibSerialPortApi, ListsThePortsPresentAndRefusesToOpenANameThatIsNoPort) {
    VirtualEventLoop loop;
    LibSerialPortApi api(loop);
    auto listed = api.listPorts();
    EXPECT_TRUE(listed.ok()) << listed.error.value_or("");
    for (const auto& name : listed.value) EXPECT_FALSE(name.empty());

    auto opening = api.open("/dev/rovanta-no-such-port");
    EXPECT_FALSE(opening.ok());
    EXPECT_EQ(opening.value, nullptr);
    EXPECT_FALSE(opening.error.value_or("").empty());
}
