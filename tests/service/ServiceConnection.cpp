/*
 * Serves HTTP requests on one socket with blocking calls, one after another. run parses a request,
 * asks the store for a planned fault, lets the handler produce the reply unless the fault dictates
 * it, and passes the result to writeReply. That applies the fault's other effects, logs the
 * request and sends head and body. A failed write or an interrupted pause comes back as false and
 * ends the loop. Other threads use the store too, so its lock is held around each direct access
 * here.
 */
#include "ServiceConnection.h"

#include "ServiceCodec.h"

#include <algorithm>
#include <functional>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace http = boost::beast::http;

namespace {

// A larger request body is logged by its size alone, which keeps big uploads out of the log.
constexpr std::size_t kLoggedBodyLimit = 64 * 1024;

std::string reasonPhrase(int status)
{
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    return reason.empty() ? std::string("Status") : std::string(reason);
}

// Changes letter case in header names only. Names are case-insensitive in HTTP, so a client has to
// accept each variant.
std::string recase(const std::string& name, ServiceFault::HeaderCase headerCase)
{
    std::string result = name;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto c = static_cast<unsigned char>(result[i]);
        switch (headerCase) {
        case ServiceFault::HeaderCase::AsIs:
            break;
        case ServiceFault::HeaderCase::Lower:
            result[i] = static_cast<char>(std::tolower(c));
            break;
        case ServiceFault::HeaderCase::Upper:
            result[i] = static_cast<char>(std::toupper(c));
            break;
        case ServiceFault::HeaderCase::Alternating:
            // Goes by position in the name, counting from 0: "ETag" becomes "eTaG".
            result[i] = static_cast<char>(i % 2 == 0 ? std::tolower(c) : std::toupper(c));
            break;
        }
    }
    return result;
}

std::string damaged(const std::string& body, ServiceFault::BodyDamage damage)
{
    switch (damage) {
    case ServiceFault::BodyDamage::None:
        return body;
    case ServiceFault::BodyDamage::Truncate:
        // Integer division: a body of 5 bytes keeps 2.
        return body.substr(0, body.size() / 2);
    case ServiceFault::BodyDamage::Malform: {
        // Drop the closing root tag and leave an element that never closes properly.
        const std::size_t lastClose = body.rfind("</");
        // For "<a><b/></a>" this keeps "<a><b/>". A body without a closing tag is kept whole and
        // just gets the broken element appended.
        const std::string kept = lastClose == std::string::npos ? body : body.substr(0, lastClose);
        return kept + "<broken attr=\"1></wrong>";
    }
    }
    return body;
}

std::uint64_t bodySize(const ServiceReply& reply)
{
    // A stream takes precedence over body. streamLength is the part being sent, which may be less
    // than the whole content.
    return reply.stream ? reply.streamLength : reply.body.size();
}

// Hands the body bytes [offset, offset + length) to sink, from the block store when the
// reply streams object bytes.
bool readBody(const ServiceReply& reply, std::uint64_t offset, std::uint64_t length,
              const ServiceContent::Sink& sink)
{
    // Offsets count from the start of the reply, so streamOffset is added. The inner min keeps the
    // unsigned subtraction from wrapping: with streamLength 10, offset 8 and length 5 leave 2
    // bytes, and offset 12 leaves none.
    if (reply.stream)
        return reply.stream->read(
            reply.streamOffset + offset,
            std::min(length, reply.streamLength - std::min(offset, reply.streamLength)), sink);
    const std::string_view body = reply.body;
    // Nothing to send counts as success. The test also protects substr, which throws for a
    // position past the end.
    if (offset >= body.size()) return true;
    return sink(body.substr(offset, length));
}

// Gathers small pieces (short blocks, runs of zeros) into one write; large ones go out as
// they are, without a copy.
class PieceWriter
{
public:
    explicit PieceWriter(std::function<bool(std::string_view)> write) : m_write(std::move(write)) {}
    // False means that a write failed. Small pieces may still wait in the buffer after true, so
    // callers must finish with flush.
    bool add(std::string_view piece)
    {
        // Gathered bytes come before this piece in the body, so they have to go out first.
        if (piece.size() >= kGathered) return flush() && m_write(piece);
        m_buffer.append(piece);
        return m_buffer.size() < kGathered || flush();
    }
    bool flush()
    {
        if (m_buffer.empty()) return true;
        const bool written = m_write(m_buffer);
        m_buffer.clear();
        return written;
    }

private:
    static constexpr std::size_t kGathered = 256 * 1024;
    std::function<bool(std::string_view)> m_write;
    std::string m_buffer;
};

