#pragma once

// A started service with two users, Ann and Bob, each with an "orvane" container, and a
// probe that talks to it as Ann unless told otherwise.

#include "HttpProbe.h"
#include "TestService.h"

#include <gtest/gtest.h>

class ServiceFixture : public ::testing::Test
{
protected:
    static constexpr const char* kAnn = "u-ann";
    static constexpr const char* kAnnToken = "tok-ann";
    static constexpr const char* kBob = "u-bob";
    static constexpr const char* kBobToken = "tok-bob";

    void SetUp() override
    {
        service.addUser(kAnn, kAnnToken, "Ann");
        service.addUser(kBob, kBobToken, "Bob");
        service.putContainer(kAnn, "orvane");
        service.putContainer(kBob, "orvane");
        ASSERT_TRUE(service.start());
    }

    // A request as the given user (Ann by default) on a path below url().
    HttpProbe::Reply call(const std::string& method, const std::string& path,
                          std::vector<std::pair<std::string, std::string>> headers = {},
                          const std::string& body = {}, const std::string& token = kAnnToken)
    {
        if (!token.empty()) headers.emplace_back("X-Auth-Token", token);
        return probe.send(method, service.url() + path, headers, body);
    }

    static std::string annPath(const std::string& rest = {}) { return "/v1/u-ann" + rest; }
    static std::string bobPath(const std::string& rest = {}) { return "/v1/u-bob" + rest; }

    TestService service;
    HttpProbe probe;
};
