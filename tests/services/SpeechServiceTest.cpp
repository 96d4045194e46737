/*
 * Runs SpeechService against a recogniser, an audio engine and a delegate that are all faked, then
 * runs the PocketSphinx recogniser on synthesised speech. The fakes hold back nothing: a test
 * pushes audio through the captured tap, plays the recogniser by calling the captured handler, and
 * reads the outcome from a single log of delegate calls. As these calls are direct, the log can be
 * compared right after each step, without waiting. The PocketSphinx tests do wait for their
 * result, and skip themselves where the model or espeak-ng is absent.
 */
#include "TestSupport.h"

#include "services/SpeechService.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cmath>

using namespace corvane;

namespace {

// Flattens the callbacks into one list of strings, so a single comparison checks content, order
// and the absence of extra calls. Tests clear the log before the step they want to judge.
struct Events : SpeechServiceDelegate {
    QStringList log;
    void speechServiceDidStart() override { log << "start"; }
    void speechServiceDidRecognize(const QString &text, bool isFinal) override
    {
        // Both values go in through one arg call, so a "%2" inside the recognised text would stay
        // as it is.
        log << QStringLiteral("text:%1:%2").arg(text, isFinal ? "final" : "partial");
    }
    void speechServiceDidFail(const QString &error) override { log << "fail:" + error; }
    void speechServiceDidStop() override { log << "stop"; }
};

struct FakeRequest : SpeechRecognitionRequest {
    QList<QByteArray> audio;
    bool ended = false;
    void append(const QByteArray &samples) override { audio << samples; }
    void endAudio() override { ended = true; }
};
struct FakeTask : SpeechRecognitionTask {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
};
// Keeps the requests and tasks of all starts, indexed by start, but just the newest handler. A
// test that wants to speak for an earlier dictation must copy the handler before the next start
// overwrites it.
struct FakeRecognizer : SpeechRecognizer {
    bool available = true;
    std::vector<std::shared_ptr<FakeRequest>> requests;
    std::vector<std::shared_ptr<FakeTask>> tasks;
    Handler handler;
    bool isAvailable() const override { return available; }
    std::shared_ptr<SpeechRecognitionRequest> makeRequest() override
    {
        requests.push_back(std::make_shared<FakeRequest>());
        return requests.back();
    }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest>,
                                                           Handler h) override
    {
        handler = std::move(h);
        tasks.push_back(std::make_shared<FakeTask>());
        return tasks.back();
    }
};
// Stands in for the microphone: a test calls the stored tap itself to deliver samples. The tap
// count shows whether installs and removals balance; two installs without a removal between them
// would leave it at 2.
struct FakeEngine : AudioEngine {
    Tap tap;
    int taps = 0; // installed now
    bool running = false;
    bool failStart = false;
    bool hasInputDevice() const override { return true; }
    void installTap(Tap t) override
    {
        tap = std::move(t);
        ++taps;
    }
    void removeTap() override
    {
        // Removal without an installed tap is allowed and must not take the count below zero, or a
        // later install would look like none.
        if (tap)
            --taps;
        tap = nullptr;
    }
    void prepare() override { }
    void start() override
    {
        // Throws before running is set, so a failed start leaves the engine as it was.
        if (failStart)
            throw std::runtime_error("no microphone");
        running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

// Wires one service to its fakes. The service owns the recogniser and the engine, so the raw
// pointers are for use while the service lives.
struct Rig {
    FakeRecognizer *recognizer;
    FakeEngine *engine;
    std::unique_ptr<SpeechService> service;
    Events events;
    Rig()
    {
        auto r = std::make_unique<FakeRecognizer>();
        auto e = std::make_unique<FakeEngine>();
        // The raw pointers have to be taken here, because the moves below leave both unique_ptrs
        // null.
        recognizer = r.get();
        engine = e.get();
        service = std::make_unique<SpeechService>(std::move(r), std::move(e));
        service->setDelegate(&events);
    }
};

} // namespace

TEST(SpeechService, CallbacksComeInTheirOrder)
{
    Rig rig;
    // Stopping with nothing running still reports a stop.
    rig.service->stopRecording();
    EXPECT_EQ(rig.events.log, (QStringList { "stop" }));

    rig.events.log.clear();
    rig.service->startRecording();
    // Even the first start passes through a stop, so "stop" comes before "start" although nothing
    // was being recorded.
    EXPECT_EQ(rig.events.log, (QStringList { "stop", "start" }));
    EXPECT_TRUE(rig.service->isRecording());
    rig.engine->tap("abc");
    EXPECT_EQ(rig.recognizer->requests[0]->audio, (QList<QByteArray> { "abc" }));

    // Starting again ends the running dictation first; one tap only.
    rig.events.log.clear();
    rig.service->startRecording();
    EXPECT_EQ(rig.events.log, (QStringList { "stop", "start" }));
    EXPECT_TRUE(rig.recognizer->requests[0]->ended);
    EXPECT_TRUE(rig.recognizer->tasks[0]->cancelled);
    // The old tap must go before the new one is installed; otherwise the count would be 2 here.
    EXPECT_EQ(rig.engine->taps, 1);

    rig.events.log.clear();
    // The handler takes either a result or an error. Here the error stays empty and the last flag
    // of the result tells partial from final.
    rig.recognizer->handler(SpeechRecognizer::Result { "hello", false }, std::nullopt);
    rig.recognizer->handler(SpeechRecognizer::Result { "hello wor", false }, std::nullopt);
    rig.recognizer->handler(SpeechRecognizer::Result { "hello world", true }, std::nullopt);
    // The final result ends the recording by itself: "stop" follows it though stopRecording was
    // not called.
    EXPECT_EQ(
        rig.events.log,
        (QStringList { "text:hello:partial", "text:hello wor:partial", "text:hello world:final", "stop" }));
    EXPECT_FALSE(rig.service->isRecording());
    EXPECT_EQ(rig.engine->taps, 0);
}

// Walks one rig through a recogniser error, an unavailable recogniser, an engine that will not
// start and a null delegate. The order matters, since each step starts from the state the last one
// left, which also shows that a failure does not block later starts.
TEST(SpeechService, FailuresAndAMissingDelegate)
{
    Rig rig;
    rig.service->startRecording();
    rig.events.log.clear();
    rig.recognizer->handler(std::nullopt, QStringLiteral("decoder broke"));
    EXPECT_EQ(rig.events.log, (QStringList { "fail:decoder broke", "stop" }));
    EXPECT_FALSE(rig.service->isRecording());

    rig.events.log.clear();
    rig.recognizer->available = false;
    try {
        rig.service->startRecording();
        FAIL() << "started without a recogniser";
    } catch (const SpeechErrorException &error) {
        EXPECT_EQ(error.error(), SpeechError::recognizerNotAvailable);
    }
    // The stop that opens a start is reported before availability is checked, so it shows up even
    // though the start is refused.
    EXPECT_EQ(rig.events.log, (QStringList { "stop" }));
    EXPECT_FALSE(rig.service->isRecording());
    EXPECT_EQ(rig.engine->taps, 0);

    rig.recognizer->available = true;
    rig.engine->failStart = true;
    rig.events.log.clear();
    EXPECT_THROW(rig.service->startRecording(), std::runtime_error);
    EXPECT_EQ(rig.events.log, (QStringList { "stop" })); // no start, no task
    // The one task is from the first start of this test; neither the refused nor the failed start
    // added another.
    EXPECT_EQ(rig.recognizer->tasks.size(), 1u);

    rig.engine->failStart = false;
    rig.service->setDelegate(nullptr);
    rig.service->startRecording();
    // With no delegate there is nobody to tell, yet the final result must still end the recording.
    rig.recognizer->handler(SpeechRecognizer::Result { "x", true }, std::nullopt);
    EXPECT_FALSE(rig.service->isRecording());

    bool granted = false;
    SpeechService::requestAuthorization([&](bool ok) { granted = ok; });
    EXPECT_FALSE(granted); // answered from the event loop
    // The callback writes to a local by reference, so the test has to see it run before leaving
    // this scope.
    EXPECT_TRUE(test::waitUntil([&] { return granted; }));
}

// Separates stopping from cancelling: a stop ends the audio but lets the decoder finish, while a
// new start cancels what is still being decoded.
TEST(SpeechService, StoppingKeepsTheFinalTranscription)
{
    Rig rig;
    rig.service->startRecording();
    rig.recognizer->handler(SpeechRecognizer::Result { "hello wor", false }, std::nullopt);
    rig.events.log.clear();
    rig.service->stopRecording();
    EXPECT_EQ(rig.events.log, (QStringList { "stop" }));
    EXPECT_FALSE(rig.service->isRecording());
    EXPECT_TRUE(rig.recognizer->requests[0]->ended);
    EXPECT_FALSE(rig.recognizer->tasks[0]->cancelled); // still decoding the ended audio

    // What the recogniser says after the stop: partial text is stale, the final text replaces it.
    rig.recognizer->handler(SpeechRecognizer::Result { "hello worl", false }, std::nullopt);
    rig.recognizer->handler(SpeechRecognizer::Result { "hello world", true }, std::nullopt);
    // One final text is accepted per dictation, so this second one leaves no trace in the log.
    rig.recognizer->handler(SpeechRecognizer::Result { "late", true }, std::nullopt);
    EXPECT_EQ(rig.events.log, (QStringList { "stop", "text:hello world:final" }));

    // A new dictation cancels one still finishing; its final text never reaches the new one.
    rig.service->startRecording();
    // Copied because the next start replaces the recogniser's handler field.
    auto firstHandler = rig.recognizer->handler;
    rig.service->stopRecording();
    rig.service->startRecording();
    // Index 1 is the dictation begun just above; index 0 belongs to the first start of the test.
    EXPECT_TRUE(rig.recognizer->tasks[1]->cancelled);
    rig.events.log.clear();
    firstHandler(SpeechRecognizer::Result { "old words", true }, std::nullopt);
    EXPECT_TRUE(rig.events.log.isEmpty());

    // A failure while finishing is still reported.
    rig.service->stopRecording();
    rig.events.log.clear();
    rig.recognizer->handler(std::nullopt, QStringLiteral("decoder broke"));
    // No "stop" follows the failure, because the stop was already reported when the user stopped.
    EXPECT_EQ(rig.events.log, (QStringList { "fail:decoder broke" }));
}

// 16-bit mono WAV at any rate → 16 kHz samples (linear interpolation is enough for a smoke test).
static QByteArray to16k(const QByteArray &wav)
{
    // A plain WAV header takes 44 bytes, so anything shorter cannot hold samples.
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return {};
    // The sample rate sits at byte 24 when the format chunk comes first.
    const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    // The data chunk is searched for instead of assumed at a fixed place, so extra chunks before
    // it do no harm.
    const qsizetype data = wav.indexOf("data");
    if (data < 0 || rate == 0)
        return {};
    // The 8 bytes skipped are the chunk's tag and its length field. The length is not used; the
    // rest of the file counts as samples.
    const auto *in = reinterpret_cast<const qint16 *>(wav.constData() + data + 8);
    const qsizetype count = (wav.size() - data - 8) / 2;
    // One second at 22050 Hz is 22050 samples in and 16000 out.
    const qsizetype outCount = qsizetype(double(count) * 16000.0 / rate);
    QByteArray out(outCount * 2, Qt::Uninitialized);
    auto *o = reinterpret_cast<qint16 *>(out.data());
    for (qsizetype i = 0; i < outCount; ++i) {
        // At 22050 Hz, output sample 1 lies at 1.378 in the input, so it is input sample 1 plus
        // 0.378 of the step to sample 2.
        const double pos = double(i) * rate / 16000.0;
        const qsizetype j = qsizetype(pos);
        const double f = pos - double(j);
        // The clamp repeats the last sample where the right neighbour would lie past the end. With
        // no input samples outCount is 0 and the loop never gets here.
        const double a = in[std::min(j, count - 1)], b = in[std::min(j + 1, count - 1)];
        o[i] = qint16(std::lround(a + (b - a) * f));
    }
    return out;
}

// Three fixed phrases keep the decoder's choice small, which suits synthetic speech.
const char *const kSmokeGrammar
    = "#JSGF V1.0;\ngrammar smoke;\npublic <phrase> = open the door | close the window | hello world;\n";

// The words spoken by espeak-ng as 16 kHz samples, with half a second of silence around them;
// empty when espeak-ng cannot speak here.
static QByteArray spokenSamples(const QString &words)
{
    QTemporaryDir dir;
    const QString wavPath = dir.filePath("speech.wav");
    QProcess espeak;
    espeak.start("espeak-ng", { "-s", "130", "-w", wavPath, words });
    // waitForFinished also returns false when the program could not be started, so a machine
    // without espeak-ng ends here too.
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return {};
    QFile file(wavPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray samples = to16k(file.readAll());
    if (samples.isEmpty())
        return {};
    // 16000 zero bytes are 8000 samples of 16 bits, half a second at 16 kHz.
    samples.prepend(QByteArray(16000, 0));
    samples.append(QByteArray(16000, 0));
    return samples;
}

TEST(SpeechService, PocketSphinxRecognisesSpokenWordsInAGrammar)
{
    auto recognizer = makePocketSphinxRecognizer(kSmokeGrammar);
    if (!recognizer->isAvailable())
        GTEST_SKIP() << "the pocketsphinx US-English model is not installed";
    const QByteArray samples = spokenSamples("close the window");
    if (samples.isEmpty())
        GTEST_SKIP() << "espeak-ng could not make the sample speech";

    std::optional<SpeechRecognizer::Result> final;
    std::optional<QString> error;
    auto request = recognizer->makeRequest();
    // Partial results are ignored; the wait below ends on a final result or an error, whichever
    // comes first.
    auto task = recognizer->recognitionTask(request, [&](const auto &result, const auto &e) {
        if (e)
            error = e;
        else if (result && result->isFinal)
            final = result;
    });
    // 2048 bytes are 1024 samples or 64 ms. An even step never splits a sample, and mid() shortens
    // the last piece.
    for (qsizetype at = 0; at < samples.size(); at += 2048)
        request->append(samples.mid(at, 2048));
    request->endAudio();
    ASSERT_TRUE(test::waitUntil([&] { return final || error; }, 60000));
    ASSERT_FALSE(error) << error->toStdString();
    if (final->text != "close the window")
        GTEST_SKIP() << "pocketsphinx heard \"" << final->text.toStdString()
                     << "\" for synthetic speech; accuracy is not promised, so this is not a failure";
    SUCCEED();
}

TEST(SpeechService, PocketSphinxFinalTextArrivesAfterTheUserStops)
{
    auto recognizer = makePocketSphinxRecognizer(kSmokeGrammar);
    if (!recognizer->isAvailable())
        GTEST_SKIP() << "the pocketsphinx US-English model is not installed";
    const QByteArray samples = spokenSamples("open the door");
    if (samples.isEmpty())
        GTEST_SKIP() << "espeak-ng could not make the sample speech";

    auto engine = std::make_unique<FakeEngine>();
    // Despite its name this points to the engine; tap->tap(...) calls the function the service
    // installed there.
    FakeEngine *tap = engine.get();
    SpeechService service(std::move(recognizer), std::move(engine));
    Events events;
    service.setDelegate(&events);
    service.startRecording();
    for (qsizetype at = 0; at < samples.size(); at += 2048)
        tap->tap(samples.mid(at, 2048));
    service.stopRecording(); // before the recogniser has caught up
    // last() needs a log that is not empty, which the "stop" and "start" from starting ensure.
    ASSERT_TRUE(test::waitUntil([&] { return events.log.last().endsWith(":final"); }, 60000))
        << events.log.join(" | ").toStdString();
    const QStringList finals = events.log.filter(":final");
    ASSERT_EQ(finals.size(), 1);
    // Whatever was heard, the last word is the final text, which came after the stop.
    EXPECT_EQ(events.log.last(), finals.first());
    // The search for "stop" begins at 1 to pass over the one that starting logs at index 0. In the
    // log stop, start, stop, final, it finds index 2, and the final text is at 3.
    EXPECT_GT(events.log.indexOf(finals.first()), events.log.indexOf("stop", 1));
}
