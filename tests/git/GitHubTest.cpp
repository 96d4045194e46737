#include "GitRepoFixture.h"

#include "git/GitHub.h"
#include "git/GitService.h"
#include "platform/Process.h"

using namespace corvane;
using corvane::test::GitRepoTest;

TEST(GitHubTest, OwnerAndRepositoryFromRemoteURLs)
{
    struct Case {
        const char *url;
        const char *owner;
        const char *repo;
    };
    const Case good[] = {
        { "git@github.com:acme/tools.git", "acme", "tools" },
        { "github.com:acme/tools", "acme", "tools" },
        { "https://github.com/acme/tools.git", "acme", "tools" },
        { "https://github.com/acme/tools", "acme", "tools" },
        { "https://github.com/acme/tools/tree/main", "acme", "tools" },
        { "https://user:secret@GitHub.com/acme/tools.git/", "acme", "tools" },
        { "ssh://git@github.com/acme/tools.git", "acme", "tools" },
        { "ssh://git@github.com:22/acme/tools.git", "acme", "tools" },
        { "git://github.com/acme/tools", "acme", "tools" },
        // Only a trailing ".git" goes.
        { "git@github.com:acme/site.git.mirror", "acme", "site.git.mirror" },
        { "https://github.com/acme/my.git.git", "acme", "my.git" },
        { "https://github.com/a-b_c.d/x_y-z.1", "a-b_c.d", "x_y-z.1" },
    };
    for (const Case &c : good) {
        SCOPED_TRACE(c.url);
        const GitHubRepository repository = GitHub::repositoryFromRemoteURL("origin", c.url);
        EXPECT_EQ(repository.owner, c.owner);
        EXPECT_EQ(repository.repo, c.repo);
    }

    const char *const notGitHub[] = {
        "https://gitlab.com/acme/tools.git",
        "https://github.com.evil.example/acme/tools",
        "https://evil.example/github.com/acme/tools",
        "git@evil.example:github.com/acme/tools",
        "https://notgithub.com/acme/tools",
        "file:///srv/github.com/acme/tools",
        "/srv/github.com:acme/tools",
        "",
    };
    for (const char *url : notGitHub) {
        SCOPED_TRACE(url);
        try {
            GitHub::repositoryFromRemoteURL("upstream", url);
            ADD_FAILURE() << "accepted";
        } catch (const GitError &error) {
            EXPECT_EQ(error.exitCode(), 1);
            EXPECT_EQ(error.message(), QStringLiteral("Remote 'upstream' is not a GitHub URL: ") + url);
        }
    }

    struct Bad {
        const char *url;
        const char *prefix;
    };
    const Bad unparsable[] = {
        { "git@github.com:acme", "Cannot parse GitHub owner/repo from SSH URL: " },
        { "git@github.com:acme/.git", "Cannot parse GitHub owner/repo from SSH URL: " },
        { "https://github.com/acme", "Cannot parse GitHub owner/repo from HTTPS URL: " },
        { "https://github.com/acme/..", "Cannot parse GitHub owner/repo from HTTPS URL: " },
        { "https://github.com/ac%20me/tools", "Cannot parse GitHub owner/repo from HTTPS URL: " },
        { "https://github.com/acme/to%3Fols", "Cannot parse GitHub owner/repo from HTTPS URL: " },
    };
    for (const Bad &c : unparsable) {
        SCOPED_TRACE(c.url);
        try {
            GitHub::repositoryFromRemoteURL("origin", c.url);
            ADD_FAILURE() << "accepted";
        } catch (const GitError &error) {
            EXPECT_EQ(error.exitCode(), 1);
            EXPECT_EQ(error.message(), QString::fromLatin1(c.prefix) + c.url);
        }
    }
}

