// The tool's node on a bus other than the virtual one (udp, socketcan), for
// simulated devices: a second node of the same adapter library beside the
// driver's channel, or the only one in hmisim.
#pragma once

#include <string>

#include "adapters/adapter_tools.h"
#include "tools/hmihost/driver/dyn_lib.h"
#include "tools/hmihost/sim/sim_engine.h"

namespace hmihost {

class BusNodePort : public BusPort {
public:
    ~BusNodePort() override;
    // Loads the adapter library at adapterPath and joins the bus of setting.
    bool Open(const std::string &adapterPath, const std::string &setting, std::string &err);
    bool Send(const CanFrame &f) override;
    bool Recv(CanFrame &f, unsigned waitMs) override;

private:
    typedef AdapterNode *(HMICAN_CALL *OpenFn)(const char *);
    typedef void(HMICAN_CALL *CloseFn)(AdapterNode *);
    typedef uint32_t(HMICAN_CALL *SendFn)(AdapterNode *, const CanMsg *);
    typedef int32_t(HMICAN_CALL *RecvFn)(AdapterNode *, CanMsg *, uint32_t);
    typedef const char *(HMICAN_CALL *LastErrorFn)(void);
    DynLib lib_;
    CloseFn close_ = nullptr;
    SendFn send_ = nullptr;
    RecvFn recv_ = nullptr;
    AdapterNode *node_ = nullptr;
};

// Why the simulated devices cannot share a process with the driver on that
// bus ("" when they can): some transports are one node per port.
std::string SecondNodeRefusal(const std::string &setting);
// The name of a setting: "udp" of "udp:239.74.163.2:43113".
std::string BusName(const std::string &setting);

}  // namespace hmihost
