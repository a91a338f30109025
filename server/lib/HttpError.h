#pragma once

#include <stdexcept>
#include <string>

namespace zd::server {

// A refusal with its status and the Russian text the client shows unchanged as "error".
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& message)
        : std::runtime_error(message)
        , status_(status)
    {
    }

    int status() const { return status_; }

private:
    int status_;
};

} // namespace zd::server
