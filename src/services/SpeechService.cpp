/*
 * Turns captured audio into text and reports it to a delegate. Starting installs a tap that
 * appends samples to a session; the session posts them to its own executor, where a decoder calls
 * functions resolved from a lazily opened module, and results return through the main thread to
 * handle(). Stopping either cancels the task or parks it until its final result arrives. A
 * generation number ties each result to its dictation, and a shared flag silences cancelled work
 * that is still queued.
 */
#include "services/SpeechService.h"

#include "platform/SerialExecutor.h"

#include "platform/LazyModule.h"

#include <QFileInfo>
#include <QIODevice>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace corvane {

SpeechService::SpeechService(std::unique_ptr<SpeechRecognizer> recognizer,
                             std::unique_ptr<AudioEngine> engine, QObject *parent)
    : QObject(parent)
    , m_recognizer(recognizer ? std::move(recognizer) : makePocketSphinxRecognizer())
    , m_engine(engine ? std::move(engine) : makeQtAudioEngine())
{
}

// Cancels the tasks directly instead of calling stop(), so no delegate call is made during
// destruction.
SpeechService::~SpeechService()
{
    if (m_task)
        m_task->cancel();
    if (m_finishingTask)
        m_finishingTask->cancel();
}

// Queued, so the completion runs from the event loop after this call has returned, even when the
// caller is on the main thread.
void SpeechService::requestAuthorization(std::function<void(bool)> completion)
{
    QMetaObject::invokeMethod(
        qApp, [completion = std::move(completion)] { completion(true); }, Qt::QueuedConnection);
}

bool SpeechService::available() const
{
    return m_recognizer && m_recognizer->isAvailable() && m_engine->hasInputDevice();
}

// Tests the same conditions as available(), so the list is empty when that is true; the two must
// be changed together.
QStringList SpeechService::missingParts() const
{
    QStringList missing;
    if (!m_engine->hasInputDevice())
        missing << tr("an audio input device");
    if (!m_recognizer || !m_recognizer->isAvailable())
        missing << tr("the offline speech model");
    return missing;
}

bool SpeechService::isRecording() const
{
    return m_engine->isRunning();
}

void SpeechService::startRecording()
{
    // An earlier dictation still finishing must not write into this one.
    if (m_finishingTask) {
        m_finishingTask->cancel();
        m_finishingTask.reset();
    }
    // Comes before the availability check, so a running dictation ends even when the new one can't
    // start. The delegate gets speechServiceDidStop here even if nothing was running.
    stop(false);
    if (!m_recognizer || !m_recognizer->isAvailable())
        throw SpeechErrorException(SpeechError::recognizerNotAvailable);
    m_request = m_recognizer->makeRequest();
    // The tap feeds the request that was current when it was installed; a later one never sees
    // an older dictation's audio.
    std::weak_ptr<SpeechRecognitionRequest> request = m_request;
    m_engine->installTap([request](const QByteArray &samples) {
        if (auto r = request.lock())
            r->append(samples);
    });
    m_engine->prepare();
    m_engine->start();
    // A result may arrive after the service is gone; the QPointer is null by then and the result
    // is dropped.
    QPointer<SpeechService> self(this);
    // From here on handle() ignores earlier dictations: a result tagged 1 that arrives once the
    // counter is 2 is dropped.
    const quint64 generation = ++m_generation;
    m_task
        = m_recognizer->recognitionTask(m_request, [self, generation](const auto &result, const auto &error) {
              if (self)
                  self->handle(generation, result, error);
          });
    if (m_delegate)
        m_delegate->speechServiceDidStart();
}

void SpeechService::handle(quint64 generation, const std::optional<SpeechRecognizer::Result> &result,
                           const std::optional<QString> &error)
{
    if (generation != m_generation)
        return;
    if (m_finishingTask) {
        // Stopped by the user: only the recogniser's last word counts, and it replaces the last
        // partial text.
        if (error) {
            // Cleared before the delegate is told, so a delegate that starts a new dictation from
            // the callback finds no finishing task.
            m_finishingTask.reset();
            if (m_delegate)
                m_delegate->speechServiceDidFail(*error);
        } else if (result && result->isFinal) {
            m_finishingTask.reset();
            if (m_delegate)
                m_delegate->speechServiceDidRecognize(result->text, true);
        }
        return;
    }
    // Neither running nor finishing: a late result of a dictation that has already ended.
    if (!m_task)
        return;
    if (error) {
        // The delegate hears of the failure first and of the stop second. For a finishing task the
        // stop was already reported by stopRecording().
        if (m_delegate)
            m_delegate->speechServiceDidFail(*error);
        stop(false);
    } else if (result) {
        if (m_delegate)
            m_delegate->speechServiceDidRecognize(result->text, result->isFinal);
        if (result->isFinal)
            stop(false);
    }
}

