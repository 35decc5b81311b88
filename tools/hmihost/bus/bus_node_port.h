// The tool's node on a bus, for simulated devices: a node of the same adapter
// library beside the driver's channel (hmihost --sim), or the only one on
// this machine's side of the bus (hmisim). How it takes part is the adapter's
// (AdapterNodeOpen): a peer of the virtual bus, a socket of its own on udp
// and socketcan; an slcan adapter has one host and refuses a second.
#pragma once

#include <string>

#include "adapters/adapter_tools.h"
#include "tools/hmihost/driver/dyn_lib.h"
#include "tools/hmihost/sim/sim_engine.h"

namespace hmihost {

class BusNodePort : public BusPort {
public:
    ~BusNodePort() override;
    // Loads the adapter library at adapterPath and joins the bus of setting,
    // at kbit kbit/s where the node sets the bus's rate (slcan; 0 elsewhere).
    bool Open(const std::string &adapterPath, const std::string &setting, std::string &err, uint32_t kbit = 0);
    bool Send(const CanFrame &f) override;
    bool Recv(CanFrame &f, unsigned waitMs) override;

private:
    typedef AdapterNode *(HMICAN_CALL *OpenFn)(const char *, uint32_t);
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

CanMsg ToCanMsg(const CanFrame &f);
CanFrame FromCanMsg(const CanMsg &m);

// The name of a setting: "udp" of "udp:239.74.163.2:43113".
std::string BusName(const std::string &setting);

}  // namespace hmihost
