/*
 * Joins a bus through functions looked up at run time in an adapter library, and converts between
 * the tool's CanFrame and the library's CanMsg. Open must succeed before Send or Recv, which call
 * the looked-up pointers without testing them. The destructor closes the node that Open obtained.
 */
#include "tools/hmihost/bus/bus_node_port.h"

#include <cstring>


namespace hmihost {

// The length is cut to 8 before it sizes the copy. A remote frame keeps its length but carries no
// data, so its Data stays zero.
CanMsg ToCanMsg(const CanFrame &f) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = f.id;
    m.Remote = f.rtr ? 1 : 0;
    m.Extended = f.ext ? 1 : 0;
    m.Len = f.len > 8 ? 8 : f.len;
    if (!f.rtr) std::memcpy(m.Data, f.data, m.Len);
    return m;
}

CanFrame FromCanMsg(const CanMsg &m) {
    CanFrame f;
    f.id = m.Id;
    f.rtr = m.Remote != 0;
    f.ext = m.Extended != 0;
    f.len = m.Len > 8 ? 8 : m.Len;
    if (!f.rtr) std::memcpy(f.data, m.Data, f.len);
    return f;
}

// Without a ':' find gives npos, and substr then returns the whole setting.
std::string BusName(const std::string &setting) { return setting.substr(0, setting.find(':')); }

BusNodePort::~BusNodePort() {
    // The body runs before the members are destroyed, so close_ is called while lib_ still exists.
    // After a failed Open node_ is null and nothing is closed.
    if (node_ && close_) close_(node_);
}

bool BusNodePort::Open(const std::string &path, const std::string &setting, std::string &err, uint32_t kbit) {
    if (!lib_.Open(path, err)) return false;
    auto open = reinterpret_cast<OpenFn>(lib_.Symbol("AdapterNodeOpenAt"));
    auto lastError = reinterpret_cast<LastErrorFn>(lib_.Symbol("AdapterLastError"));
    close_ = reinterpret_cast<CloseFn>(lib_.Symbol("AdapterNodeClose"));
    send_ = reinterpret_cast<SendFn>(lib_.Symbol("AdapterNodeSend"));
    recv_ = reinterpret_cast<RecvFn>(lib_.Symbol("AdapterNodeRecv"));
    // All entries are tested before the first call, so a library lacking one is refused before a
    // node is opened.
    if (!open || !lastError || !close_ || !send_ || !recv_) {
        err = "'" + path + "' has no AdapterNode entries; simulated devices need them";
        return false;
    }
    node_ = open(setting.c_str(), kbit);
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
    // Reached only when a message was received; otherwise f keeps what the caller had in it.
    f = FromCanMsg(m);
    return true;
}

}  // namespace hmihost
