// A shared library loaded at run time, as a host loads a driver.
#pragma once

#include <string>

namespace hmihost {

class DynLib {
public:
    DynLib() = default;
    DynLib(const DynLib &) = delete;
    DynLib &operator=(const DynLib &) = delete;
    ~DynLib();
    // Path as UTF-8; on failure err says why in the platform's words.
    bool Open(const std::string &path, std::string &err);
    void *Symbol(const char *name) const;
    bool IsOpen() const { return handle_ != nullptr; }

private:
    void *handle_ = nullptr;
};

// Directory of the running program, with its trailing separator.
std::string ProgramDir();
// The platform's file names of the two libraries.
std::string DriverLibName();
std::string AdapterLibName();
char PathSeparator();

}  // namespace hmihost
