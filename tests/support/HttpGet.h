#pragma once

#include "ChildRun.h"

#include <string>

// One GET through curl, the plain HTTP client a scraper or an operator would use.
struct HttpReply
{
    int status = 0; // 0: no answer within the limit
    std::string contentType;
    std::string body;
};

inline bool curlInstalled()
{
    return ChildRun::run("/bin/sh", {"-c", "command -v curl"}, {}, 10).exitCode == 0;
}

inline HttpReply httpGet(const std::string& url)
{
    // The status and the content type follow the body on a line of their own.
    const ChildRun curl = ChildRun::run(
        "curl", {"-sS", "--max-time", "5", "-w", "\n%{http_code} %{content_type}", url}, {}, 10);
    HttpReply reply;
    const std::size_t last = curl.out.rfind('\n');
    if (curl.exitCode != 0 || last == std::string::npos)
        return reply;
    reply.body = curl.out.substr(0, last);
    const std::string trailer = curl.out.substr(last + 1);
    reply.status = std::stoi(trailer);
    const std::size_t space = trailer.find(' ');
    if (space != std::string::npos)
        reply.contentType = trailer.substr(space + 1);
    return reply;
}
