#pragma once

// A small libcurl client for the loopback service's own tests: one handle, kept alive
// between requests, that returns status, headers and body as they arrived.

#include <map>
#include <string>
#include <utility>
#include <vector>

class HttpProbe
{
public:
    struct Reply
    {
        long status = 0;
        std::multimap<std::string, std::string> headers{}; // names in lower case
        std::vector<std::string> rawHeaderNames{};         // as sent by the service
        std::string body{};
        bool transportError = false;

        std::string header(const std::string& lowerName) const;
        bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
    };

    HttpProbe();
    ~HttpProbe();
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;

    Reply send(const std::string& method, const std::string& url,
               const std::vector<std::pair<std::string, std::string>>& headers = {},
               const std::string& body = {});

private:
    void* m_handle = nullptr;
};
