// The tool's node on the virtual bus, through the peer entries of the same
// canadapter library that the driver is linked against, so both share one bus.
#pragma once

#include <string>

#include "can/can_msg.h"
#include "tools/hmihost/driver/dyn_lib.h"
#include "tools/hmihost/sim/sim_engine.h"

namespace hmihost {

class VbusPort : public BusPort {
public:
    ~VbusPort() override;
    bool Open(const std::string &adapterPath, std::string &err);
    bool Send(const CanFrame &f) override;
    bool Recv(CanFrame &f, unsigned waitMs) override;

private:
    typedef int(HMICAN_CALL *OpenFn)(void);
    typedef void(HMICAN_CALL *CloseFn)(int);
    typedef int(HMICAN_CALL *SendFn)(int, const CanMsg *);
    typedef int(HMICAN_CALL *RecvFn)(int, CanMsg *, unsigned);
    DynLib lib_;
    CloseFn close_ = nullptr;
    SendFn send_ = nullptr;
    RecvFn recv_ = nullptr;
    int peer_ = 0;
};

CanMsg ToCanMsg(const CanFrame &f);
CanFrame FromCanMsg(const CanMsg &m);

}  // namespace hmihost
