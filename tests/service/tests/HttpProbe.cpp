/*
 * Sends one HTTP request at a time through a libcurl easy handle and gathers the reply by way of
 * two callbacks, one for body bytes and one for header lines. Both write into the Reply that lives
 * in send, so they run only while curl_easy_perform does. The handle outlives each request, which
 * keeps the connection open for the next one.
 */
#include "HttpProbe.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include <curl/curl.h>

namespace {

// Returning fewer bytes than were offered would make libcurl abort the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Called by libcurl once for each header line. The data has no terminating zero, so the length
// must come from size * count.
size_t collectHeader(char* data, size_t size, size_t count, void* target)
{
    auto* reply = static_cast<HttpProbe::Reply*>(target);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after 100 Continue): start the header set afresh.
        reply->headers.clear();
        reply->rawHeaderNames.clear();
        return size * count;
    }
    const std::size_t colon = line.find(':');
    // The blank line that ends the headers has no colon and is skipped here.
    if (colon == std::string::npos) return size * count;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' '))
        value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    // Stored before the lowering below: "ETag: x" leaves "ETag" here and "etag" as the key in
    // headers.
    reply->rawHeaderNames.push_back(name);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    reply->headers.emplace(name, value);
    return size * count;
}

} // namespace

std::string HttpProbe::Reply::header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

HttpProbe::HttpProbe() : m_handle(curl_easy_init()) {}

HttpProbe::~HttpProbe()
{
    curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

HttpProbe::Reply HttpProbe::send(const std::string& method, const std::string& url,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& body)
{
    CURL* curl = static_cast<CURL*>(m_handle);
    // Clears the options of the previous request, such as NOBODY after a HEAD, but keeps open
    // connections.
    curl_easy_reset(curl);
    Reply reply;
    curl_slist* list = nullptr;
    // libcurl takes "Name:" as an order to drop the header; "Name;" sends it with an empty value.
    for (const auto& [name, value] : headers)
        list = curl_slist_append(list, (name + (value.empty() ? ";" : ": " + value)).c_str());
    const auto given = [&](const char* wanted) {
        return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
            return strcasecmp(header.first.c_str(), wanted) == 0;
        });
    };
    // curl adds these on its own for uploads; a test that wants them says so.
    if (!given("Expect")) list = curl_slist_append(list, "Expect:");
    if (!given("Content-Type")) list = curl_slist_append(list, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    // A HEAD sent merely as a custom method name would leave curl waiting for a body that does not
    // come.
    if (method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method != "GET" || !body.empty())
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // An empty PUT or POST comes here too, so that it goes out with a length of zero. curl keeps
    // only the pointer, and body outlives the transfer.
    if (!body.empty() || method == "PUT" || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    reply.transportError = code != CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // curl does not copy the list, so it is freed only after the transfer.
    curl_slist_free_all(list);
    return reply;
}
