/*
 * Reads members of one parsed JSON object through the json helpers and checks that a value of the
 * wrong type, a null or a missing member gives nullopt or the caller's fallback, not a converted
 * value.
 */
#include "TestSupport.h"

#include "agent/JsonFields.h"

#include <QJsonDocument>

using namespace corvane;

namespace {

// A member of another type reads as absent; whole numbers only for integers.
TEST(JsonFields, TypedReadsTreatOtherTypesAsAbsent)
{
    const QJsonObject object
        = QJsonDocument::fromJson(R"({"s":"text","n":2.5,"i":7,"big":3000000000,"b":true,"null":null})")
              .object();
    EXPECT_EQ(json::optionalString(object, QLatin1String("s")), QString("text"));
    EXPECT_EQ(json::optionalString(object, QLatin1String("n")), std::nullopt);
    EXPECT_EQ(json::optionalString(object, QLatin1String("null")), std::nullopt);
    EXPECT_EQ(json::stringOr(object, QLatin1String("b"), "fallback"), QString("fallback"));
    EXPECT_EQ(json::stringOr(object, QLatin1String("missing")), QString());
    EXPECT_DOUBLE_EQ(json::numberOr(object, QLatin1String("n")), 2.5);
    EXPECT_DOUBLE_EQ(json::numberOr(object, QLatin1String("s"), -1), -1);
    EXPECT_EQ(json::integer(object, QLatin1String("i")), 7);
    EXPECT_EQ(json::integer(object, QLatin1String("n")), std::nullopt);
    // 3000000000 is a whole number but lies above 2147483647, the largest 32-bit int, so it reads
    // as absent instead of wrapping round.
    EXPECT_EQ(json::integer(object, QLatin1String("big")), std::nullopt);
    EXPECT_EQ(json::integer(object, QLatin1String("s")), std::nullopt);
}

} // namespace