void SpeechService::stopRecording()
{
    stop(true);
}

// Capture ends and the tap goes before endAudio(), so the recogniser gets the end mark after the
// last samples. The delegate is told in every case, even when there was nothing to stop.
void SpeechService::stop(bool awaitFinal)
{
    m_engine->stop();
    m_engine->removeTap();
    // Noted before the request is released, because a task is kept for its final result only if
    // its audio was ended here.
    const bool audioEnded = m_request != nullptr;
    if (m_request) {
        m_request->endAudio();
        m_request.reset();
    }
    if (m_task) {
        // The recogniser still decodes what it was given; its final result arrives later.
        if (awaitFinal && audioEnded)
            m_finishingTask = std::move(m_task);
        else
            m_task->cancel();
        m_task.reset();
    }
    if (m_delegate)
        m_delegate->speechServiceDidStop();
}

// --- pocketsphinx -------------------------------------------------------------------------------

namespace {

const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

// pocketsphinx and Qt Multimedia live in a module opened with the first dictation (see
// modules/speech): the functions it exports.
struct SpeechModule {
    using Open = void *(*)(const QByteArray &hmm, const QByteArray &dict, const QByteArray &lm,
                           const QByteArray &jsgf);
    using Process = void (*)(void *utterance, const QByteArray &samples, QString &hypothesis);
    using Finish = void (*)(void *utterance, QString &hypothesis);
    using Close = void (*)(void *utterance);
    using MakeAudioEngine = AudioEngine *(*)();
    Open open = nullptr;
    Process process = nullptr;
    Finish finish = nullptr;
    Close close = nullptr;
    MakeAudioEngine makeAudioEngine = nullptr;

    // The audio engine function is left out on purpose of this test: decoding and capture can be
    // present or absent separately.
    bool decodes() const { return open && process && finish && close; }

    static const SpeechModule &shared()
    {
        // Resolved once, on first use; C++ makes this initialisation thread-safe, which matters
        // because the decoder's jobs use it too. A failed lookup is not repeated later.
        static const SpeechModule module = [] {
            const QString name = QStringLiteral("corvane_speech");
            SpeechModule m;
            // The casts are unchecked, so the aliases above must match the exported functions
            // exactly.
            m.open = reinterpret_cast<Open>(LazyModule::resolve(name, "corvaneSphinxOpen"));
            m.process = reinterpret_cast<Process>(LazyModule::resolve(name, "corvaneSphinxProcess"));
            m.finish = reinterpret_cast<Finish>(LazyModule::resolve(name, "corvaneSphinxFinish"));
            m.close = reinterpret_cast<Close>(LazyModule::resolve(name, "corvaneSphinxClose"));
            m.makeAudioEngine
                = reinterpret_cast<MakeAudioEngine>(LazyModule::resolve(name, "corvaneMakeAudioEngine"));
            return m;
        }();
        return module;
    }
};

// The decoder of one dictation; its jobs hold it, so it may go on whichever thread lets it go last.
struct SphinxDecoder {
    explicit SphinxDecoder(QString grammar)
        : grammar(std::move(grammar))
    {
    }
    ~SphinxDecoder()
    {
        if (utterance)
            SpeechModule::shared().close(utterance);
    }

    // Opens the model on the first job rather than in the constructor, which keeps the loading off
    // the main thread. A failure is remembered, so the error is delivered once and later jobs
    // return false at once.
    bool ensure()
    {
        if (utterance || failed)
            return utterance != nullptr;
        const SpeechModule &module = SpeechModule::shared();
        if (module.decodes()) {
            utterance = module.open((kModelFolder + "/en-us").toLocal8Bit(),
                                    (kModelFolder + "/cmudict-en-us.dict").toLocal8Bit(),
                                    (kModelFolder + "/en-us.lm.bin").toLocal8Bit(), grammar.toUtf8());
        }
        if (!utterance) {
            failed = true;
            deliver(std::nullopt, QStringLiteral("The speech model could not be loaded."));
        }
        return utterance != nullptr;
    }

    void process(const QByteArray &samples)
    {
        if (*cancelled || !ensure())
            return;
        QString text;
        SpeechModule::shared().process(utterance, samples, text);
        // Unchanged text is not sent again: the hypotheses "open", "open", "open file" lead to two
        // deliveries.
        if (!text.isEmpty() && text != lastText) {
            lastText = text;
            deliver(SpeechRecognizer::Result { text, false }, std::nullopt);
        }
    }

    void finish()
    {
        if (*cancelled || !ensure())
            return;
        QString text;
        SpeechModule::shared().finish(utterance, text);
        // Sent even when the text is empty, because the service holds its finishing task until a
        // final result or an error arrives.
        deliver(SpeechRecognizer::Result { text, true }, std::nullopt);
    }

