/*
 * Checks that header names match in any case and that setting one again leaves a single field.
 */
#include "platform/http/HttpHeaders.h"

#include <gtest/gtest.h>

TEST(HttpHeaders, LookupIgnoresCaseAndSetReplacesInPlace)
{
    HttpHeaders headers;
    headers.set("ETag", "a");
    headers.set("Content-Length", "3");
    headers.append("etag", "dup");
    headers.set("etag", "b");

    // The last set() gave "ETag" the value "b" and dropped the appended "dup".
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers.fields()[0].first, "ETag"); // first spelling and position kept
    EXPECT_EQ(headers.value("ETAG"), "b");
    headers.remove("content-length");
    EXPECT_FALSE(headers.contains("Content-Length"));
    EXPECT_EQ(headers.value("missing"), std::nullopt);
}
