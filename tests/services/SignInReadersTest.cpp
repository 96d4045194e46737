#include "ServicesTestSupport.h"

#include "platform/Coro.h"
#include "platform/Log.h"
#include "services/ProfileService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

using namespace corvane;
using Status = ProfileService::AuthStatus;

namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// header.payload.signature with the given payload JSON.
QString jwt(const QByteArray &payloadJson)
{
    return base64Url(R"({"alg":"RS256"})") + "." + base64Url(payloadJson) + ".c2lnbmF0dXJl";
}

} // namespace

class SignInReadersTest : public test::ServicesTest
{
protected:
    std::optional<Status> fetch(std::optional<QString> folder, int timeoutMs = 10000)
    {
        return runBlocking(ProfileService::fetchAuthStatus(std::move(folder), timeoutMs), 20000);
    }

    void writeAuthJson(const QString &folder, const QByteArray &json)
    {
        writeFile(folder + "/auth.json", json);
    }
};

TEST_F(SignInReadersTest, ClaudeQueryGetsTheProfilesFolderAndOnlyItsOwnKey)
{
    // Echoes what it was given as the fields of its answer.
    installClaude(R"(printf '{"loggedIn":true,"email":"%s","orgName":"%s","subscriptionType":"%s|%s"}' )"
                  R"("$*" "${CLAUDE_CONFIG_DIR-unset}" "${ANTHROPIC_API_KEY-unset}" "$NO_COLOR")");
    qputenv("ANTHROPIC_API_KEY", "sk-test");

    ASSERT_EQ(ProfileService::findClaudeExecutable(), binPath() + "/claude");
    const auto forDefault = fetch(std::nullopt);
    ASSERT_TRUE(forDefault);
    EXPECT_TRUE(forDefault->loggedIn);
    EXPECT_EQ(forDefault->email, "auth status --json");
    EXPECT_EQ(forDefault->orgName, "unset");
    EXPECT_EQ(forDefault->subscriptionType, "sk-test|1");

    const auto forOther = fetch(QString("/profiles/work"));
    ASSERT_TRUE(forOther);
    EXPECT_EQ(forOther->orgName, "/profiles/work");
    EXPECT_EQ(forOther->subscriptionType, "unset|1");
}