// Replies that HTTP defines as having no body. Bytes sent after such a head would be taken for the
// start of the next reply.
bool bodyless(int status, const std::string& method)
{
    return status == 204 || status == 304 || (status >= 100 && status < 200) || method == "HEAD";
}

} // namespace

ServiceConnection::ServiceConnection(boost::asio::ip::tcp::socket socket, Environment environment)
    : m_socket(std::move(socket)), m_environment(std::move(environment))
{
}

void ServiceConnection::drainAndClose()
{
    // Closing with unread request bytes would reset the connection before the client has
    // read the reply, so read what it still sends until it hangs up.
    boost::system::error_code error;
    // Ending the sending side tells the client that the reply is complete. The loop below discards
    // input until read_some reports end of file or another error.
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
    char sink[65536];
    while (!error)
        m_socket.read_some(boost::asio::buffer(sink), error);
}

bool ServiceConnection::writeAll(std::string_view bytes)
{
    boost::system::error_code error;
    // asio's write repeats partial sends until all bytes are handed over or an error occurs.
    boost::asio::write(m_socket, boost::asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
}

void ServiceConnection::run()
{
    // Outlives the single request, because a read may already fetch the beginning of the next one.
    boost::beast::flat_buffer buffer;
    while (true) {
        // A parser handles one message, so each round needs a new one, with its limits set before
        // anything is read.
        http::request_parser<http::string_body> parser;
        parser.body_limit(m_environment.bodyLimit);
        parser.header_limit(1024 * 1024);
        boost::system::error_code error;
        http::read_header(m_socket, buffer, parser, error);
        // The parser refuses an announced length over the limit while reading the header.
        if (error && error != http::error::body_limit) return;
        const auto& head = parser.get();
        if (!error) {
            // Such a client holds back its body until it gets this interim reply. An announced
            // length over the limit skips this branch and goes straight to the 413.
            if (boost::beast::iequals(head[http::field::expect], "100-continue"))
                if (!writeAll("HTTP/1.1 100 Continue\r\n\r\n")) return;
            http::read(m_socket, buffer, parser, error);
        }
        ServiceCall call;
        const auto& request = parser.get();
        call.method = std::string(request.method_string());
        call.target = std::string(request.target());
        for (const auto& field : request)
            call.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        // For "/a/b?x=1" the path is "/a/b" and the raw query "x=1". Without a question mark,
        // substr takes the whole target as the path.
        const std::size_t question = call.target.find('?');
        call.path = call.target.substr(0, question);
        const std::string rawQuery =
            question == std::string::npos ? std::string() : call.target.substr(question + 1);
        call.query = ServiceCodec::parseQuery(rawQuery);
        if (call.path.empty() || call.path[0] != '/') call.path = "/" + call.path;

        // Checked after the call is filled in, since writeReply logs its method, target and
        // headers. It also catches a body without an announced length that outgrows the limit
        // during the read. The connection is not reused, because the unread rest would be parsed
        // as a request.
        if (error == http::error::body_limit) {
            ServiceReply tooLarge;
            tooLarge.status = 413;
            tooLarge.body = "Request body too large";
            writeReply(call, tooLarge, std::nullopt, false);
            drainAndClose();
            return;
        }
        if (error) return;
        call.body = std::move(parser.get().body());

        std::optional<ServiceFault> fault;
        {
            // The inner scope releases the lock before the handler runs.
            auto guard = m_environment.store->lock();
            fault = m_environment.store->takeFault(call.method, call.path, rawQuery);
        }
        ServiceReply reply;
        // A fault with a status replaces the handler: the request has no effect and changed is not
        // called.
        if (fault && fault->status) {
            reply.status = *fault->status;
            reply.body = fault->body;
            if (!fault->body.empty()) reply.setHeader("Content-Type", fault->contentType);
        } else {
            reply = m_environment.handler->handle(call, fault ? &*fault : nullptr);
            // Reports a successful request that may have modified something; the callback is
            // optional.
            if (call.method != "GET" && call.method != "HEAD" && reply.status < 300 &&
                m_environment.changed)
                m_environment.changed();
        }
        if (!writeReply(call, std::move(reply), fault, request.keep_alive())) return;
        if (!request.keep_alive()) return;
    }
}

bool ServiceConnection::writeReply(const ServiceCall& call, ServiceReply reply,
                                   const std::optional<ServiceFault>& fault, bool keepAlive)
{
    // Body edits come before compression and the length calculation, so both work on the altered
    // bytes.
    if (fault && fault->damage != ServiceFault::BodyDamage::None) {
        // Damage works on bytes in hand; faults are for small test bodies.
        if (reply.stream) {
            reply.body = reply.stream->bytes(reply.streamOffset, reply.streamLength);
            reply.stream.reset();
        }
        reply.body = damaged(reply.body, fault->damage);
    }
    if (fault && !fault->insertBeforeEnd.empty() && !reply.stream) {
        // Puts the text before the last closing tag: "<b/>" inserted into "<a>1</a>" gives
        // "<a>1<b/></a>". Without such a tag the body stays as it is.
        const std::size_t end = reply.body.rfind("</");
        if (end != std::string::npos) reply.body.insert(end, fault->insertBeforeEnd);
    }
    if (fault) {
        // Works on the headers set so far. Date, Connection and a computed Content-Length are
        // added later and cannot be dropped this way.
        for (const std::string& dropped : fault->dropHeaders)
            std::erase_if(reply.headers, [&dropped](const auto& header) {
                return ServiceCodec::equalsIgnoringCase(header.first, dropped);
            });
    }
    ServiceHandler::compressIfAsked(call, reply);
    {
        // Logged before the delay and the dropped connection, so a request shows up even if the
        // client never gets its answer.
        auto guard = m_environment.store->lock();
        ServiceLoggedRequest entry;
        entry.method = call.method;
        entry.target = call.target;
        entry.headers = call.headers;
        entry.bodySize = call.body.size();
        if (call.body.size() <= kLoggedBodyLimit) entry.body = call.body;
        entry.status = reply.status;
        m_environment.store->logRequest(std::move(entry));
    }
    // The delay precedes the drop, so a fault with both waits first and then hangs up.
    if (fault && fault->delay.count() > 0 && !m_environment.pause(fault->delay)) return false;
    if (fault && fault->dropConnection) {
        boost::system::error_code ignored;
        m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        return false;
    }

    const bool noBody = bodyless(reply.status, call.method);
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers)
        hasLength = hasLength || ServiceCodec::equalsIgnoringCase(name, "Content-Length");
    // Computed before the body is cleared below, so a reply to HEAD announces the size that GET
    // would send. A length set by the handler is kept.
    if (!hasLength && reply.status != 204 && reply.status != 304 && reply.status >= 200)
        reply.headers.emplace_back("Content-Length", std::to_string(bodySize(reply)));
    if (noBody) {
        reply.body.clear();
        reply.stream.reset();
    }
    ServiceTime date;
    {
        // Tests move the clock from their own thread.
        auto guard = m_environment.store->lock();
        date = m_environment.store->now();
    }
    reply.headers.emplace_back("Date", ServiceCodec::httpDate(date));
    reply.headers.emplace_back("Connection", keepAlive ? "keep-alive" : "close");

    const ServiceFault::HeaderCase headerCase =
        fault ? fault->headerCase : ServiceFault::HeaderCase::AsIs;
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += recase(name, headerCase) + ": " + value + "\r\n";
    head += "\r\n";
    if (!writeAll(head)) return false;

    // Zero for replies without a body, which also rules out a cut.
    std::uint64_t length = bodySize(reply);
    bool cut = false;
    // The head already announced the full length, so the client can tell that the body ends early.
    if (fault && fault->closeAfterBodyBytes && *fault->closeAfterBodyBytes < length) {
        length = *fault->closeAfterBodyBytes;
        cut = true;
    }
    PieceWriter writer([this](std::string_view bytes) { return writeAll(bytes); });
    const auto add = [&writer](std::string_view piece) { return writer.add(piece); };
    if (fault && fault->chunkBytes > 0) {
        // Each chunk is flushed by itself, with a pause before all but the first. A length of 10
        // with chunkBytes 4 sends 4, 4 and 2 bytes.
        for (std::uint64_t offset = 0; offset < length; offset += fault->chunkBytes) {
            if (offset > 0 && !m_environment.pause(fault->chunkPause)) return false;
            const std::uint64_t chunk = std::min<std::uint64_t>(fault->chunkBytes, length - offset);
            if (!readBody(reply, offset, chunk, add) || !writer.flush()) return false;
        }
    } else if (!readBody(reply, 0, length, add) || !writer.flush())
        return false;
    // Shutting down and returning false keeps run from answering another request here, which the
    // client would read as the missing body bytes.
    if (cut) {
        boost::system::error_code ignored;
        m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        return false;
    }
    return true;
}
