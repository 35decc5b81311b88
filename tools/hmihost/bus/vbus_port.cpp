/*
 * Carries frames between CanFrame and the adapter's CanMsg over a peer node whose entry points are
 * looked up by name at run time. Open must succeed before Send or Recv, which call through the
 * pointers it fills in.
 */
#include "tools/hmihost/bus/vbus_port.h"

#include <cstring>

namespace hmihost {

CanMsg ToCanMsg(const CanFrame &f) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = f.id;
    m.Remote = f.rtr ? 1 : 0;
    m.Extended = f.ext ? 1 : 0;
    m.Len = f.len > 8 ? 8 : f.len;
    // A remote frame keeps its length but no data; the memset has left those bytes zero.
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

VbusPort::~VbusPort() {
    // Members are destroyed after this body, so lib_ still exists while close_ runs.
    if (peer_ && close_) close_(peer_);
}

bool VbusPort::Open(const std::string &path, std::string &err) {
    if (!lib_.Open(path, err)) return false;
    auto open = reinterpret_cast<OpenFn>(lib_.Symbol("VbusPeerOpen"));
    close_ = reinterpret_cast<CloseFn>(lib_.Symbol("VbusPeerClose"));
    send_ = reinterpret_cast<SendFn>(lib_.Symbol("VbusPeerSend"));
    recv_ = reinterpret_cast<RecvFn>(lib_.Symbol("VbusPeerRecv"));
    // Checked before open() runs, so a library lacking an entry never creates a node.
    if (!open || !close_ || !send_ || !recv_) {
        err = "'" + path + "' is not the virtual bus adapter (no VbusPeer entries); --sim and --trace need it";
        return false;
    }
    peer_ = open();
    if (peer_ <= 0) {
        err = "the virtual bus refused a new node";
        return false;
    }
    return true;
}

bool VbusPort::Send(const CanFrame &f) {
    CanMsg m = ToCanMsg(f);
    return send_(peer_, &m) == 1;
}

bool VbusPort::Recv(CanFrame &f, unsigned waitMs) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    // Without a received frame, f keeps its old contents.
    if (recv_(peer_, &m, waitMs) != 1) return false;
    f = FromCanMsg(m);
    return true;
}

}  // namespace hmihost
