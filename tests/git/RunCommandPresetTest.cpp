#include "TestSupport.h"

#include "git/RunCommandPreset.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace corvane;

namespace {

QStringList describe(const QList<RunCommandPreset> &presets)
{
    QStringList lines;
    for (const RunCommandPreset &p : presets)
        lines << p.name + " | " + p.command + " | " + p.detectedBy;
    return lines;
}

class RunCommandPresetTest : public test::CorvaneTest
{
};

} // namespace

TEST_F(RunCommandPresetTest, PresetsFollowTheMarkersInRuleOrder)
{
    struct Case {
        const char *title;
        QList<QPair<QString, QByteArray>> files; // a name ending in "/" is a folder
        QStringList expected;
    };
    const Case cases[] = {
        { "empty folder", {}, {} },
        { "npm scripts in fixed order",
          { { "package.json", R"({"scripts": {"test": "jest", "lint": "x", "dev": "vite"}})" } },
          { "npm run dev | npm run dev | package.json", "npm test | npm test | package.json" } },
        { "all npm scripts",
          { { "package.json", R"({"scripts": {"build": "b", "start": "s", "test": "t", "dev": "d"}})" } },
          { "npm run dev | npm run dev | package.json", "npm start | npm start | package.json",
            "npm run build | npm run build | package.json", "npm test | npm test | package.json" } },
        { "a script that is not a string spoils them all, later rules still run",
          { { "package.json", R"({"scripts": {"dev": "d", "test": 1}})" }, { "Makefile", "" } },
          { "make | make | Makefile", "make build | make build | Makefile",
            "make test | make test | Makefile" } },
        { "package.json that is not JSON",
          { { "package.json", "{nope" }, { "go.mod", "module x" } },
          { "go run . | go run . | go.mod", "go build | go build | go.mod",
            "go test | go test ./... | go.mod" } },
        { "package.json without scripts or not an object",
          { { "package.json", R"({"scripts": ["dev"]})" } },
          {} },
        { "requirements only", { { "requirements.txt", "" } }, { "pytest | pytest | requirements.txt" } },
        { "pyproject wins, main.py adds a run",
          { { "pyproject.toml", "" }, { "requirements.txt", "" }, { "main.py", "" } },
          { "python main.py | python main.py | pyproject.toml", "pytest | pytest | pyproject.toml" } },
        { "main.py alone", { { "main.py", "" } }, {} },
        { "cargo then make",
          { { "Makefile", "" }, { "Cargo.toml", "" } },
          { "cargo run | cargo run | Cargo.toml", "cargo build | cargo build | Cargo.toml",
            "cargo test | cargo test | Cargo.toml", "make | make | Makefile",
            "make build | make build | Makefile", "make test | make test | Makefile" } },
        { "a folder named Makefile counts",
          { { "Makefile/", "" } },
          { "make | make | Makefile", "make build | make build | Makefile",
            "make test | make test | Makefile" } },
        { "swift package",
          { { "Package.swift", "" } },
          { "swift run | swift run | Package.swift", "swift build | swift build | Package.swift",
            "swift test | swift test | Package.swift" } },
        { "Xcode projects give nothing here", { { "My App.xcodeproj/", "" } }, {} },
        { "markers in sub-folders are not looked at", { { "sub/", "" }, { "sub/Cargo.toml", "" } }, {} },
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString folder = tempPath(QStringLiteral("p%1").arg(n++));
        QDir().mkpath(folder);
        for (const auto &[name, content] : c.files) {
            if (name.endsWith('/')) {
                QDir().mkpath(folder + "/" + name);
                continue;
            }
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        EXPECT_EQ(describe(RunCommandPreset::detect(QUrl::fromLocalFile(folder))), c.expected) << c.title;
    }
}

TEST_F(RunCommandPresetTest, AMarkerThatIsAFifoOrADeviceIsNotRead)
{
    const QString fifoFolder = tempPath("fifo");
    QDir().mkpath(fifoFolder);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoFolder + "/package.json").constData(), 0600), 0);
    const QString zeroFolder = tempPath("zero");
    QDir().mkpath(zeroFolder);
    ASSERT_TRUE(QFile::link("/dev/zero", zeroFolder + "/package.json"));
    // Without a writer, reading the FIFO would wait forever; /dev/zero would never end.
    EXPECT_EQ(describe(RunCommandPreset::detect(QUrl::fromLocalFile(fifoFolder))), QStringList {});
    EXPECT_EQ(describe(RunCommandPreset::detect(QUrl::fromLocalFile(zeroFolder))), QStringList {});
}
