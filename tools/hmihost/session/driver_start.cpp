// Starting the driver, and saying why it did not start.
#include "tools/hmihost/session/session.h"

#include <cstdio>

#include "tools/hmicheck/diagnose.h"
#include "tools/hmicheck/text_utf.h"

namespace hmihost {

bool Session::StartDriver() {
    bool started;
    if (report_.Format() == OutputFormat::Text) {
        started = host_.Start(opts_.host);
    } else {
        StdoutAside aside;  // the driver's start-up line is not JSON or CSV
        started = host_.Start(opts_.host);
    }
    if (started) {
        notes_.LoadLater(opts_.host.protocolDir, opts_.host.openSet);
        if (AwaitBusReady()) return true;
        // The driver would run on and answer every request 0, as it does
        // for any adapter that does not open: a start error, whose reason is
        // the adapter's to tell.
        host_.Stop();
        Problem("the driver's bus '" + bus_ + "' did not start: " + hmicheck::ShortenTokens(BusError(), 400));
        return false;
    }
    Problem("the driver did not start: " + hmicheck::DiagnoseStart(opts_.host.protocolDir, opts_.host.openSet));
    return false;
}

}  // namespace hmihost
