// Windows has no line editor of ours: the console's own line input (with its
// own history on the arrow keys) serves the prompt.
#include "tools/hmihost/console/console.h"

namespace hmihost {

std::unique_ptr<Console> MakeEditConsole() { return nullptr; }

}  // namespace hmihost