    void deliver(std::optional<SpeechRecognizer::Result> result, std::optional<QString> error)
    {
        SpeechRecognizer::Handler h;
        {
            // The lock covers just the copy, so the handler is never called while the mutex is
            // held.
            std::lock_guard lock(mutex);
            h = handler;
        }
        // The queued call holds its own reference to the flag, as the decoder may be gone when it
        // runs.
        auto flag = cancelled;
        runOnMainThread([h, flag, result, error] {
            // Tested again on the main thread, since a cancel may come while the result waits in
            // the queue.
            if (h && !*flag)
                h(result, error);
        });
    }

    QString grammar;
    std::mutex mutex;
    SpeechRecognizer::Handler handler;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // This, failed and lastText are used by the executor's jobs and need no lock as long as those
    // run one after another.
    void *utterance = nullptr;
    bool failed = false;
    QString lastText;
};

// One dictation: decoding runs on a thread of its own, results hop to the main thread.
class SphinxSession
    : public SpeechRecognitionRequest
    , public SpeechRecognitionTask
{
public:
    explicit SphinxSession(QString grammar)
        : m_decoder(std::make_shared<SphinxDecoder>(std::move(grammar)))
        , m_executor(QStringLiteral("speech"))
    {
    }
    // Queued jobs keep the decoder alive beyond the session; the flag makes them skip their work
    // and deliver nothing.
    ~SphinxSession() override { *m_decoder->cancelled = true; }

    void setHandler(SpeechRecognizer::Handler handler)
    {
        // Locked because the service starts the audio before it sets the handler, so a job may
        // already be reading it.
        std::lock_guard lock(m_decoder->mutex);
        m_decoder->handler = std::move(handler);
    }
    void append(const QByteArray &samples) override
    {
        if (m_ended)
            return;
        // The job captures the decoder and not the session, so it stays valid if the session goes
        // first.
        auto decoder = m_decoder;
        m_executor.post([decoder, samples] { decoder->process(samples); });
    }
    void endAudio() override
    {
        // The exchange lets just the first call queue the finish; samples appended afterwards are
        // dropped.
        if (m_ended.exchange(true))
            return;
        auto decoder = m_decoder;
        m_executor.post([decoder] { decoder->finish(); });
    }
    void cancel() override { *m_decoder->cancelled = true; }

private:
    std::shared_ptr<SphinxDecoder> m_decoder;
    std::atomic<bool> m_ended { false };
    SerialExecutor m_executor;
};

class PocketSphinxRecognizer : public SpeechRecognizer
{
public:
    explicit PocketSphinxRecognizer(QString grammar)
        : m_grammar(std::move(grammar))
    {
    }
    bool isAvailable() const override
    {
        // Checks the same model paths that ensure() opens, with mdef standing for its whole
        // folder. Change both together.
        return SpeechModule::shared().decodes() && QFileInfo::exists(kModelFolder + "/en-us/mdef")
            && QFileInfo::exists(kModelFolder + "/cmudict-en-us.dict")
            && QFileInfo::exists(kModelFolder + "/en-us.lm.bin");
    }
    std::shared_ptr<SpeechRecognitionRequest> makeRequest() override
    {
        return std::make_shared<SphinxSession>(m_grammar);
    }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                           Handler handler) override
    {
        // A request made by another recogniser is refused with nullptr.
        auto session = std::dynamic_pointer_cast<SphinxSession>(request);
        if (!session)
            return nullptr;
        session->setHandler(std::move(handler));
        // Request and task are one object, so the session outlives the service's release of
        // m_request for as long as the task is held.
        return session;
    }

private:
    QString m_grammar;
};

// Without the speech module there is nothing to capture with.
class NoAudioEngine : public AudioEngine
{
public:
    // This makes available() false and puts the input device among the missing parts.
    bool hasInputDevice() const override { return false; }
    void installTap(Tap) override { }
    void removeTap() override { }
    void prepare() override { }
    void start() override { throw std::runtime_error("No audio input device is available."); }
    void stop() override { }
    bool isRunning() const override { return false; }
};

} // namespace

std::unique_ptr<SpeechRecognizer> makePocketSphinxRecognizer(const QString &jsgfGrammar)
{
    return std::make_unique<PocketSphinxRecognizer>(jsgfGrammar);
}

std::unique_ptr<AudioEngine> makeQtAudioEngine()
{
    // The module hands over a raw pointer, which the unique_ptr owns from here on.
    if (const auto make = SpeechModule::shared().makeAudioEngine)
        return std::unique_ptr<AudioEngine>(make());
    return std::make_unique<NoAudioEngine>();
}

} // namespace corvane
