// The bus of a session: the adapter library beside the driver, the setting
// handed to it, the simulated devices' node, and the wait for the channel.
#include "tools/hmihost/session/session.h"

#include <chrono>
#include <thread>

#include "tools/hmihost/bus/bus_node_port.h"

namespace hmihost {

// The adapter library beside the driver: --bus handed to it before the
// driver starts, and the setting it will use.
bool Session::OpenBus(const std::string &adapterPath) {
    std::string why;
    if (!adapter_.Open(adapterPath, why)) {
        if (opts_.busSetting.empty()) return true;  // the driver finds its adapter by itself
        err_ << "hmihost: --bus needs the adapter library: " << why << std::endl;
        return false;
    }
    channelState_ = reinterpret_cast<ChannelStateFn>(adapter_.Symbol("AdapterChannelState"));
    lastError_ = reinterpret_cast<LastErrorFn>(adapter_.Symbol("AdapterLastError"));
    setTap_ = reinterpret_cast<SetTapFn>(adapter_.Symbol("AdapterSetTap"));
    auto setBus = reinterpret_cast<uint32_t(HMICAN_CALL *)(const char *)>(adapter_.Symbol("AdapterSetBus"));
    auto busSetting = reinterpret_cast<uint32_t(HMICAN_CALL *)(char *, uint32_t)>(adapter_.Symbol("AdapterBusSetting"));
    if (!opts_.busSetting.empty() && (!setBus || !lastError_)) {
        err_ << "hmihost: '" << adapterPath << "' is an adapter library that takes no bus setting; --bus needs one that does" << std::endl;
        return false;
    }
    if (!opts_.busSetting.empty() && !setBus(opts_.busSetting.c_str())) {
        err_ << "hmihost: --bus " << opts_.busSetting << ": " << BusError() << std::endl;
        return false;
    }
    char setting[512];
    if (busSetting && busSetting(setting, sizeof setting)) bus_ = setting;
    else if (busSetting && lastError_) return err_ << "hmihost: " << BusError() << std::endl, false;
    return true;
}

// The simulated devices' node on the driver's bus, as the adapter library
// takes one beside the driver's channel: a peer of the virtual bus, a socket
// of its own on udp and socketcan. An slcan adapter has one host: the
// adapter refuses and says why (the devices then run as hmisim on a second
// adapter on the same CAN bus).
bool Session::OpenSimPort(const std::string &adapterPath, std::string &why) {
    auto port = std::make_unique<BusNodePort>();
    if (!port->Open(adapterPath, bus_, why)) return why = "--sim on bus '" + bus_ + "': " + why, false;
    port_ = std::move(port);
    return true;
}

// The simulated devices of sim on their node.
bool Session::StartSim(const SimFile &sim, std::string &why) {
    if (!OpenSimPort(adapterPath_, why)) return false;
    sim_ = std::make_unique<SimEngine>(*port_, sim, FrameObserver{});
    sim_->Start();
    return true;
}

// The driver opens the adapter on its own thread after PLC_Init has
// returned; its requests wait for that open themselves. The host watches the
// channel only to tell a bus that refused to open: false then, with the
// adapter's reason in AdapterLastError.
bool Session::AwaitBusReady() {
    using namespace std::chrono;
    if (!channelState_) return true;
    auto failed = [this] { return lastError_ && *lastError_(); };
    auto until = steady_clock::now() + seconds(3);
    while (channelState_() != 3 && !failed() && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(2));
    return channelState_() == 3 || !failed();
}

// The adapter's reason in the user's words: a setting the host handed it
// came from --bus.
std::string Session::BusError() const {
    std::string why = lastError_ ? lastError_() : "";
    const std::string call = "from AdapterSetBus";
    for (size_t at; (at = why.find(call)) != std::string::npos;) why.replace(at, call.size(), "from --bus");
    return why;
}

}  // namespace hmihost
