/*
 * Checks through a table of sample errors that a JSON body inside an error text is replaced by its
 * message, with the HTTP status added when one is given before or inside the body.
 */
#include "agent/ServiceErrorText.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ServiceErrorText, TheServicesMessageAndStatusInsteadOfItsBody)
{
    struct Case {
        const char *what;
        QString text;
        QString readable;
    };
    // Braces inside a message must not end the body early. The last three cases come back
    // unchanged: words without a body, a body without a message, and a brace that opens no valid
    // JSON.
    const Case cases[] = {
        { "claude",
          R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long"},"request_id":"req_1"})",
          "prompt is too long (HTTP 400)" },
        { "codex with its status",
          R"(unexpected status 429 Too Many Requests: {"error":{"message":"Rate limit reached","type":"rate_limit"}}, url: http://x/v1, request id: r1)",
          "Rate limit reached (HTTP 429)" },
        { "a body alone", R"({"error":{"message":"Your input exceeds the context window."}})",
          "Your input exceeds the context window." },
        { "a body with its status", R"({"status":503,"message":"overloaded"})", "overloaded (HTTP 503)" },
        { "an error given as text", R"(API Error: 401 {"error":"invalid x-api-key"})",
          "invalid x-api-key (HTTP 401)" },
        { "braces inside the message", R"(API Error: 400 {"error":{"message":"bad {json} here \"q\""}})",
          R"(bad {json} here "q" (HTTP 400))" },
        { "plain words", "Not logged in \u00b7 Please run /login", "Not logged in \u00b7 Please run /login" },
        { "a body without a message", R"(API Error: 500 {"error":{"type":"api_error"}})",
          R"(API Error: 500 {"error":{"type":"api_error"}})" },
        { "not JSON", "stream disconnected {before completion", "stream disconnected {before completion" },
    };
    // EXPECT, not ASSERT, so one failing case does not hide those after it; its name is printed
    // with the failure.
    for (const Case &c : cases)
        EXPECT_EQ(ServiceErrorText::readable(c.text), c.readable) << c.what;
}
