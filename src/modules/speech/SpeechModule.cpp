// Dictation's audio capture (Qt Multimedia) and decoding (pocketsphinx), in a module of their own
// (see services/SpeechService.cpp).

#include "services/SpeechService.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioInput>
#include <QIODevice>

#include <pocketsphinx.h>

#include <memory>
#include <stdexcept>

namespace {

// Capture is push-driven: start() opens the default input and whatever it delivers goes to the
// installed tap. m_input is set exactly while capture is on, which is all that isRunning() looks
// at.
class QtAudioEngine : public corvane::AudioEngine
{
public:
    // start() both checks the device against this format and opens it with it. It is the layout
    // corvaneSphinxProcess decodes: 2 bytes a sample, so one second is 16000 * 2 = 32000 bytes.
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
    // Without a tap the samples are still read from the device, but dropped.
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
            // Dropped before the throw, so that isRunning() stays false after a failed start.
            m_input.reset();
            throw std::runtime_error("The audio input could not be started.");
        }
        // With io as the context, the connection ends when the device object does.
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

// One utterance being decoded.
struct Utterance {
    cmd_ln_t *config = nullptr;
    ps_decoder_t *decoder = nullptr;

    // Also runs when corvaneSphinxOpen gives up halfway, so either pointer may still be null.
    ~Utterance()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

QString hypothesisOf(ps_decoder_t *decoder)
{
    // ps_get_hyp wants a place for the score, which is not used here. The text belongs to the
    // decoder, so it is copied; null, when nothing is recognised, becomes a null QString.
    int32 score = 0;
    const char *hyp = ps_get_hyp(decoder, &score);
    return hyp ? QString::fromUtf8(hyp) : QString();
}

} // namespace

extern "C" {

Q_DECL_EXPORT corvane::AudioEngine *corvaneMakeAudioEngine()
{
    return new QtAudioEngine;
}

// A started utterance over the acoustic model `hmm` and the dictionary `dict`, searching the JSGF
// grammar `jsgf`, or without one the language model `lm`; null when the model cannot be loaded.
Q_DECL_EXPORT void *corvaneSphinxOpen(const QByteArray &hmm, const QByteArray &dict, const QByteArray &lm,
                                      const QByteArray &jsgf)
{
    // Until release() below, the unique_ptr frees whatever was built so far on each early return.
    auto utterance = std::make_unique<Utterance>();
    utterance->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                    dict.constData(), "-logfn", "/dev/null", nullptr);
    utterance->decoder = utterance->config ? ps_init(utterance->config) : nullptr;
    if (!utterance->decoder)
        return nullptr;
    // Both setters return 0 on success and register under the same name, so ps_set_search need not
    // know which of the two was chosen.
    const bool searchSet = jsgf.isEmpty()
        ? ps_set_lm_file(utterance->decoder, "dictation", lm.constData()) == 0
        : ps_set_jsgf_string(utterance->decoder, "dictation", jsgf.constData()) == 0;
    if (!searchSet || ps_set_search(utterance->decoder, "dictation") != 0
        || ps_start_utt(utterance->decoder) != 0)
        return nullptr;
    // Ownership passes to the caller, who gives it back through corvaneSphinxClose.
    return utterance.release();
}

// Decodes 16 kHz mono 16-bit samples; the hypothesis so far.
Q_DECL_EXPORT void corvaneSphinxProcess(void *utterance, const QByteArray &samples, QString &hypothesis)
{
    auto *u = static_cast<Utterance *>(utterance);
    // The length counts samples, not bytes: 3200 bytes are 1600 samples, and an odd last byte is
    // left out. The first FALSE keeps the search running, the second says that this is not the
    // whole utterance.
    ps_process_raw(u->decoder, reinterpret_cast<const int16 *>(samples.constData()),
                   size_t(samples.size()) / sizeof(int16), FALSE, FALSE);
    hypothesis = hypothesisOf(u->decoder);
}

// Ends the utterance; the final hypothesis.
Q_DECL_EXPORT void corvaneSphinxFinish(void *utterance, QString &hypothesis)
{
    auto *u = static_cast<Utterance *>(utterance);
    // Ending comes before reading: it lets the decoder finish its search, so the text may differ
    // from the last partial one.
    ps_end_utt(u->decoder);
    hypothesis = hypothesisOf(u->decoder);
}

Q_DECL_EXPORT void corvaneSphinxClose(void *utterance)
{
    // The cast back to the real type is what makes the destructor run; null does nothing.
    delete static_cast<Utterance *>(utterance);
}
}
