#pragma once

// One client connection of the loopback service: reads requests with Boost.Beast (keep-alive,
// "Expect: 100-continue", a body limit), lets the handler answer, and writes the reply by
// hand so that fault hooks can delay it, slow it down, cut it off or damage it.

#include "ServiceHandler.h"
#include "ServiceStore.h"

#include <chrono>
#include <functional>

#include <boost/asio/ip/tcp.hpp>

class ServiceConnection
{
public:
    struct Environment
    {
        ServiceStore* store = nullptr;
        ServiceHandler* handler = nullptr;
        std::size_t bodyLimit = 0;
        // Waits for the given time; false when the service is stopping.
        std::function<bool(std::chrono::milliseconds)> pause;
        // Called after a request that may have changed the store.
        std::function<void()> changed;
    };

    ServiceConnection(boost::asio::ip::tcp::socket socket, Environment environment);

    void run();

private:
    bool writeReply(const ServiceCall& call, ServiceReply reply,
                    const std::optional<ServiceFault>& fault, bool keepAlive);
    bool writeAll(std::string_view bytes);
    void drainAndClose();

    boost::asio::ip::tcp::socket m_socket;
    Environment m_environment;
};
