#pragma once

// The relay's tests speak HTTP through curl, an independent client, in a child process.
#include <cstdio>
#include <string>

namespace orvela::bridge::test {

struct HttpReply {
    int m_nStatus = 0;     // 0: no reply
    std::string m_szHead;  // the reply's header lines
    std::string m_szBody;
};

// `curl -s -i <args>`; at most `seconds` in all (a stream is cut off then).
inline HttpReply Curl(const std::string& args, int seconds = 10)
{
    const std::string command =
        "curl -s -i --max-time " + std::to_string(seconds) + " " + args + " 2>/dev/null";
    HttpReply r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::string all;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, n);
    (void)pclose(pipe);
    // A 401 before the real reply, as curl shows it, is not the case here: one reply each.
    const size_t end = all.find("\r\n\r\n");
    if (all.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return r;
    r.m_szHead = all.substr(0, end + 2);
    r.m_szBody = all.substr(end + 4);
    r.m_nStatus = std::atoi(all.c_str() + all.find(' ') + 1);
    return r;
}

}  // namespace orvela::bridge::test