TEST_F(SignInReadersTest, ClaudeAnswers)
{
    struct Case {
        const char *script;
        std::optional<bool> loggedIn; // none: no answer
        std::optional<QString> email;
    } cases[] = {
        { R"(echo '{"loggedIn":true}')", true, std::nullopt },
        { R"(echo '{"loggedIn":false,"email":"a@b.c"}')", false, QString("a@b.c") },
        { R"(echo '{"loggedIn":"true","email":7}')", false, std::nullopt },
        { R"(echo '{"loggedIn":true,"email":"x@y.z"}'; exit 1)", true, QString("x@y.z") },
        { R"(echo '[{"loggedIn":true}]')", std::nullopt, std::nullopt },
        { R"(echo 'Not logged in')", std::nullopt, std::nullopt },
        { R"(echo 'oops' >&2; exit 2)", std::nullopt, std::nullopt },
        // A prompt finds empty input and no terminal to open, so it cannot hold the query.
        { R"(read a; if read b </dev/tty; then echo '{"loggedIn":true}'; else echo "{\"loggedIn\":false,\"email\":\"[$a]\"}"; fi)",
          false, QString("[]") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        installClaude(c.script);
        const auto status = fetch(QString("/tmp/x"));
        ASSERT_EQ(status.has_value(), c.loggedIn.has_value());
        if (status) {
            EXPECT_EQ(status->loggedIn, *c.loggedIn);
            EXPECT_EQ(status->email, c.email);
            EXPECT_EQ(status->orgName, std::nullopt);
        }
    }
}

TEST_F(SignInReadersTest, MissingClaudeGivesNoAnswer)
{
    EXPECT_EQ(ProfileService::findClaudeExecutable(), std::nullopt);
    EXPECT_FALSE(fetch(std::nullopt));

    // The runtime's search also covers the usual install folders in the home folder.
    writeFile(homePath() + "/.local/bin/claude", "#!/bin/sh\necho '{\"loggedIn\":true}'\n");
    QFile::setPermissions(homePath() + "/.local/bin/claude", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(ProfileService::findClaudeExecutable(), homePath() + "/.local/bin/claude");
    const auto status = fetch(std::nullopt);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->loggedIn);
}

TEST_F(SignInReadersTest, HangingClaudeTimesOutAsNoAnswer)
{
    installClaude("echo '{\"loggedIn\":true}'; exec sleep 60");
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(fetch(std::nullopt, 300));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_TRUE(log.contains("did not answer"));
}

TEST_F(SignInReadersTest, CodexAuthFileVariants)
{
    const QString home = homePath() + "/.codex";
    struct Case {
        const char *what;
        QByteArray json; // empty: no file
        std::optional<bool> loggedIn;
        std::optional<QString> email;
        std::optional<QString> authMode;
    } cases[] = {
        { "no file", {}, std::nullopt, std::nullopt, std::nullopt },
        { "not json", "{oops", std::nullopt, std::nullopt, std::nullopt },
        { "not an object", "[1]", std::nullopt, std::nullopt, std::nullopt },
        { "api key, null tokens", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-1","tokens":null})", true,
          std::nullopt, QString("apikey") },
        { "empty key, no tokens", R"({"OPENAI_API_KEY":""})", false, std::nullopt, std::nullopt },
        { "null key, null tokens", R"({"OPENAI_API_KEY":null,"tokens":null})", false, std::nullopt,
          std::nullopt },
        { "token needing two =",
          R"({"auth_mode":"chatgpt","tokens":{"id_token":")" + jwt(R"({"email":"ab@c.de"})").toLatin1()
              + R"("}})",
          true, QString("ab@c.de"), QString("chatgpt") },
        { "token needing one =",
          R"({"tokens":{"id_token":")" + jwt(R"({"email":"abc@c.de"})").toLatin1() + R"("}})", true,
          QString("abc@c.de"), std::nullopt },
        { "token without e-mail", R"({"tokens":{"id_token":"a.bm90IGpzb24.c"}})", true, std::nullopt,
          std::nullopt },
        { "empty token falls back to the key", R"({"OPENAI_API_KEY":"k","tokens":{"id_token":""}})", true,
          std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(home + "/auth.json");
        if (!c.json.isEmpty())
            writeAuthJson(home, c.json);
        const auto status = ProfileService::codexAuthStatus(std::nullopt);
        ASSERT_EQ(status.has_value(), c.loggedIn.has_value());
        if (status) {
            EXPECT_EQ(status->loggedIn, *c.loggedIn);
            EXPECT_EQ(status->email, c.email);
            EXPECT_EQ(status->authMode, c.authMode);
        }
    }

    // An explicit home is read instead of ~/.codex.
    writeAuthJson(tempPath("other"), R"({"OPENAI_API_KEY":"k"})");
    EXPECT_TRUE(ProfileService::codexAuthStatus(tempPath("other"))->loggedIn);
}

TEST_F(SignInReadersTest, EmailFromIdToken)
{
    // Payload lengths chosen so that base64url needs two and one "=" of padding.
    EXPECT_EQ(base64Url(R"({"email":"ab@c.de"})").size() % 4, 2);
    EXPECT_EQ(base64Url(R"({"email":"abc@c.de"})").size() % 4, 3);
    EXPECT_EQ(ProfileService::emailFromIdToken(jwt(R"({"email":"ab@c.de"})")), "ab@c.de");
    EXPECT_EQ(ProfileService::emailFromIdToken(jwt(R"({"email":"abc@c.de"})")), "abc@c.de");
    // The URL alphabet's "-" and "_".
    for (const QByteArray &payload :
         { QByteArray(R"({"n":"~~~","email":"e@f.g"})"), QByteArray(R"({"n":"a???","email":"e@f.g"})") }) {
        ASSERT_TRUE(base64Url(payload).contains('-') || base64Url(payload).contains('_'));
        EXPECT_EQ(ProfileService::emailFromIdToken(jwt(payload)), "e@f.g");
    }
    // Empty parts are skipped before the payload is picked.
    EXPECT_EQ(ProfileService::emailFromIdToken("h.." + base64Url(R"({"email":"x@y.z"})") + ".sig"), "x@y.z");
    for (const QString &bad : { QString("onlyonepart"), jwt(R"({"email":7})"), jwt("[1]"),
                                QString("a.!!!!.c"), QString("a.A.c") }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(ProfileService::emailFromIdToken(bad), std::nullopt);
    }
}
