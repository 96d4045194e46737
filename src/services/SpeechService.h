#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// Why dictation cannot start; the cases carry no text of their own.
enum class SpeechError { recognizerNotAvailable, notAuthorized };

class SpeechErrorException : public std::runtime_error
{
public:
    explicit SpeechErrorException(SpeechError error)
        : std::runtime_error(error == SpeechError::recognizerNotAvailable
                                 ? "SpeechError.recognizerNotAvailable"
                                 : "SpeechError.notAuthorized")
        , m_error(error)
    {
    }
    SpeechError error() const { return m_error; }

private:
    SpeechError m_error;
};

// Receives dictation events on the main thread.
class SpeechServiceDelegate
{
public:
    virtual ~SpeechServiceDelegate() = default;
    virtual void speechServiceDidStart() = 0;
    // The whole transcription so far; each call replaces the previous text.
    virtual void speechServiceDidRecognize(const QString &text, bool isFinal) = 0;
    virtual void speechServiceDidFail(const QString &error) = 0;
    virtual void speechServiceDidStop() = 0;
};

// Audio of one dictation: 16 kHz mono signed 16-bit samples. Thread-safe.
class SpeechRecognitionRequest
{
public:
    virtual ~SpeechRecognitionRequest() = default;
    virtual void append(const QByteArray &samples) = 0;
    virtual void endAudio() = 0;
};

class SpeechRecognitionTask
{
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void cancel() = 0;
};

// An offline recogniser. Results and errors reach the handler on the main thread.
class SpeechRecognizer
{
public:
    struct Result {
        QString text;
        bool isFinal = false;
    };
    using Handler
        = std::function<void(const std::optional<Result> &result, const std::optional<QString> &error)>;
    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    virtual std::shared_ptr<SpeechRecognitionRequest> makeRequest() = 0;
    virtual std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request, Handler handler) = 0;
};

// Audio capture from the default input. The tap receives 16 kHz mono 16-bit buffers.
class AudioEngine
{
public:
    using Tap = std::function<void(const QByteArray &samples)>;
    virtual ~AudioEngine() = default;
    virtual bool hasInputDevice() const = 0;
    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;
    virtual void prepare() = 0;
    virtual void start() = 0; // throws std::runtime_error
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Dictation for the message composer: captured audio streamed to an offline US-English
// recogniser (pocketsphinx) with partial results. Accuracy is what that model gives; nothing more
// is promised. One per chat view. Main thread.
class SpeechService : public QObject
{
    Q_OBJECT
public:
    // Defaults: pocketsphinx with the installed US-English model, Qt Multimedia capture.
    explicit SpeechService(std::unique_ptr<SpeechRecognizer> recognizer = nullptr,
                           std::unique_ptr<AudioEngine> engine = nullptr, QObject *parent = nullptr);
    ~SpeechService() override;

    // Not owned; the owner clears it before it goes away.
    void setDelegate(SpeechServiceDelegate *delegate) { m_delegate = delegate; }
    SpeechServiceDelegate *delegate() const { return m_delegate; }

    // Offline recognition needs no permission; the answer comes on the main thread.
    static void requestAuthorization(std::function<void(bool)> completion);

    // A model and an input device exist.
    bool available() const;
    // What dictation lacks here, in words ("an audio input device", "the offline speech model").
    QStringList missingParts() const;
    bool isRecording() const;
    // Throws SpeechErrorException or the audio engine's start error.
    void startRecording();
    // Ends the audio; the recogniser's final text for it still reaches the delegate afterwards
    // (speechServiceDidRecognize with isFinal), unless a new dictation starts first.
    void stopRecording();

private:
    void handle(quint64 generation, const std::optional<SpeechRecognizer::Result> &result,
                const std::optional<QString> &error);
    // awaitFinal: keep the task of ended audio until its final result (a stop by the user).
    void stop(bool awaitFinal);

    SpeechServiceDelegate *m_delegate = nullptr;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::unique_ptr<AudioEngine> m_engine;
    std::shared_ptr<SpeechRecognitionRequest> m_request;
    std::shared_ptr<SpeechRecognitionTask> m_task;
    std::shared_ptr<SpeechRecognitionTask> m_finishingTask; // stopped, its final result to come
    quint64 m_generation = 0; // of the dictation whose results are wanted
};

// pocketsphinx over the installed US-English model; a JSGF grammar narrows it (tests).
std::unique_ptr<SpeechRecognizer> makePocketSphinxRecognizer(const QString &jsgfGrammar = QString());
std::unique_ptr<AudioEngine> makeQtAudioEngine();

} // namespace corvane
