#include "services/SpeechService.h"

#include "platform/SerialExecutor.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaObject>
#include <QPointer>

#include <pocketsphinx.h>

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

SpeechService::~SpeechService()
{
    if (m_task)
        m_task->cancel();
    if (m_finishingTask)
        m_finishingTask->cancel();
}

void SpeechService::requestAuthorization(std::function<void(bool)> completion)
{
    QMetaObject::invokeMethod(
        qApp, [completion = std::move(completion)] { completion(true); }, Qt::QueuedConnection);
}

bool SpeechService::available() const
{
    return m_recognizer && m_recognizer->isAvailable() && m_engine->hasInputDevice();
}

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
    QPointer<SpeechService> self(this);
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
    if (!m_task)
        return;
    if (error) {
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

void SpeechService::stop(bool awaitFinal)
{
    m_engine->stop();
    m_engine->removeTap();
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

// The decoder of one dictation; its jobs hold it, so it may go on whichever thread lets it go last.
struct SphinxDecoder {
    explicit SphinxDecoder(QString grammar)
        : grammar(std::move(grammar))
    {
    }
    ~SphinxDecoder()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }

    bool ensure()
    {
        if (decoder || failed)
            return decoder != nullptr;
        const QByteArray hmm = (kModelFolder + "/en-us").toLocal8Bit();
        const QByteArray lm = (kModelFolder + "/en-us.lm.bin").toLocal8Bit();
        const QByteArray dict = (kModelFolder + "/cmudict-en-us.dict").toLocal8Bit();
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(),
                             "-logfn", "/dev/null", nullptr);
        decoder = config ? ps_init(config) : nullptr;
        if (decoder) {
            const QByteArray jsgf = grammar.toUtf8();
            const bool searchSet = grammar.isEmpty()
                ? ps_set_lm_file(decoder, "dictation", lm.constData()) == 0
                : ps_set_jsgf_string(decoder, "dictation", jsgf.constData()) == 0;
            if (!searchSet || ps_set_search(decoder, "dictation") != 0 || ps_start_utt(decoder) != 0) {
                ps_free(decoder);
                decoder = nullptr;
            }
        }
        if (!decoder) {
            failed = true;
            deliver(std::nullopt, QStringLiteral("The speech model could not be loaded."));
        }
        return decoder != nullptr;
    }

    void process(const QByteArray &samples)
    {
        if (*cancelled || !ensure())
            return;
        ps_process_raw(decoder, reinterpret_cast<const int16 *>(samples.constData()),
                       size_t(samples.size()) / sizeof(int16), FALSE, FALSE);
        int32 score = 0;
        const char *hyp = ps_get_hyp(decoder, &score);
        const QString text = hyp ? QString::fromUtf8(hyp) : QString();
        if (!text.isEmpty() && text != lastText) {
            lastText = text;
            deliver(SpeechRecognizer::Result { text, false }, std::nullopt);
        }
    }

    void finish()
    {
        if (*cancelled || !ensure())
            return;
        ps_end_utt(decoder);
        int32 score = 0;
        const char *hyp = ps_get_hyp(decoder, &score);
        deliver(SpeechRecognizer::Result { hyp ? QString::fromUtf8(hyp) : QString(), true }, std::nullopt);
    }

    void deliver(std::optional<SpeechRecognizer::Result> result, std::optional<QString> error)
    {
        SpeechRecognizer::Handler h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        auto flag = cancelled;
        runOnMainThread([h, flag, result, error] {
            if (h && !*flag)
                h(result, error);
        });
    }

    QString grammar;
    std::mutex mutex;
    SpeechRecognizer::Handler handler;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    cmd_ln_t *config = nullptr;
    ps_decoder_t *decoder = nullptr;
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
    ~SphinxSession() override { *m_decoder->cancelled = true; }

    void setHandler(SpeechRecognizer::Handler handler)
    {
        std::lock_guard lock(m_decoder->mutex);
        m_decoder->handler = std::move(handler);
    }
    void append(const QByteArray &samples) override
    {
        if (m_ended)
            return;
        auto decoder = m_decoder;
        m_executor.post([decoder, samples] { decoder->process(samples); });
    }
    void endAudio() override
    {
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
        return QFileInfo::exists(kModelFolder + "/en-us/mdef")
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
        auto session = std::dynamic_pointer_cast<SphinxSession>(request);
        if (!session)
            return nullptr;
        session->setHandler(std::move(handler));
        return session;
    }

private:
    QString m_grammar;
};

// --- Qt Multimedia capture ----------------------------------------------------------------------

class QtAudioEngine : public AudioEngine
{
public:
    static QAudioFormat format()
    {
        QAudioFormat f;
        f.setSampleRate(16000);
        f.setChannelCount(1);
        f.setSampleSize(16);
        f.setSampleType(QAudioFormat::SignedInt);
        f.setByteOrder(QAudioFormat::LittleEndian);
        f.setCodec(QStringLiteral("audio/pcm"));
        return f;
    }
    bool hasInputDevice() const override { return !QAudioDeviceInfo::defaultInputDevice().isNull(); }
    void installTap(Tap tap) override { m_tap = std::move(tap); }
    void removeTap() override { m_tap = nullptr; }
    void prepare() override { }
    void start() override
    {
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
        if (device.isNull())
            throw std::runtime_error("No audio input device is available.");
        if (!device.isFormatSupported(format()))
            throw std::runtime_error("The audio input does not record 16 kHz mono.");
        m_input = std::make_unique<QAudioInput>(device, format());
        QIODevice *io = m_input->start();
        if (!io || m_input->error() != QAudio::NoError) {
            m_input.reset();
            throw std::runtime_error("The audio input could not be started.");
        }
        QObject::connect(io, &QIODevice::readyRead, io, [this, io] {
            const QByteArray samples = io->readAll();
            if (m_tap && !samples.isEmpty())
                m_tap(samples);
        });
    }
    void stop() override
    {
        if (m_input) {
            m_input->stop();
            m_input.reset();
        }
    }
    bool isRunning() const override { return m_input != nullptr; }

private:
    Tap m_tap;
    std::unique_ptr<QAudioInput> m_input;
};

} // namespace

std::unique_ptr<SpeechRecognizer> makePocketSphinxRecognizer(const QString &jsgfGrammar)
{
    return std::make_unique<PocketSphinxRecognizer>(jsgfGrammar);
}

std::unique_ptr<AudioEngine> makeQtAudioEngine()
{
    return std::make_unique<QtAudioEngine>();
}

} // namespace corvane
