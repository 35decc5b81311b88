#include "tools/hmihost/bus/bus_node_port.h"

#include <cstring>

#include "tools/hmihost/bus/vbus_port.h"

namespace hmihost {

namespace {

// Transports on which this process can hold only one node.
const struct {
    const char *name, *why;
} kOneNodeBuses[] = {
    {"slcan", "an slcan adapter is one node: its port serves the driver alone; run the simulated devices "
              "with hmisim on a second adapter on the same CAN bus"},
};

}  // namespace

std::string BusName(const std::string &setting) { return setting.substr(0, setting.find(':')); }

std::string SecondNodeRefusal(const std::string &setting) {
    for (const auto &b : kOneNodeBuses)
        if (BusName(setting) == b.name) return b.why;
    return "";
}

BusNodePort::~BusNodePort() {
    if (node_ && close_) close_(node_);
}

bool BusNodePort::Open(const std::string &path, const std::string &setting, std::string &err) {
    if (!lib_.Open(path, err)) return false;
    auto open = reinterpret_cast<OpenFn>(lib_.Symbol("AdapterNodeOpen"));
    auto lastError = reinterpret_cast<LastErrorFn>(lib_.Symbol("AdapterLastError"));
    close_ = reinterpret_cast<CloseFn>(lib_.Symbol("AdapterNodeClose"));
    send_ = reinterpret_cast<SendFn>(lib_.Symbol("AdapterNodeSend"));
    recv_ = reinterpret_cast<RecvFn>(lib_.Symbol("AdapterNodeRecv"));
    if (!open || !lastError || !close_ || !send_ || !recv_) {
        err = "'" + path + "' has no AdapterNode entries; simulated devices need them on bus '" + setting + "'";
        return false;
    }
    node_ = open(setting.c_str());
    if (!node_) {
        err = lastError();
        return false;
    }
    return true;
}

bool BusNodePort::Send(const CanFrame &f) {
    CanMsg m = ToCanMsg(f);
    return send_(node_, &m) == 1;
}

bool BusNodePort::Recv(CanFrame &f, unsigned waitMs) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    if (recv_(node_, &m, waitMs) != 1) return false;
    f = FromCanMsg(m);
    return true;
}

}  // namespace hmihost
