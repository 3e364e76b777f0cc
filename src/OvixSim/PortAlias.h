#pragma once

#include <string>

namespace ovixsim {

// The alias "comN" in the machine data folder: a symlink through which the port name "COMN"
// reaches a device. It lives as long as this object.
class PortAlias
{
public:
    PortAlias(unsigned int portNumber, std::string device);
    ~PortAlias();
    PortAlias(const PortAlias&) = delete;
    PortAlias& operator=(const PortAlias&) = delete;

    // Makes the link. A leftover link to a device that is gone is replaced; a live link or any
    // other file is left alone and reported in error.
    bool create(std::string& error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string device_;
    bool created_ = false;
};

} // namespace ovixsim