TEST(GitHubTest, CredentialQueryAndAnswer)
{
    EXPECT_EQ(GitHub::credentialQuery(std::nullopt), "protocol=https\nhost=github.com\n\n");
    EXPECT_EQ(GitHub::credentialQuery(QString()), "protocol=https\nhost=github.com\n\n");
    EXPECT_EQ(GitHub::credentialQuery(QString("bob")), "protocol=https\nhost=github.com\nusername=bob\n\n");
    for (const QString &bad :
         { QString("bob\nhost=evil.example"), QString("bob\r"), QString(QLatin1String("b\0b", 3)) }) {
        try {
            GitHub::credentialQuery(bad);
            ADD_FAILURE() << "accepted";
        } catch (const GitError &error) {
            EXPECT_EQ(error.message(), GitHub::noCredentialsMessage);
        }
    }

    auto parsed = GitHub::parseCredentialAnswer("protocol=https\nhost=github.com\nusername=a\npassword=t1\n"
                                                "username=b\npassword=t2\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->username, "b");
    EXPECT_EQ(parsed->token, "t2");
    parsed = GitHub::parseCredentialAnswer("username=\npassword=tok\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->username, "");
    EXPECT_FALSE(GitHub::parseCredentialAnswer("username=a\n"));
    EXPECT_FALSE(GitHub::parseCredentialAnswer("username=a\npassword=\n"));
    EXPECT_FALSE(GitHub::parseCredentialAnswer("password=tok\n"));
    EXPECT_FALSE(GitHub::parseCredentialAnswer("username=a\npassword=tok with space\n"));
    EXPECT_FALSE(GitHub::parseCredentialAnswer("username=a\npassword=\xff\n"));
}

class GitHubCredentialsTest : public GitRepoTest
{
protected:
    QString storeFile() const { return tempPath("credentials"); }
    void useStore(const QByteArray &lines)
    {
        writeFile(tempPath(), "credentials", lines);
        git(tempPath(), { "config", "--global", "credential.helper", "store --file=" + storeFile() });
    }
};

TEST_F(GitHubCredentialsTest, TokenComesFromTheCredentialStore)
{
    const QString repo = makeRepo("r");
    useStore("https://alice:tok-alice@github.com\nhttps://bob:tok-bob@github.com\nhttps://"
             "eve:tok-eve@gitlab.com\n");
    GitService service(QUrl::fromLocalFile(repo));
    GitHubCredentials credentials = await(service.gitHubToken());
    EXPECT_EQ(credentials.username, "alice");
    EXPECT_EQ(credentials.token, "tok-alice");
    credentials = await(service.gitHubToken(QString("bob")));
    EXPECT_EQ(credentials.username, "bob");
    EXPECT_EQ(credentials.token, "tok-bob");
    credentials = await(service.gitHubToken(QString()));
    EXPECT_EQ(credentials.username, "alice");
    EXPECT_TRUE(await(GitService::probeGitHubCredentials(QUrl::fromLocalFile(repo))));

    // A name the store does not know: git would have to prompt, which is off.
    const GitError error = expectFailure<GitError>(service.gitHubToken(QString("carol")));
    EXPECT_EQ(error.exitCode(), 128);
    EXPECT_EQ(error.message(), GitHub::noCredentialsMessage);
}

TEST_F(GitHubCredentialsTest, TheQueryNamesThePreferredUserOnlyWhenGiven)
{
    const QString repo = makeRepo("r");
    const QString seen = tempPath("seen");
    writeFile(tempPath(), "helper.sh",
              ("#!/bin/sh\ncat >> '" + seen + "'\necho ---- >> '" + seen
               + "'\n"
                 "printf 'username=u\\npassword=p\\n'\n")
                  .toUtf8());
    QFile::setPermissions(tempPath("helper.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    git(tempPath(), { "config", "--global", "credential.helper", tempPath("helper.sh") });
    GitService service(QUrl::fromLocalFile(repo));
    await(service.gitHubToken(QString("bob")));
    await(service.gitHubToken(QString()));
    QFile file(seen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              "protocol=https\nhost=github.com\nusername=bob\n----\n"
              "protocol=https\nhost=github.com\n----\n");
}

TEST_F(GitHubCredentialsTest, NoStoredCredentialIsAClearState)
{
    const QString repo = makeRepo("r");
    GitService service(QUrl::fromLocalFile(repo));
    const GitError error = expectFailure<GitError>(service.gitHubToken());
    EXPECT_EQ(error.exitCode(), 128);
    EXPECT_EQ(
        error.errorDescription(),
        "No GitHub credentials found. Add a GitHub account in Settings\u2026 \u2192 Source Control \u2192 "
        "Add Account..., or store a GitHub token with a git credential helper, for example by running 'gh "
        "auth login' and then 'gh auth setup-git'.");
    EXPECT_FALSE(await(GitService::probeGitHubCredentials(QUrl::fromLocalFile(repo))));
    EXPECT_FALSE(await(GitService::probeGitHubCredentials(QUrl::fromLocalFile(tempPath("missing")))));
    expectFailure<ProcessError>(GitService(QUrl::fromLocalFile(tempPath("missing"))).gitHubToken());
}

TEST_F(GitHubCredentialsTest, RepositoryOfARealRemote)
{
    const QString repo = makeRepo("r");
    GitService service(QUrl::fromLocalFile(repo));
    const GitError missing = expectFailure<GitError>(service.gitHubRepository("origin"));
    EXPECT_EQ(missing.exitCode(), 2);
    EXPECT_EQ(missing.message(), "error: No such remote 'origin'");
    git(repo, { "remote", "add", "origin", "git@github.com:acme/tools.git" });
    EXPECT_EQ(await(service.gitHubRepository("origin")), (GitHubRepository { "acme", "tools" }));
    git(repo, { "remote", "add", "lab", "https://gitlab.com/acme/tools.git" });
    EXPECT_EQ(expectFailure<GitError>(service.gitHubRepository("lab")).message(),
              "Remote 'lab' is not a GitHub URL: https://gitlab.com/acme/tools.git");
}
